// The platform player of the program: Qt Multimedia's `QMediaPlayer` with a `QAudioOutput` on
// the desktop's default output, on the GStreamer backend.
#pragma once

#include <memory>

#include "audio/platform_player.h"

namespace vantrel::audio {

// Sets QT_MEDIA_BACKEND to "gstreamer" unless the environment names a backend (Qt 6.4's FFmpeg
// backend crashes without an audio device). Only the first call acts; it must run before Qt
// Multimedia picks its backend, that is before the first media player or device query, and
// while no other thread reads the environment (at start-up).
void pin_media_backend();

// A new Qt Multimedia player (on the main thread). Pins the backend first.
std::unique_ptr<PlatformPlayer> make_qt_platform_player();

}  // namespace vantrel::audio
