// The application-wide podcast player: set up once at start-up, reached from anywhere on the main
// thread afterwards. See player.h for what the window does with it.
#pragma once

#include <QCoreApplication>

#include "audio/player.h"

namespace vantrel::audio {

// Sets up the application's `Player` (a child of `app`, living as long as it) and the desktop's
// media controls on the session bus (none, silently, without a bus). Pins the media backend, so
// call it at start-up before other threads run. Calling it again returns the same player.
Player& init(QCoreApplication& app);

// The same with the platform player made by `factory` instead of Qt Multimedia's (tests give a
// fake one).
Player& init(QCoreApplication& app, PlatformFactory factory);

// The player `init` set up, or nullptr before that (or after the application is gone).
Player* player();

}  // namespace vantrel::audio
