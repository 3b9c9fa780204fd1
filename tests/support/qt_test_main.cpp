// main() for tests that need a QApplication: the offscreen platform unless the environment
// names another, and Qt's test mode for standard paths so no test touches the user's files.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QStandardPaths::setTestModeEnabled(true);
    // A main window opens its Reader's database: in memory unless a test names a file.
    setenv("VANTREL_DB", ":memory:", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
