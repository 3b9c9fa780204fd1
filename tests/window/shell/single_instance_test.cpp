// One running program per user: the real program, launched while another instance listens on
// the same socket, hands over and exits 0; the running side opens its main window again, never
// a second one.
#include "window/shell/single_instance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "reader_testing.h"
#include "testing/temp_dir.h"
#include "window/shell/main_window.h"

namespace vantrel {
namespace {

// A build with sanitizers starts slowly.
constexpr int kLaunchTimeoutMs = 60'000;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QString::fromStdString(dir_.path())));
    }

    void TearDown() override {
        if (QWidget* window = main_window()) {
            window->close();
        }
        QApplication::processEvents();
        qputenv("XDG_RUNTIME_DIR", saved_runtime_);
    }

    // Starts the program on the offscreen platform with this test's runtime folder and a
    // database in the temporary folder.
    void start(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir_.path()));
        env.insert(QStringLiteral("VANTREL_DB"),
                   QString::fromStdString(dir_.file("feeds.sqlite").string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VANTREL_PROGRAM), {});
    }

    // Runs this process's event loop (a listening instance answers there) until the program
    // has ended; false on timeout.
    static bool wait_for_end(QProcess& process) {
        const QDeadlineTimer deadline(kLaunchTimeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForFinished(20);
        }
        return process.state() == QProcess::NotRunning;
    }

    static int main_window_count() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<MainWindow*>(widget) != nullptr && widget->isVisible()) {
                ++count;
            }
        }
        return count;
    }

    testing::TempDir dir_;
    testing::ScopedEnv db_{"VANTREL_DB", dir_.file("feeds.sqlite").string()};
    QByteArray saved_runtime_;
};

TEST_F(SingleInstanceTest, SocketLivesInTheRuntimeFolder) {
    EXPECT_EQ(QFileInfo(default_socket_path()).absolutePath(),
              QFileInfo(QString::fromStdString(dir_.path())).absoluteFilePath());
}

TEST_F(SingleInstanceTest, SecondLaunchReopensTheMainWindowAndExitsZero) {
    SingleInstance instance(default_socket_path());
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::Running);
    ASSERT_TRUE(instance.listening());
    QObject::connect(&instance, &SingleInstance::reopen_requested, &instance, &reopen_main_window);
    ASSERT_EQ(main_window(), nullptr);

    QProcess second;
    start(second);
    ASSERT_TRUE(wait_for_end(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    MainWindow* reopened = main_window();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(main_window_count(), 1);

    // With the window open (even minimised), a launch brings it back instead of a second one.
    reopened->showMinimized();
    QProcess third;
    start(third);
    ASSERT_TRUE(wait_for_end(third));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(main_window(), reopened);
    EXPECT_FALSE(reopened->isMinimized());
    EXPECT_EQ(main_window_count(), 1);

    // Once closed, the next launch opens a new one.
    reopened->close();
    QProcess fourth;
    start(fourth);
    ASSERT_TRUE(wait_for_end(fourth));
    EXPECT_EQ(fourth.exitCode(), 0);
    EXPECT_NE(main_window(), nullptr);
    EXPECT_EQ(main_window_count(), 1);
}

TEST_F(SingleInstanceTest, TheRunningProgramKeepsRunningWhenLaunchedAgain) {
    QProcess first;
    start(first);
    ASSERT_TRUE(first.waitForStarted());
    // It listens once its socket exists.
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    while (!QFileInfo::exists(default_socket_path()) && !deadline.hasExpired()) {
        ASSERT_EQ(first.state(), QProcess::Running);
        first.waitForFinished(20);
    }
    ASSERT_TRUE(QFileInfo::exists(default_socket_path()));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(kLaunchTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

TEST_F(SingleInstanceTest, ASocketFileLeftByAnEndedProcessIsTakenOver) {
    const QString path = default_socket_path();
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::Running);
    EXPECT_TRUE(instance.listening());
}

}  // namespace
}  // namespace vantrel
