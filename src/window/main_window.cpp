#include "window/main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "vantrel/base/product.h"

namespace vantrel {

namespace {
constexpr QSize kInitialSize{1200, 760};
constexpr QSize kMinimumSize{700, 400};
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kProductName.data(), kProductName.size()));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    setAttribute(Qt::WA_DeleteOnClose);
}

MainWindow* open_main_window() {
    auto* window = new MainWindow;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kInitialSize,
                                                screen->availableGeometry()));
    }
    window->show();
    return window;
}

}  // namespace vantrel
