// The MPRIS service on a private session bus (ctest runs this program under dbus-run-session):
// a second connection plays the desktop, reading properties, calling the media controls and
// listening for PropertiesChanged and Seeked, while the player runs over a fake engine.
#include "audio/mpris.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>

#include "audio/player.h"
#include "fake_platform_player.h"

namespace vantrel::audio {
namespace {

// The name the first copy takes. A later copy appends a suffix to it, so a test that talks to
// another copy has to build its own service name.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.vantrel");
const QString kObject = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The item_id turns up on the bus as the last part of the track path, /org/vantrel/item/7, which
// the SetPosition test has to match. The dash in the title is not ASCII, so the title also checks
// the text encoding.
const Episode kEpisode{.title = "Tides – part 2", .artist = "Sea Show", .item_id = 7, .feed_id = 3};

// The service, the player and the desktop's connection all live on this thread, so waiting must
// keep running the event loop; a plain sleep would stop the very answer being waited for. The
// condition is tested before the clock, so one that already holds returns true at once.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A D-Bus value as plain Qt: dictionaries (Metadata) come as QDBusArgument.
QVariant plain(const QVariant& value) {
    // Unpacks just the a{sv} signature; a D-Bus argument of another type is returned still packed,
    // and ordinary values pass through unchanged.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("a{sv}"))
            return qdbus_cast<QVariantMap>(argument);
    }
    return value;
}

// What the desktop's side hears.
class Listener : public QObject {
    Q_OBJECT

public:
    std::vector<QVariantMap> changes;  // each PropertiesChanged of the Player interface
    std::vector<qlonglong> seeks;

public Q_SLOTS:

    // The names and parameter types must match the SLOT strings in SetUp, since Qt looks the slot
    // up by that text at run time.
    void properties_changed(const QString& interface, const QVariantMap& changed,
                            const QStringList&) {
        // PropertiesChanged is one signal for all interfaces of the object, so changes of the root
        // interface would arrive here too.
        if (interface != kPlayer)
            return;
        // Values are unpacked before they are stored, so that tests can call toMap() on Metadata
        // and compare it directly.
        QVariantMap values;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            values.insert(it.key(), plain(it.value()));
        changes.push_back(values);
    }

