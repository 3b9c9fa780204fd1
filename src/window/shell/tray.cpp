/*
 * Builds one menu when constructed and, where the desktop has a system tray, hangs it on an icon
 * there. The first entry and a plain click on the icon both call reopen_main_window, while the
 * other entries go through dispatch_action with a null window. The menu is built before the tray
 * is looked for, so it exists even when there is no icon.
 */
#include "window/shell/tray.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "vantrel/base/product.h"
#include "window/input/keymap.h"
#include "window/look/theme.h"
#include "window/shell/main_window.h"

namespace vantrel {

Tray::Tray(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {
    menu_->addAction(QStringLiteral("Open Vantrel"), this, &reopen_main_window);
    menu_->addSeparator();
    const auto add = [this](const QString& label, Action action) {
        menu_->addAction(label, this, [action] { dispatch_action(action, nullptr); });
    };
    add(QStringLiteral("Play/Pause"), Action::TogglePlayback);
    menu_->addSeparator();
    add(QStringLiteral("Settings\u2026"), Action::OpenSettings);
    add(QStringLiteral("About Vantrel"), Action::About);
    menu_->addSeparator();
    add(QStringLiteral("Quit Vantrel"), Action::Quit);
    // No window's menu bar dresses this menu: it takes the palette in force as it opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { theme::dress_menu(menu_.get()); });
    theme::dress_menu(menu_.get());

    // Without a tray icon_ stays null, which the destructor's delete accepts.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    icon_->setToolTip(QString::fromUtf8(kProductName.data(), kProductName.size()));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the right click that opens the menu, must not bring the window up
        // as well.
        if (reason == QSystemTrayIcon::Trigger) {
            reopen_main_window();
        }
    });
    icon_->show();
}

Tray::~Tray() {
    // The icon refers to the menu; it goes first.
    delete icon_;
}

}  // namespace vantrel
