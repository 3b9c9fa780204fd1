#include "audio/audio.h"

#include <QDBusConnection>
#include <QPointer>

#include "audio/mpris.h"
#include "audio/qt_platform_player.h"

namespace vantrel::audio {

namespace {

QPointer<Player>& the_player() {
    static QPointer<Player> player;
    return player;
}

}  // namespace

Player& init(QCoreApplication& app) {
    auto& player = the_player();
    if (player)
        return *player;
    pin_media_backend();
    player = new Player(make_qt_platform_player, &app);
    Mpris::attach(*player, QDBusConnection::sessionBus());
    return *player;
}

Player* player() {
    return the_player();
}

}  // namespace vantrel::audio