    void seeked(qlonglong position) { seeks.push_back(position); }
};

class MprisTest : public ::testing::Test {
protected:
    // The service sits on the shared session connection and the listener on one of its own, so
    // calls and signals really cross the bus. Both subscriptions are in place before a test
    // touches the player, so its first announcement is heard.
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (ctest runs this under dbus-run-session)";
        mpris = Mpris::attach(player, QDBusConnection::sessionBus());
        ASSERT_NE(mpris, nullptr);
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(client.connect(kService, kObject, kProperties,
                                   QStringLiteral("PropertiesChanged"), &listener,
                                   SLOT(properties_changed(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client.connect(kService, kObject, kPlayer, QStringLiteral("Seeked"), &listener,
                                   SLOT(seeked(qlonglong))));
    }

    // Runs after a skipped SetUp as well, when mpris is still null and the delete does nothing.
    // Otherwise the delete gives up the service name, which the next test's attach needs, and does
    // so while the player still exists.
    void TearDown() override {
        delete mpris;
        // Qt keeps named connections in a process-wide table; without this the next test would get
        // the old "desktop" connection back.
        QDBusConnection::disconnectFromBus(client.name());
    }

    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        auto message = QDBusMessage::createMethodCall(kService, kObject, interface, method);
        message.setArguments(arguments);
        // The call must be asynchronous: a blocking one would hold the thread that has to answer
        // it. An error comes back as an ordinary reply, so callers check its type.
        QDBusPendingCall pending = client.asyncCall(message, 30000);
        EXPECT_TRUE(wait_for([&] { return pending.isFinished(); })) << method.toStdString();
        return pending.reply();
    }

    QVariant get(const QString& interface, const QString& name) {
        const auto reply = call(kProperties, QStringLiteral("Get"), {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty())
            return {};
        // Get returns its value wrapped in a D-Bus variant, which is taken off here before the
        // inner value goes through plain(). After an error reply there are no arguments, and the
        // caller gets an invalid QVariant.
        return plain(reply.arguments().front().value<QDBusVariant>().variant());
    }

    QVariant get(const QString& name) { return get(kPlayer, name); }

    // Calls a media control and waits until the player has applied it (they are queued).
    void control(const QString& method, const QVariantList& arguments,
                 const std::function<bool()>& applied) {
        const auto reply = call(kPlayer, method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(wait_for(applied)) << method.toStdString();
    }

    // Looks at the newest announcement alone, so it returns at once if that one already carries
    // the status. An announcement without PlaybackStatus doesn't match, even if an earlier one
    // did.
    bool heard(const QString& status) {
        return wait_for([&] {
            return !listener.changes.empty() &&
                   listener.changes.back().value(QStringLiteral("PlaybackStatus")) == status;
        });
    }

    // Plays the episode and lets the engine report `position` of a 100 s episode.
    void playing_at(double position) {
        // The fake's load leaves the engine waiting with no duration. The values set below reach
        // the player through poll(), and the Playing announcement is waited for so that it isn't
        // mistaken for the effect of a later command.
        player.play(kEpisode, "https://example.com/tides.mp3");
        fake.engine->control = TimeControl::Playing;
        fake.engine->position = position;
        fake.engine->duration = 100;
        player.poll();
        ASSERT_TRUE(heard(QStringLiteral("Playing")));
    }

    // Must be declared before the player, whose initializer calls fake.factory(); members are
    // built in the order they are declared.
    testing::FakeFactory fake;
    Player player{fake.factory()};
    Mpris* mpris = nullptr;
    // The name makes this a connection separate from sessionBus(), with its own address on the
    // bus.
    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
    Listener listener;
};

// Reads the state before any play: nothing loaded shows as Stopped with empty metadata, while
// CanControl is already true.
TEST_F(MprisTest, IdentifiesTheProgram) {
    EXPECT_EQ(get(kRoot, QStringLiteral("Identity")), QStringLiteral("Vantrel"));
    EXPECT_EQ(get(kRoot, QStringLiteral("CanQuit")), false);
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
    EXPECT_EQ(get(QStringLiteral("Metadata")), QVariantMap());
    EXPECT_EQ(get(QStringLiteral("CanControl")), true);
}

// Playing is announced straight from play(), while the engine is still waiting. The length is left
// out until the engine knows it, and a poll then announces it in microseconds: 62.5 s becomes
// 62'500'000.
TEST_F(MprisTest, PlayPublishesStatusTitleAndLaterTheLength) {
    player.play(kEpisode, "https://example.com/tides.mp3");
    ASSERT_TRUE(heard(QStringLiteral("Playing")));
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")), QStringLiteral("Playing"));
    const auto metadata = get(QStringLiteral("Metadata")).toMap();
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")), QStringLiteral("Tides – part 2"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")), QStringList{"Sea Show"});
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/vantrel/item/7"));
    EXPECT_FALSE(metadata.contains(QStringLiteral("mpris:length")));
    EXPECT_EQ(get(QStringLiteral("CanSeek")), true);

    fake.engine->control = TimeControl::Playing;
    fake.engine->duration = 62.5;
    player.poll();
    // Waits on the content and not on a count of signals, because play() has already announced
    // metadata without the length.
    ASSERT_TRUE(wait_for([&] {
        return listener.changes.back()
            .value(QStringLiteral("Metadata"))
            .toMap()
            .contains(QStringLiteral("mpris:length"));
    }));
    EXPECT_EQ(listener.changes.back()
                  .value(QStringLiteral("Metadata"))
                  .toMap()
                  .value(QStringLiteral("mpris:length")),
              qlonglong{62'500'000});

