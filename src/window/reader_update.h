// The self-update's process-wide pieces: the manifest address override and the relaunch.
#pragma once

#include <optional>
#include <string>

#include <QStringList>

namespace vantrel::update {

// VANTREL_UPDATE_URL, read once per process: none when unset, empty or not valid UTF-8; used
// unchanged (not trimmed).
const std::optional<std::string>& endpoint_override();

// The running program's path as it was when the program started, or none.
const std::optional<std::string>& executable_path();

// The arguments of /bin/bash that wait, polling every 0.1 s, until process `pid` has ended and
// then run `executable` in its place.
QStringList relaunch_arguments(qint64 pid, const std::string& executable);

// After an installed update: with the override set and the program's path known, a shell that
// waits for this process and starts the program again, and the application quits; otherwise
// (or when that shell cannot start) restart().
void relaunch();

// Quits the application and starts the program again once this process has ended.
void restart();

}  // namespace vantrel::update
