// The application shell: what runs once the application object exists. It outlives every
// window: closing the main window leaves the application-wide action handlers, the tray, the
// Settings window and the player in place; only Quit ends the program.
#pragma once

#include <QObject>

namespace vantrel {

class Tray;

class App : public QObject {
    Q_OBJECT

public:
    explicit App(QObject* parent = nullptr);

    // Closes and deletes every window still open (the event loop has ended by then).
    ~App() override;

    // The run step, once at start-up, in this order: registers the application-wide action
    // handlers Quit, OpenSettings and About; sets up the application-wide player with the
    // desktop's media controls and registers TogglePlayback; installs the keymap; keeps the
    // application running without windows; puts up the tray icon; opens the main window (which
    // carries the menu bar) in front, with the focus in the sidebar list.
    void run();

private:
    Tray* tray_ = nullptr;
};

// From now on SIGTERM (a session that ends, a `kill`) quits the program as Quit does, so the
// database closes and the downloads stop as they do for Ctrl+Q. Once, in the program only.
void quit_on_sigterm();

}  // namespace vantrel