    // Time passing alone announces nothing; the position is read when asked.
    const auto announced = listener.changes.size();
    fake.engine->position = 12.25;
    player.poll();
    // The round trip also proves the silence checked next: the bus keeps messages from one sender
    // in order, so a signal sent by the poll would have arrived before this reply.
    EXPECT_EQ(get(QStringLiteral("Position")), qlonglong{12'250'000});
    EXPECT_EQ(listener.changes.size(), announced);
}

TEST_F(MprisTest, PlayPausePausesAndResumes) {
    playing_at(30);
    control(QStringLiteral("PlayPause"), {}, [&] { return !player.now()->playing; });
    // The player's own state changes first and the signal reaches the listener later, so the two
    // are waited for separately.
    ASSERT_TRUE(heard(QStringLiteral("Paused")));
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")), QStringLiteral("Paused"));

    control(QStringLiteral("PlayPause"), {}, [&] { return player.now()->playing; });
    EXPECT_TRUE(heard(QStringLiteral("Playing")));
}

// The MPRIS Stop acts as a pause here: the engine sees "pause" and no "unload", and the episode
// stays loaded. Pause when already paused and Play when already playing add nothing, so four
// commands leave one pause and one play.
TEST_F(MprisTest, PlayPauseAndStopFollowTheirCommands) {
    playing_at(30);
    control(QStringLiteral("Stop"), {}, [&] { return !player.now()->playing; });
    control(QStringLiteral("Pause"), {}, [&] { return !player.now()->playing; });
    control(QStringLiteral("Play"), {}, [&] { return player.now()->playing; });
    control(QStringLiteral("Play"), {}, [&] { return player.now()->playing; });
    EXPECT_EQ(fake.engine->calls, (std::vector<std::string>{"load https://example.com/tides.mp3",
                                                            "play", "pause", "play"}));
}

// A step forward from 90 s would pass the end, so it lands on 100 s. Seeked carries the place
// reached, 100'000'000 µs, and not the place asked for.
TEST_F(MprisTest, NextNearTheEndClampsToTheDuration) {
    playing_at(90);
    control(QStringLiteral("Next"), {}, [&] { return !listener.seeks.empty(); });
    EXPECT_EQ(listener.seeks, std::vector<qlonglong>{100'000'000});
    EXPECT_EQ(player.now()->position, 100);
    EXPECT_EQ(get(QStringLiteral("Position")), qlonglong{100'000'000});
}

// The step back is longer than the 5 s played, so the target would be negative and becomes 0.
TEST_F(MprisTest, PreviousAtFiveSecondsGoesToTheStart) {
    playing_at(5);
    control(QStringLiteral("Previous"), {}, [&] { return !listener.seeks.empty(); });
    EXPECT_EQ(listener.seeks, std::vector<qlonglong>{0});
    EXPECT_EQ(get(QStringLiteral("Position")), qlonglong{0});
}

// Seek takes an offset, 40 s - 2.5 s = 37.5 s, while SetPosition takes a place in the episode
// along with the track it is meant for.
TEST_F(MprisTest, SeekIsRelativeAndSetPositionOnlyForTheCurrentTrack) {
    playing_at(40);
    control(QStringLiteral("Seek"), {qlonglong{-2'500'000}},
            [&] { return !listener.seeks.empty(); });
    EXPECT_EQ(player.now()->position, 37.5);

    // Names item 6 while item 7 is loaded, as a desktop does that hasn't yet noticed a change of
    // track. The call gets a normal reply but moves nothing.
    const auto stale = QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vantrel/item/6")));
    const auto reply = call(kPlayer, QStringLiteral("SetPosition"), {stale, qlonglong{5'000'000}});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    const auto current =
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vantrel/item/7")));
    // Exactly two seeks, the relative one and this one, show that the stale request caused none;
    // had it been applied, its 5 s would have come between them.
    control(QStringLiteral("SetPosition"), {current, qlonglong{61'000'000}},
            [&] { return listener.seeks.size() == 2; });
    EXPECT_EQ(listener.seeks.back(), qlonglong{61'000'000});
    EXPECT_EQ(player.now()->position, 61);
}

// Unlike the desktop's Stop, player.stop() unloads the episode. The status, the emptied metadata
// and CanPlay arrive in one announcement, so a desktop never sees Stopped with the old title.
TEST_F(MprisTest, StopPublishesStoppedWithEmptyMetadata) {
    playing_at(30);
    player.stop();
    ASSERT_TRUE(heard(QStringLiteral("Stopped")));
    EXPECT_EQ(listener.changes.back().value(QStringLiteral("Metadata")), QVariantMap());
    EXPECT_EQ(listener.changes.back().value(QStringLiteral("CanPlay")), false);
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")), QStringLiteral("Stopped"));
    EXPECT_EQ(get(QStringLiteral("Metadata")), QVariantMap());

    // The desktop's toggle with nothing loaded does nothing.
    const auto reply = call(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    // The reply can come before the command is applied, since commands are queued; this lets a
    // queued toggle run before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.now());
}

// A second copy of the program (on another database file) finds the name taken and takes it with
// its instance suffix; the desktop reaches each player by its own name. With both names taken, or
// the object taken on its connection, a copy goes without.
TEST_F(MprisTest, ASecondCopyTakesTheNameWithItsInstanceSuffix) {
    // The suffix holds the process ID. Every copy in this test shares one process, so a third
    // would want the same suffixed name as the second.
    const QString suffixed = kService + QStringLiteral(".instance") +
                             QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(mpris->service(), kService);
    testing::FakeFactory other_fake;
    Player other(other_fake.factory());
    // The first copy already holds the object path on this connection, so attach fails although
    // the suffixed name is still free.
    EXPECT_EQ(Mpris::attach(other, QDBusConnection::sessionBus()), nullptr);
    QDBusConnection second =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second copy"));
    const Mpris* second_mpris = Mpris::attach(other, second);
    ASSERT_NE(second_mpris, nullptr);
    EXPECT_EQ(second_mpris->service(), suffixed);

    other.play(kEpisode, "https://example.com/tides.mp3");
    // Reads the status by service name, which the fixture's get() can't do. An error reply gives
    // an empty string, so a wait_for around it simply asks again.
    auto status = [&](const QString& service) {
        auto message =
            QDBusMessage::createMethodCall(service, kObject, kProperties, QStringLiteral("Get"));
        message.setArguments({kPlayer, QStringLiteral("PlaybackStatus")});
        QDBusPendingCall pending = client.asyncCall(message, 30000);
        EXPECT_TRUE(wait_for([&] { return pending.isFinished(); }));
        const QDBusMessage reply = pending.reply();
        return reply.arguments().isEmpty()
                   ? QString()
                   : reply.arguments().front().value<QDBusVariant>().variant().toString();
    };
    EXPECT_TRUE(wait_for([&] { return status(suffixed) == QStringLiteral("Playing"); }));
    EXPECT_EQ(status(kService), QStringLiteral("Stopped"));

    // The desktop's command by either name reaches that copy only.
    playing_at(30);
    auto pause =
        QDBusMessage::createMethodCall(suffixed, kObject, kPlayer, QStringLiteral("Pause"));
    QDBusPendingCall paused = client.asyncCall(pause, 30000);
    // Waits for both the reply and the effect, since the reply doesn't show that the queued pause
    // has run.
    EXPECT_TRUE(wait_for([&] { return paused.isFinished() && !other.now()->playing; }));
    EXPECT_TRUE(player.now()->playing);
    EXPECT_TRUE(wait_for([&] { return status(suffixed) == QStringLiteral("Paused"); }));
    EXPECT_EQ(status(kService), QStringLiteral("Playing"));

    QDBusConnection third =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("third copy"));
    testing::FakeFactory third_fake;
    Player third_player(third_fake.factory());
    // This connection has no object on it yet, so what stops the third copy is that both names are
    // taken.
    EXPECT_EQ(Mpris::attach(third_player, third), nullptr);

    // Each name goes with its copy.
    delete second_mpris;
    // Asks the bus itself, which runs in another process, so this blocking call can't wait on our
    // own thread.
    EXPECT_FALSE(second.interface()->isServiceRegistered(suffixed).value());
    EXPECT_TRUE(second.interface()->isServiceRegistered(kService).value());
    QDBusConnection::disconnectFromBus(second.name());
    QDBusConnection::disconnectFromBus(third.name());
}

// Needs no bus and so stays outside the fixture: an unconnected connection makes attach return
// null, which the caller takes as having no media controls.
TEST(MprisWithoutBus, NothingIsAttached) {
    testing::FakeFactory fake;
    Player player(fake.factory());
    EXPECT_EQ(Mpris::attach(player, QDBusConnection(QStringLiteral("never connected"))), nullptr);
}

}  // namespace
}  // namespace vantrel::audio

#include "mpris_test.moc"
