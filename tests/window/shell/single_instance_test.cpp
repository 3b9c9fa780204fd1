// One running program per user and database file: the real program, launched while another
// instance listens on the same file's socket, hands over and exits 0; the running side opens its
// main window again, never a second one. A launch on another file runs its own window; a launch
// while the program quits (even held still there) waits for it to end and then runs.
#include "window/shell/single_instance.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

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
    // database in the temporary folder (or `database`, as named from `folder`).
    void start(QProcess& process, const std::string& database = {},
               const std::string& folder = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir_.path()));
        env.insert(QStringLiteral("VANTREL_DB"),
                   QString::fromStdString(database.empty() ? database_path() : database));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!folder.empty())
            process.setWorkingDirectory(QString::fromStdString(folder));
        process.start(QStringLiteral(VANTREL_PROGRAM), {});
    }

    std::string database_path() const { return dir_.file("feeds.sqlite").string(); }

    // The socket of the instance on `database`.
    static QString socket_of(const std::string& database) {
        return socket_path_for(QString::fromStdString(database));
    }

    // Waits (running this process's event loop) until `done`; false on timeout.
    static bool wait_until(const std::function<bool()>& done) {
        const QDeadlineTimer deadline(kLaunchTimeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Starts the program on `database` and waits for it to hand over: true when it exited 0.
    bool launch_hands_over(const std::string& database = {}, const std::string& folder = {}) {
        QProcess launch;
        start(launch, database, folder);
        return wait_for_end(launch) && launch.exitStatus() == QProcess::NormalExit &&
               launch.exitCode() == 0;
    }

    // Starts the program, which must come up as the instance on `database`: it listens, and a
    // later launch on the file hands over to it.
    void start_instance(QProcess& process, const std::string& database = {}) {
        start(process, database);
        ASSERT_TRUE(process.waitForStarted(kLaunchTimeoutMs));
        const QString socket = socket_of(database.empty() ? database_path() : database);
        ASSERT_TRUE(wait_until(
            [&] { return QFileInfo::exists(socket) || process.state() == QProcess::NotRunning; }));
        ASSERT_EQ(process.state(), QProcess::Running);
        ASSERT_TRUE(launch_hands_over(database));
        ASSERT_EQ(process.state(), QProcess::Running);
    }

    // Quits the program as Quit does (SIGTERM) and expects it to end well.
    static void quit(QProcess& process) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(kLaunchTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    // Stops the process and waits until it is stopped; false when it has ended instead.
    static bool hold(pid_t pid) {
        ::kill(pid, SIGSTOP);
        const QDeadlineTimer deadline(kLaunchTimeoutMs);
        char state = process_state(pid);
        while (state != 'T' && state != 't' && state != 'Z' && state != '?' &&
               !deadline.hasExpired()) {
            QThread::yieldCurrentThread();
            state = process_state(pid);
        }
        return state == 'T' || state == 't';
    }

    // The state letter of a process in /proc ('T' stopped, 'Z' ended but not yet reaped).
    static char process_state(qint64 pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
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

// Every way of naming a file names its socket; another file has another one; a private database
// has none.
TEST_F(SingleInstanceTest, TheSocketNamesTheFileHoweverItIsReached) {
    namespace fs = std::filesystem;
    const fs::path real = dir_.path() / "real";
    fs::create_directories(real / "sub");
    fs::create_directory_symlink(real, dir_.path() / "link");
    const std::string file = (real / "feeds.sqlite").string();
    const QString socket = socket_of(file);
    ASSERT_FALSE(socket.isEmpty());
    EXPECT_EQ(QFileInfo(socket).absolutePath(),
              QFileInfo(QString::fromStdString(dir_.path())).absoluteFilePath());

    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString((real / "sub").string())));

    const struct {
        const char* how;
        std::string name;
    } same[] = {
        {"through a symlinked folder", (dir_.path() / "link" / "feeds.sqlite").string()},
        {"with . and ..", (real / "sub" / ".." / "." / "feeds.sqlite").string()},
        {"relative to the working folder", "../feeds.sqlite"},
        {"relative, through the symlink", "../../link/feeds.sqlite"},
    };

    for (const auto& [how, name] : same)
        EXPECT_EQ(socket_of(name), socket) << how;

    // A file that does not exist yet, in a folder that does not either, keeps its name once
    // both are made.
    const std::string later = (dir_.path() / "link" / "new" / "feeds.sqlite").string();
    const QString before = socket_of(later);
    fs::create_directory(real / "new");
    std::ofstream(real / "new" / "feeds.sqlite") << "";
    EXPECT_EQ(socket_of(later), before);
    EXPECT_EQ(socket_of((real / "new" / "feeds.sqlite").string()), before);
    ASSERT_TRUE(QDir::setCurrent(saved));

    EXPECT_NE(socket_of((real / "other.sqlite").string()), socket);
    EXPECT_NE(before, socket);
    EXPECT_TRUE(socket_of("").isEmpty());
    EXPECT_TRUE(socket_of(":memory:").isEmpty());
}

TEST_F(SingleInstanceTest, ALaunchOnTheSameFileByAnotherNameHandsOver) {
    namespace fs = std::filesystem;
    fs::create_directory_symlink(dir_.path(), dir_.path() / "link");
    fs::create_directory(dir_.path() / "sub");
    SingleInstance instance(default_socket_path());
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::Running);
    ASSERT_TRUE(instance.listening());
    QObject::connect(&instance, &SingleInstance::reopen_requested, &instance, &reopen_main_window);

    const struct {
        const char* how;
        std::string name;
        std::string folder;
    } names[] = {
        {"through a symlinked folder", (dir_.path() / "link" / "feeds.sqlite").string(), {}},
        {"relative to the working folder", "../feeds.sqlite", (dir_.path() / "sub").string()},
    };

    for (const auto& [how, name, folder] : names) {
        SCOPED_TRACE(how);
        EXPECT_TRUE(launch_hands_over(name, folder));
        ASSERT_NE(main_window(), nullptr);
        main_window()->close();
        QApplication::processEvents();
    }
}

TEST_F(SingleInstanceTest, ALaunchOnAnotherFileRunsAWindowOfItsOwn) {
    SingleInstance instance(default_socket_path());
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::Running);
    QObject::connect(&instance, &SingleInstance::reopen_requested, &instance, &reopen_main_window);

    const std::string other = dir_.file("other.sqlite").string();
    QProcess second;
    start_instance(second, other);
    EXPECT_EQ(main_window(), nullptr) << "the launch on the other file came here";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(other)));

    // Each file's launches go to its own instance.
    EXPECT_TRUE(launch_hands_over());
    EXPECT_NE(main_window(), nullptr);
    EXPECT_EQ(second.state(), QProcess::Running);
    quit(second);
}

