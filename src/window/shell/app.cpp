#include "window/shell/app.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "audio/audio.h"
#include "window/input/keymap.h"
#include "window/shell/about.h"
#include "window/shell/main_window.h"
#include "window/shell/settings_window.h"
#include "window/shell/tray.h"

namespace vantrel {

App::App(QObject* parent) : QObject(parent) {}

App::~App() {
    delete tray_;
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
    QApplication::setQuitOnLastWindowClosed(false);
    tray_ = new Tray(this);
    open_main_window();
}

}  // namespace vantrel
