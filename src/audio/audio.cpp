/*
 * Keeps one application-wide player, made on the first init together with its desktop controls;
 * later calls return it unchanged.
 */
#include "audio/audio.h"

#include <utility>

#include <QDBusConnection>
#include <QPointer>

#include "audio/mpris.h"
#include "audio/qt_platform_player.h"

namespace vantrel::audio {

namespace {

// QPointer clears itself when the application deletes its child, so player() then gives nullptr
// instead of a dangling pointer.
QPointer<Player>& the_player() {
    static QPointer<Player> player;
    return player;
}

}  // namespace

Player& init(QCoreApplication& app) {
    if (Player* player = the_player())
        return *player;
    pin_media_backend();
    return init(app, make_qt_platform_player);
}

Player& init(QCoreApplication& app, PlatformFactory factory) {
    auto& player = the_player();
    if (player)
        return *player;
    player = new Player(std::move(factory), &app);
    Mpris::attach(*player, QDBusConnection::sessionBus());
    return *player;
}

Player* player() {
    return the_player();
}

}  // namespace vantrel::audio
