/*
 * Drives AppearanceSource from a fake desktop portal on a private D-Bus daemon and from the
 * application's palette, and checks which of the two decides between light and dark. The fixture
 * starts the daemon; a test then serves the portal if it wants one and creates the source on a
 * second connection. Portal and source share the test's thread, so their messages get through
 * while the event loop runs, as in becomes(). The application palette is process-wide and outlasts
 * a test, so SetUp puts a light one back.
 */
#include "window/look/appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace vantrel {
namespace {

// A desktop portal's settings interface holding one colour scheme.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakePortal(QDBusConnection bus, std::uint32_t scheme, bool has_read_one)
        : bus_(std::move(bus)), scheme_(scheme), has_read_one_(has_read_one) {}

    // Stores the scheme whatever name space and key are announced. After a signal for another
    // setting, a source that wrongly read the portal again would therefore get the new scheme, and
    // the test would notice.
    void set_scheme(std::uint32_t scheme, const QString& name_space, const QString& key) {
        scheme_ = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // The value travels as a D-Bus variant after two strings, hence the QDBusVariant around
        // the number.
        signal << name_space << key << QVariant::fromValue(QDBusVariant(scheme));
        bus_.send(signal);
    }

    // Counts calls to both read methods, failed ones included, so a test can see the fallback from
    // one to the other.
    int reads = 0;

public Q_SLOTS:

    QDBusVariant ReadOne(const QString& name_space, const QString& key) {
        ++reads;
        if (!has_read_one_) {
            // The error reply takes the place of the normal one, so the empty value returned next
            // does not reach the caller.
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne here"));
            return {};
        }
        return value(name_space, key);
    }

    QDBusVariant Read(const QString& name_space, const QString& key) {
        ++reads;
        // The older method wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(value(name_space, key)));
    }

private:
    QDBusVariant value(const QString& name_space, const QString& key) {
        if (name_space != QStringLiteral("org.freedesktop.appearance") ||
            key != QStringLiteral("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting"));
            return {};
        }
        // The number stays an unsigned 32-bit integer inside the variant.
        return QDBusVariant(scheme_);
    }

    QDBusConnection bus_;
    std::uint32_t scheme_;
    bool has_read_one_;
};

// Runs the event loop until the source reports `expected`, for at most five seconds.
bool becomes(const AppearanceSource& source, WindowAppearance expected) {
    QDeadlineTimer deadline(5000);
    // The loop has to keep turning instead of blocking, because the fake portal answers from this
    // same thread. The 50 ms cap one pass, so the deadline is looked at regularly.
    while (source.current() != expected && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return source.current() == expected;
}

// Changes the window colour alone, in every colour group, and keeps the rest of the palette in
// force.
QPalette palette_with_window(QColor colour) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, colour);
    return palette;
}

// A private session bus for one test, ended with it.
class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the daemon is looked for, so each test starts on a light desktop whatever
        // palette the previous one left.
        QApplication::setPalette(palette_with_window(QColor(0xF0F0F0)));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // Without forking, the daemon stays this process's child and TearDown can end it. It
        // prints its address as one line on standard output, which is read below.
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon_.waitForReadyRead(10000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }

    void TearDown() override {
        // Qt keeps connections by name. Left in place, these would be handed to the next test
        // while still bound to a daemon that has ended.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        // TearDown also runs after a skipped SetUp, when no daemon was started.
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }

    QDBusConnection bus(const QString& name) {
        // Asking again for a name already connected returns the same connection, so a test and
        // serve() share the one called "portal".
        return QDBusConnection::connectToBus(address_, name);
    }

    // Serves `portal` under the portal's well-known name.
    void serve(FakePortal& portal) {
        QDBusConnection connection = bus(QStringLiteral("portal"));
        ASSERT_TRUE(connection.isConnected());
        // The object is registered before the service name, so a client that finds the name finds
        // the object behind it too.
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                              &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    QProcess daemon_;
    QString address_;
};

