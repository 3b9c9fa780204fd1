/*
 * Publishes the player on the session bus and turns bus calls into queued player commands.
 * Outward, the player's published signal runs publish(), which caches status, metadata and track
 * id for the adaptors' property reads and sends PropertiesChanged; the position is instead asked
 * from the player at each read. Inward, the PlayerAdaptor slots build a Remote and post it to the
 * player's event loop. attach() creates the adaptors first, then registers the object and takes
 * the name last, so whoever sees the name finds a complete object.
 */
#include "audio/mpris.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QStringList>

#include "audio/player.h"
#include "vantrel/base/product.h"

namespace vantrel::audio {

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.vantrel");
const QString kObject = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The desktop's skip buttons.
constexpr double kSkipForward = 30;
// Negative because Previous posts it as a Skip, which is added to the position: 40 s becomes 25 s,
// while 10 s gives -5, which seek_to() raises to 0.
constexpr double kSkipBackward = -15;

// Seconds to the microseconds MPRIS counts in.
qlonglong microseconds(double seconds) {
    constexpr double kLongest = 9e18;  // inside qlonglong
    const double us = std::round(seconds * 1e6);
    // The comparison is false for not-a-number, so that gives 0 as negative times do. Capping must
    // come before the cast, which is undefined for values out of range. 1.5 s gives 1500000.
    return static_cast<qlonglong>(us > 0 ? std::min(us, kLongest) : 0);
}

QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QDBusObjectPath track_path(std::int64_t item_id) {
    // Subtracting in unsigned arithmetic is defined even for the smallest int64, whose magnitude
    // an int64 can't hold.
    const auto magnitude =
        item_id < 0 ? 0 - static_cast<std::uint64_t>(item_id) : static_cast<std::uint64_t>(item_id);
    // Object path elements allow only letters, digits and underscores, so a minus sign can't
    // appear: -7 becomes /org/vantrel/item/n7, distinct from 7.
    return QDBusObjectPath(QStringLiteral("/org/vantrel/item/") +
                           (item_id < 0 ? QStringLiteral("n") : QString()) +
                           QString::number(magnitude));
}

// org.mpris.MediaPlayer2: who we are. The program neither raises its window nor quits on
// request, and opens no addresses from the bus.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported)

public:
    explicit RootAdaptor(Mpris* parent) : QDBusAbstractAdaptor(parent) {}

    bool can_quit() const { return false; }

    bool can_raise() const { return false; }

    bool has_track_list() const { return false; }

    QString identity() const {
        return QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size()));
    }

    QStringList supported() const { return {}; }

public Q_SLOTS:

    void Raise() {}

    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the published state and the media controls.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ loaded)
    Q_PROPERTY(bool CanGoPrevious READ loaded)
    Q_PROPERTY(bool CanPlay READ loaded)
    Q_PROPERTY(bool CanPause READ loaded)
    Q_PROPERTY(bool CanSeek READ loaded)
    Q_PROPERTY(bool CanControl READ can_control)

public:
    explicit PlayerAdaptor(Mpris* parent) : QDBusAbstractAdaptor(parent), mpris_(*parent) {
        // QtDBus sends an exported adaptor's signals out on the bus, so chaining signal to signal
        // is all the relay needs.
        connect(parent, &Mpris::seeked, this, &PlayerAdaptor::Seeked);
    }

    QString playback_status() const { return mpris_.playback_status(); }

    double rate() const { return 1.0; }

    QVariantMap metadata() const { return mpris_.metadata(); }

    double volume() const { return 1.0; }

    qlonglong position() const { return mpris_.position(); }

    // Answers the five Can… properties that depend on an episode, so they change together;
    // publish() must announce the same five.
    bool loaded() const { return mpris_.loaded(); }

    bool can_control() const { return true; }

public Q_SLOTS:

    void Play() { post({Remote::Play{}}); }

    void Pause() { post({Remote::Pause{}}); }

    // The program has no stopped state of its own: the desktop's stop button pauses.
    void Stop() { post({Remote::Pause{}}); }

    void PlayPause() { post({Remote::Toggle{}}); }

    void Next() { post({Remote::Skip{kSkipForward}}); }

    void Previous() { post({Remote::Skip{kSkipBackward}}); }

    // Offset is relative and in microseconds: -5000000 becomes a Skip of -5 seconds.
    void Seek(qlonglong Offset) { post({Remote::Skip{static_cast<double>(Offset) / 1e6}}); }

    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        // A request about another track (one that ended or was replaced) is stale.
        if (mpris_.loaded() && TrackId == mpris_.track_id())
            post({Remote::Seek{static_cast<double>(Position) / 1e6}});
    }

    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    // The command is queued, not run inside the bus call, so a property read straight afterwards
    // may still give the old state.
    void post(Remote remote) { mpris_.player().post(std::move(remote)); }

    Mpris& mpris_;
};

}  // namespace

