// The tray icon: where the desktop has a system tray, Vantrel keeps an icon there whose menu
// works with or without the main window: "Open Vantrel" (opens the main window, or brings it to
// the front), "Play/Pause", "Settings…", "About Vantrel" and "Quit Vantrel". The last four ask
// the application-wide handlers of their actions, as a menu item with no window would. A click
// on the icon itself opens the main window.
#pragma once

#include <memory>

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace vantrel {

class Tray : public QObject {
    Q_OBJECT

public:
    // Builds the menu; shows the icon only when the desktop has a tray.
    explicit Tray(QObject* parent = nullptr);
    ~Tray() override;

    QMenu* menu() const { return menu_.get(); }

    // The icon, or nullptr without a system tray.
    QSystemTrayIcon* icon() const { return icon_; }

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace vantrel
