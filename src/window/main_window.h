// The main window: a top-level window of 1200×760 centred on its screen, at least 700×400.
#pragma once

#include <QMainWindow>

namespace vantrel {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

// Creates the main window, centres it on the primary screen and shows it. The window deletes
// itself when closed.
MainWindow* open_main_window();

}  // namespace vantrel
