/*
 * Starts the application shell, tears it down, and turns SIGTERM into a normal quit. run()
 * registers the application-wide actions before it installs the keymap and opens the window. For
 * SIGTERM, the handler writes a byte to a pipe, and a notifier on the event loop reads it and
 * dispatches Quit.
 */
#include "window/shell/app.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "audio/audio.h"
#include "window/input/keymap.h"
#include "window/shell/about.h"
#include "window/shell/main_window.h"
#include "window/shell/settings_window.h"
#include "window/shell/tray.h"

namespace vantrel {

namespace {

// The write end of the pipe through which SIGTERM reaches the event loop.
int g_terminate_fd = -1;

void on_sigterm(int) {
    // The handler can interrupt code about to read errno, so the value is put back after write.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_terminate_fd, &byte, 1);
    errno = saved;
}

}  // namespace

App::App(QObject* parent) : QObject(parent) {}

App::~App() {
    // Deleted here because the QObject parent would delete it only after the windows below.
    delete tray_;
    // Deleting one window may delete another in the list; its QPointer is then null and its delete
    // does nothing.
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->parentWidget() == nullptr) {
            windows.emplace_back(widget);
        }
    }
    for (const QPointer<QWidget>& window : windows) {
        delete window.data();
    }
}

void App::run() {
    set_application_action(Action::Quit, [] { QApplication::quit(); });
    set_application_action(Action::OpenSettings, [] { settings::open(); });
    set_application_action(Action::About, [] { about::show(); });
    // The player outlives the main window: an episode keeps playing when it closes.
    audio::init(*QCoreApplication::instance());
    set_application_action(Action::TogglePlayback, [] {
        if (audio::Player* player = audio::player()) {
            player->toggle();
        }
    });
    install_keymap();
    // Otherwise Qt would quit when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    tray_ = new Tray(this);
    open_main_window();
}

void quit_on_sigterm() {
    int fds[2];
    // Non-blocking, so the handler cannot stall on a full pipe and the draining loop ends once the
    // pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Set before sigaction, so the handler never runs without a valid descriptor.
    g_terminate_fd = fds[1];
    auto* notifier =
        new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = fds[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        dispatch_action(Action::Quit, nullptr);
    });
    struct sigaction action = {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace vantrel