// A process that holds a file's lock but neither answers nor ends (quitting and held still, or
// stopped while it runs) is waited for only so long; then the launch runs, and it becomes the
// instance that later launches find once that process has ended.
TEST_F(SingleInstanceTest, AnInstanceThatNeitherAnswersNorEndsIsWaitedForABoundedTime) {
    const QString path = default_socket_path();
    for (const bool quitting : {true, false}) {
        SCOPED_TRACE(quitting ? "quitting" : "listening, never answering");
        auto holder = std::make_unique<SingleInstance>(path);
        ASSERT_EQ(holder->claim(), SingleInstance::Claim::Running);
        if (quitting) {
            holder->stop();
            EXPECT_FALSE(holder->listening());
            EXPECT_FALSE(QFileInfo::exists(path)) << "a quitting instance leaves no socket";
        }

        // This thread does not serve the holder's socket while the launch waits.
        SingleInstance launch(path, std::chrono::milliseconds(300));
        QElapsedTimer waited;
        waited.start();
        ASSERT_EQ(launch.claim(), SingleInstance::Claim::Running);
        EXPECT_GE(waited.elapsed(), 300);
        EXPECT_FALSE(launch.listening());

        holder.reset();
        EXPECT_TRUE(wait_until([&] { return launch.listening(); }));
    }
}

// Held still right after it began quitting, the program answers nobody; a launch then neither
// hands over to it nor runs beside it, and once it has ended the launch runs with its window.
TEST_F(SingleInstanceTest, ALaunchWhileTheProgramQuitsHeldStillRunsOnceItHasEnded) {
    const QString socket = socket_of(database_path());
    QProcess first;
    start_instance(first);
    const auto pid = static_cast<pid_t>(first.processId());

    // Quitting begins with the socket going; the program is held still right then, before it
    // can end: it is let run only in short steps, each ended by a stop, until its socket has
    // gone (what is left of quitting takes many steps).
    ASSERT_TRUE(hold(pid));
    ::kill(pid, SIGTERM);
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    while (QFileInfo::exists(socket) && !deadline.hasExpired()) {
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(hold(pid)) << "the program ended before it could be held";
    }
    ASSERT_FALSE(QFileInfo::exists(socket));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForStarted(kLaunchTimeoutMs));
    // Still waiting a while later: not handed over, not listening beside the held one.
    EXPECT_FALSE(second.waitForFinished(3000));
    EXPECT_FALSE(QFileInfo::exists(socket));

    ::kill(pid, SIGCONT);
    ASSERT_TRUE(first.waitForFinished(kLaunchTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(wait_until(
        [&] { return QFileInfo::exists(socket) || second.state() == QProcess::NotRunning; }));
    ASSERT_EQ(second.state(), QProcess::Running);
    EXPECT_TRUE(launch_hands_over()) << "the new instance answers: its window is shown";
    quit(second);
}

// A launch right after Quit ends with a running program, whichever of the two gets there first.
TEST_F(SingleInstanceTest, ALaunchRightAfterQuitEndsWithAWindow) {
    QProcess first;
    start_instance(first);
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    QProcess second;
    start(second);
    ASSERT_TRUE(first.waitForFinished(kLaunchTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0);
    const QString socket = socket_of(database_path());
    ASSERT_TRUE(wait_until(
        [&] { return QFileInfo::exists(socket) || second.state() == QProcess::NotRunning; }));
    ASSERT_EQ(second.state(), QProcess::Running) << "the launch handed over to the quitting one";
    EXPECT_TRUE(launch_hands_over());
    quit(second);
}

}  // namespace
}  // namespace vantrel