// Each failure undoes the steps before it and returns nullptr.
Mpris* Mpris::attach(Player& player, const QDBusConnection& bus) {
    if (!bus.isConnected())
        return nullptr;
    auto* mpris = new Mpris(player, bus);
    // Registering needs a non-const connection; the copy refers to the same underlying one.
    QDBusConnection connection(bus);
    if (!connection.registerObject(kObject, mpris, QDBusConnection::ExportAdaptors)) {
        // registered_ is still false, so the destructor leaves the path to the object that holds
        // it.
        delete mpris;
        return nullptr;
    }
    // A second Vantrel (on another database file) finds the name taken: it takes the name with
    // its own instance suffix, as MPRIS provides for a player running more than once.
    const QString instance = kService + QStringLiteral(".instance") +
                             QString::number(QCoreApplication::applicationPid());
    // With process id 4242 the second try is org.mpris.MediaPlayer2.vantrel.instance4242.
    for (const QString& service : {kService, instance}) {
        if (connection.registerService(service)) {
            mpris->service_ = service;
            // Switches on both the announcements in publish() and the clean-up in the destructor.
            mpris->registered_ = true;
            return mpris;
        }
    }
    // The destructor skips the bus while registered_ is false, so the path is released here.
    connection.unregisterObject(kObject);
    delete mpris;
    return nullptr;
}

Mpris::Mpris(Player& player, const QDBusConnection& bus)
    : QObject(&player), player_(player), bus_(bus) {
    // Adaptors must be children of the object they serve: that is how QtDBus finds them, and Qt
    // deletes them with it.
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    connect(&player, &Player::published, this, &Mpris::publish);
    connect(&player, &Player::seeked, this,
            [this](double seconds) { Q_EMIT seeked(microseconds(seconds)); });
    // Fills the cache for the first property reads, in case an episode is already loaded. Nothing
    // is sent, as registered_ is still false.
    publish();
}

// Once attached, this normally runs while the player's QObject base deletes its children. The
// Player members are gone by then, so nothing here may use player_.
Mpris::~Mpris() {
    if (registered_) {
        bus_.unregisterService(service_);
        bus_.unregisterObject(kObject);
    }
}

qlonglong Mpris::position() const {
    return microseconds(player_.current_position());
}

void Mpris::publish() {
    const auto& now = player_.now();
    const auto& shown = player_.shown();
    // Starting empty drops the previous episode's length when the new one isn't known yet.
    metadata_.clear();
    // show() sets or clears the two together before it emits; the call from the constructor may
    // find neither.
    if (now && shown) {
        status_ = shown->playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
        track_ = track_path(now->episode.item_id);
        // Wrapped as a QDBusObjectPath so that it travels as an object path, the type MPRIS
        // requires here, and not as a string.
        metadata_.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(track_));
        metadata_.insert(QStringLiteral("xesam:title"), text(now->episode.title));
        metadata_.insert(QStringLiteral("xesam:artist"), QStringList{text(now->episode.artist)});
        // An unknown length is left out, not sent as 0. When poll() learns it, show() sees the
        // difference and publishes again.
        if (shown->duration)
            metadata_.insert(QStringLiteral("mpris:length"), microseconds(*shown->duration));
        loaded_ = true;
    } else {
        status_ = QStringLiteral("Stopped");
        track_ = QDBusObjectPath();
        loaded_ = false;
    }
    if (!registered_)
        return;
    // org.freedesktop.DBus.Properties.PropertiesChanged(interface, changed, invalidated); QtDBus
    // sends none for adaptor properties by itself.
    auto signal =
        QDBusMessage::createSignal(kObject, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // Position is missing on purpose: MPRIS clients advance it themselves and correct it on
    // Seeked.
    const QVariantMap changed{
        {QStringLiteral("PlaybackStatus"), status_}, {QStringLiteral("Metadata"), metadata_},
        {QStringLiteral("CanGoNext"), loaded_},      {QStringLiteral("CanGoPrevious"), loaded_},
        {QStringLiteral("CanPlay"), loaded_},        {QStringLiteral("CanPause"), loaded_},
        {QStringLiteral("CanSeek"), loaded_},
    };
    // The empty list means no property is merely invalidated; the new values are all in the map.
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

}  // namespace vantrel::audio

#include "mpris.moc"
