#include "window/shell/main_window.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "vantrel/base/product.h"
#include "window/input/keymap.h"
#include "window/look/theme.h"
#include "window/pane/reading_pane.h"
#include "window/reader/reader.h"
#include "window/shell/menus.h"
#include "window/views/main_view.h"

namespace vantrel {

namespace {

constexpr QSize kInitialSize{1200, 760};
constexpr QSize kMinimumSize{700, 400};

// The one main window; cleared as soon as it is closed (it is deleted a little later).
MainWindow* g_main_window = nullptr;

// The dialogs open in front of `window` that hold the keyboard, the one in front last: the modal
// one on top (the unsubscribe prompt, a file dialog, a question the file dialog asks) and the
// windows between it and `window`. Empty when no modal dialog of the window is open.
std::vector<QWidget*> modal_dialogs_of(QWidget* window) {
    std::vector<QWidget*> dialogs;
    for (QWidget* up = QApplication::activeModalWidget(); up != nullptr; up = up->parentWidget()) {
        if (up == window) {
            std::reverse(dialogs.begin(), dialogs.end());
            return dialogs;
        }
        if (up->isWindow())
            dialogs.push_back(up);
    }
    return {};
}

// Brings the window forward with the keyboard: in the dialog open in front of it when there is
// one (activating the window under a modal dialog would leave the dialog without keys), else in
// the window itself, whose focus comes back with it.
void bring_to_front(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    const std::vector<QWidget*> dialogs = modal_dialogs_of(window);
    for (QWidget* dialog : dialogs)
        dialog->raise();
    (dialogs.empty() ? window : dialogs.back())->activateWindow();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kProductName.data(), kProductName.size()));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    setAttribute(Qt::WA_DeleteOnClose);
    set_menus(menuBar());
    use_keymap(this);
    reader_ = new Reader(this);
    // The Reader has chosen the palette: the whole application, the menus and every dialog, wear
    // it from the first paint on.
    theme::dress_application();
    auto* root = new MainView(reader_, this);
    root->set_reading_pane(new ReadingPane(reader_, root));
    setCentralWidget(root);
    // An action that starts at the window itself (a menu item or a key while no widget has the
    // focus) goes to the root view's listeners as well.
    set_action_handler(this, [root](Action action) { return root->handle_action(action); });
    // One import at a time: its menu item is disabled while one runs.
    if (QAction* import = menu_item(menuBar(), Action::ImportOpml)) {
        const auto follow = [this, import] {
            import->setEnabled(!reader_->importing);
        };
        connect(reader_, &Reader::changed, import, follow);
        follow();
    }
    g_main_window = this;
}

MainWindow::~MainWindow() {
    // The views read the Reader until they go: they go first.
    delete centralWidget();
    if (g_main_window == this) {
        g_main_window = nullptr;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && g_main_window == this) {
        g_main_window = nullptr;
    }
}

MainWindow* open_main_window() {
    auto* window = new MainWindow;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kInitialSize,
                                                screen->availableGeometry()));
    }
    bring_to_front(window);
    window->reader().feeds_focus->focus();
    return window;
}

MainWindow* main_window() {
    return g_main_window;
}

void reopen_main_window() {
    if (g_main_window != nullptr) {
        bring_to_front(g_main_window);
        return;
    }
    open_main_window();
}

}  // namespace vantrel
