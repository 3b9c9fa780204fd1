// The main window: a top-level window of 1200×760 centred on its screen, at least 700×400,
// titled "Vantrel", with the menu bar. Its content is the root view over a new `Reader`, which
// lives exactly as long as the window. There is at most one main window; it deletes itself when
// closed, and the application goes on running without it.
// The root view is window/views/main_view.h.
#pragma once

#include <QMainWindow>

namespace vantrel {

class Reader;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Reader& reader() const { return *reader_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Reader* reader_ = nullptr;
};

// Creates the main window, centres it on the primary screen, shows and activates it, and puts
// the keyboard focus in the sidebar list.
MainWindow* open_main_window();

// The open main window, or nullptr once it has been closed.
MainWindow* main_window();

// What a later launch of the program, or "Open Vantrel" in the tray, does: opens a main window
// when none is open; otherwise brings the open one to the front (restoring it when minimised),
// so that there is never a second one.
void reopen_main_window();

}  // namespace vantrel
