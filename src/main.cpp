// Start-up: the application object with its embedded icons; a launch on a database file that a
// running Vantrel has open hands over to that process and ends (window/shell/single_instance.h);
// otherwise the run step (window/shell/app.h) sets up the application and opens the main window.
// The application outlives its main window.
#include <curl/curl.h>
#include <libxml/parser.h>

#include <QApplication>

#include "vantrel/base/product.h"
#include "window/look/resources.h"
#include "window/reader/reader.h"
#include "window/shell/app.h"
#include "window/shell/main_window.h"
#include "window/shell/single_instance.h"

namespace {

// libcurl's and libxml2's global state, set up on the main thread before any other thread
// exists (neither library's lazy set-up is safe to race) and torn down after the last one.
struct LibraryGlobals {
    LibraryGlobals() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        xmlInitParser();
    }

    ~LibraryGlobals() {
        xmlCleanupParser();
        curl_global_cleanup();
    }

    LibraryGlobals(const LibraryGlobals&) = delete;
    LibraryGlobals& operator=(const LibraryGlobals&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    LibraryGlobals globals;
    QApplication app(argc, argv);
    QApplication::setApplicationName(
        QString::fromUtf8(vantrel::kProductName.data(), vantrel::kProductName.size()));
    QApplication::setApplicationVersion(
        QString::fromUtf8(vantrel::kProductVersion.data(), vantrel::kProductVersion.size()));

    vantrel::SingleInstance instance(vantrel::default_database());
    if (instance.claim() == vantrel::SingleInstance::Claim::HandedOver) {
        return 0;
    }
    QObject::connect(&instance, &vantrel::SingleInstance::reopen_requested, &app,
                     &vantrel::reopen_main_window);

    vantrel::init_resources();
    QApplication::setWindowIcon(vantrel::application_icon());
    vantrel::App shell;
    shell.run();
    // Later launches that will not find this process open windows of their own: say why, unless
    // the window already tells of a graver trouble.
    vantrel::MainWindow* window = vantrel::main_window();
    if (const QString problem = instance.problem(); !problem.isEmpty() && window != nullptr) {
        if (!window->reader().notice)
            window->reader().show_notice(vantrel::Notice::error(problem.toStdString()));
    }
    vantrel::quit_on_sigterm();
    // Requests are served from the event loop: only now that the main window is shown.
    return QApplication::exec();
}
