// Start-up: the application object with its embedded icons, then the main window. The
// application outlives its main window.
#include <curl/curl.h>

#include <QApplication>
#include <QIcon>

#include "window/app_info.h"
#include "window/main_window.h"
#include "window/resources.h"

namespace {

// libcurl's global state, set up before any thread exists and torn down after the last one.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    ~CurlGlobal() { curl_global_cleanup(); }

    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    CurlGlobal curl;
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