TEST_F(AppearanceTest, WithoutAPortalThePaletteDecides) {
    // Nothing owns the portal's name on this bus, so there is no scheme to read.
    AppearanceSource source(bus(QStringLiteral("client")), nullptr);
    QSignalSpy changed(&source, &AppearanceSource::changed);
    EXPECT_EQ(source.current(), WindowAppearance::Light);

    QApplication::setPalette(palette_with_window(QColor(0x202124)));
    // No event loop runs between setting the palette and this check: the source has to follow a
    // palette change at once.
    EXPECT_EQ(source.current(), WindowAppearance::Dark);
    EXPECT_EQ(changed.count(), 1);
    QApplication::setPalette(palette_with_window(QColor(0x303134)));
    EXPECT_EQ(changed.count(), 1) << "still dark: no change";
    QApplication::setPalette(palette_with_window(QColor(0xFFFFFF)));
    EXPECT_EQ(source.current(), WindowAppearance::Light);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(AppearanceTest, ThePortalsSchemeWinsAndIsFollowed) {
    // Scheme 1 reads as dark and 2 as light, while 0 leaves the choice to the palette, as the
    // steps below show.
    FakePortal portal(bus(QStringLiteral("portal")), 1, true);
    serve(portal);
    AppearanceSource source(bus(QStringLiteral("client")), nullptr);
    QSignalSpy changed(&source, &AppearanceSource::changed);
    // The portal's answer can't be handled before the event loop runs, so the light palette from
    // SetUp still counts here.
    EXPECT_EQ(source.current(), WindowAppearance::Light) << "the palette until the portal answers";
    EXPECT_TRUE(becomes(source, WindowAppearance::Dark));
    EXPECT_EQ(changed.count(), 1);

    // A light palette does not override a stated preference.
    QApplication::setPalette(palette_with_window(QColor(0xFAFAFA)));
    EXPECT_EQ(source.current(), WindowAppearance::Dark);

    portal.set_scheme(2, QStringLiteral("org.freedesktop.appearance"),
                      QStringLiteral("color-scheme"));
    EXPECT_TRUE(becomes(source, WindowAppearance::Light));
    EXPECT_EQ(changed.count(), 2);

    // Other settings are not the colour scheme.
    portal.set_scheme(1, QStringLiteral("org.gnome.desktop.interface"),
                      QStringLiteral("color-scheme"));
    portal.set_scheme(1, QStringLiteral("org.freedesktop.appearance"),
                      QStringLiteral("accent-color"));
    // Nothing is expected to happen, so there is no state to wait for; 300 ms give a wrong
    // reaction time to show.
    QDeadlineTimer settle(300);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(source.current(), WindowAppearance::Light);

    // No preference: the palette decides again.
    QApplication::setPalette(palette_with_window(QColor(0x101010)));
    // Scheme 2 is still in force, so the dark palette shows no effect until the portal withdraws
    // the preference.
    EXPECT_EQ(source.current(), WindowAppearance::Light);
    portal.set_scheme(0, QStringLiteral("org.freedesktop.appearance"),
                      QStringLiteral("color-scheme"));
    EXPECT_TRUE(becomes(source, WindowAppearance::Dark));
}

TEST_F(AppearanceTest, TheProgramsOwnPaletteIsNotTheDesktops) {
    AppearanceSource source(bus(QStringLiteral("client")), nullptr);
    QSignalSpy changed(&source, &AppearanceSource::changed);
    ASSERT_EQ(source.current(), WindowAppearance::Light);
    // Turns the event loop for 100 ms so that work put off until later, such as the program's
    // palette going back on, gets done.
    const auto settle = [] {
        QDeadlineTimer deadline(100);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };

    // Dark on a light desktop: the program's palette is in force, the desktop is still light.
    theme::set_current(theme::dark());
    theme::dress_application();
    settle();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme::dark().background);
    EXPECT_EQ(source.current(), WindowAppearance::Light);
    EXPECT_EQ(changed.count(), 0);

    // The desktop turns dark over it: followed, and the program's palette goes back on.
    QApplication::setPalette(palette_with_window(QColor(0x303134)));
    // Checked before settle(): the source has to judge the desktop's palette while it is in force,
    // ahead of the program's own replacing it.
    EXPECT_EQ(source.current(), WindowAppearance::Dark);
    EXPECT_EQ(changed.count(), 1);
    settle();
    EXPECT_TRUE(theme::is_application_palette(QApplication::palette()));

    // The desktop's theme changes under the program's palette: the desktop's palette (here the
    // platform's own, light) is read from under it, and the program's stays in force.
    QEvent theme_change(QEvent::ThemeChange);
    // Sent straight to the application object, which stands in for the platform announcing a new
    // theme.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &theme_change);
    settle();
    EXPECT_EQ(source.current(), WindowAppearance::Light);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme::dark().background);
}

TEST_F(AppearanceTest, AnOlderPortalIsReadThroughRead) {
    FakePortal portal(bus(QStringLiteral("portal")), 1, false);
    serve(portal);
    AppearanceSource source(bus(QStringLiteral("client")), nullptr);
    EXPECT_TRUE(becomes(source, WindowAppearance::Dark));
    // One refused ReadOne and one Read that answered. The dark result also shows that the second
    // variant was unwrapped.
    EXPECT_EQ(portal.reads, 2);
}

TEST(Appearance, TheApplicationWideSourceIsOne) {
    EXPECT_EQ(&AppearanceSource::instance(), &AppearanceSource::instance());
}

}  // namespace
}  // namespace vantrel

#include "appearance_test.moc"
