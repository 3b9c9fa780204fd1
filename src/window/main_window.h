// The main window: a top-level window of 1200×760 centred on its screen, at least 700×400,
// titled "Vantrel", with the menu bar. There is at most one; it deletes itself when closed, and the
// application goes on running without it.
#pragma once

#include <QMainWindow>

namespace vantrel {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Creates the main window, centres it on the primary screen, shows and activates it.
MainWindow* open_main_window();

// The open main window, or nullptr once it has been closed.
MainWindow* main_window();

// What a later launch of the program, or "Open Vantrel" in the tray, does: opens a main window
// when none is open; otherwise brings the open one to the front (restoring it when minimised),
// so that there is never a second one.
void reopen_main_window();

}  // namespace vantrel
