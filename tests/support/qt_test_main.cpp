// main() for tests that need a QApplication: the offscreen platform unless the environment
// names another, and Qt's test mode for standard paths so no test touches the user's files.
// libcurl's and libxml2's global state is set up here, on the main thread before any other
// thread exists, as the program does: neither library's lazy set-up is safe to race (two feeds
// parsed at once by a test's first refresh would otherwise leak one of libxml2's mutexes).
#include <cstdlib>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QStandardPaths::setTestModeEnabled(true);
    // A main window opens its Reader's database: in memory unless a test names a file.
    setenv("VANTREL_DB", ":memory:", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
