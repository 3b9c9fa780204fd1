// Start-up: the application object with its embedded icons, then the main window. The
// application outlives its main window.
#include <QApplication>
#include <QIcon>

#include "window/app_info.h"
#include "window/main_window.h"
#include "window/resources.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantrel::init_resources();
    QApplication::setApplicationName(
        QString::fromUtf8(vantrel::kProductName.data(), vantrel::kProductName.size()));
    QApplication::setApplicationVersion(
        QString::fromUtf8(vantrel::kProductVersion.data(), vantrel::kProductVersion.size()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vantrel.svg")));
    vantrel::open_main_window();
    return QApplication::exec();
}
