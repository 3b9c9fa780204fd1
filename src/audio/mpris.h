// The desktop's now-playing display and media controls: the player published over MPRIS 2
// (https://specifications.freedesktop.org/mpris-spec/latest/) on the D-Bus session bus, as
// org.mpris.MediaPlayer2.vantrel with the object /org/mpris/MediaPlayer2; a second running Vantrel
// (on another database file) as org.mpris.MediaPlayer2.vantrel.instance{process id}.
//
// What `Player::show` publishes becomes PlaybackStatus ("Playing", "Paused", or "Stopped" with
// empty Metadata) and Metadata (track id, title, artist, length once known), announced with
// PropertiesChanged; Position is read from the player when asked, and Seeked follows every jump.
// The desktop's commands become `Remote` commands queued to the player's thread:
//   Play → Play, Pause and Stop → Pause, PlayPause → Toggle, Next → Skip +30 s,
//   Previous → Skip −15 s, Seek(offset) → Skip offset, SetPosition(track, t) → Seek t (only for
//   the current track).
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

namespace vantrel::audio {

class Player;

class Mpris : public QObject {
    Q_OBJECT

public:
    // The service for `player` on `bus`, a child of the player; nothing (and no message) when the
    // bus is not connected, the object is taken, or both names are.
    static Mpris* attach(Player& player, const QDBusConnection& bus);

    ~Mpris() override;

    // The bus name taken.
    const QString& service() const { return service_; }

    // What the desktop reads, as last published.
    const QString& playback_status() const { return status_; }

    const QVariantMap& metadata() const { return metadata_; }

    bool loaded() const { return loaded_; }

    // The current track's id, "/org/vantrel/item/{item id}" (a negative id as "n{magnitude}").
    const QDBusObjectPath& track_id() const { return track_; }

    // The playback position in microseconds.
    qlonglong position() const;

    Player& player() const { return player_; }

Q_SIGNALS:
    // Relayed as the Player interface's Seeked signal; microseconds.
    void seeked(qlonglong position);

private:
    Mpris(Player& player, const QDBusConnection& bus);

    // Takes the player's published state and announces it.
    void publish();

    Player& player_;
    QDBusConnection bus_;
    QString service_;
    QString status_ = QStringLiteral("Stopped");
    QVariantMap metadata_;
    QDBusObjectPath track_;
    bool loaded_ = false;
    bool registered_ = false;
};

}  // namespace vantrel::audio
