// One running program per user and database file: the real program, launched while another
// instance listens on the same file, hands over and exits 0; the running side opens its main
// window again, never a second one. Every name of the file and every environment finds the one
// instance; a launch on another file runs its own window; a launch while the program quits (even
// held still there) waits for it to end and then runs. Another user can neither answer a launch
// nor be served, nor block one with files in the shared temporary folder.
#include "window/shell/single_instance.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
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

namespace fs = std::filesystem;

// A build with sanitizers starts slowly.
constexpr int kLaunchTimeoutMs = 60'000;
constexpr uid_t kNobody = 65534;

// Variables to set (or, without a value, to unset) for a launch.
using Env = std::vector<std::pair<const char*, std::optional<std::string>>>;

// The whole first line of a file, without its end; nothing while the line is not complete.
std::string first_line(const QString& path) {
    std::ifstream file(QFile::encodeName(path).toStdString());
    std::string line;
    if (std::getline(file, line) && !file.eof())
        return line;
    return {};
}

// Whether a socket is bound to the abstract `name` (listed with "@" in /proc/net/unix).
bool bound(const std::string& name) {
    std::ifstream table("/proc/net/unix");
    const std::string wanted = "@" + name;
    for (std::string line; std::getline(table, line);) {
        const auto at = line.find(wanted);
        if (at != std::string::npos && at > 0 && line[at - 1] == ' ' &&
            (at + wanted.size() == line.size() || line[at + wanted.size()] == '@'))
            return true;
    }
    return false;
}

// An address in the abstract namespace as the program names its socket.
socklen_t abstract_address(const std::string& name, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// "%" and two hex digits for every byte but letters, digits, "/", "." and "-".
std::string percent_encoded(const std::string& path) {
    std::string encoded;
    for (const unsigned char c : path) {
        if (std::isalnum(c) != 0 || c == '/' || c == '.' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            static const char* const kHex = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

// Writes all of `bytes` to the pipe or socket `fd`; a peer gone is no signal, but false.
bool put(int fd, const char* bytes) {
    const auto size = std::strlen(bytes);
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK)
        return ::write(fd, bytes, size) == static_cast<ssize_t>(size);
    return sent == static_cast<ssize_t>(size);
}

// Sends `signal` to the one process `pid`, never to a group: kill() takes 0 for this process's
// own group and -1 for every process there is, which would end the test runner (and, as root,
// everything else) with the test. False when there is no such process.
bool signal_one(pid_t pid, int signal) {
    return pid > 0 && ::kill(pid, signal) == 0;
}

// A child process that runs `work` as the user nobody and exits with its result. `ready` is the
// read end of a pipe the child writes a byte to when `work` says so.
struct Nobody {
    pid_t pid = -1;
    int ready = -1;
    int stop = -1;  // the write end of a pipe whose closing tells the child to end

    // Forks; the child becomes nobody (no other groups) and runs `work(ready_fd, stop_fd)`.
    explicit Nobody(const std::function<int(int, int)>& work) {
        int ready_pipe[2];
        int stop_pipe[2];
        if (::pipe2(ready_pipe, O_CLOEXEC) != 0 || ::pipe2(stop_pipe, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready_pipe[0]);
            ::close(stop_pipe[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(100);
            ::_exit(work(ready_pipe[1], stop_pipe[0]));
        }
        ::close(ready_pipe[1]);
        ::close(stop_pipe[0]);
        ready = ready_pipe[0];
        stop = stop_pipe[1];
    }

    ~Nobody() {
        if (pid > 0 && stop >= 0)
            finish();
        if (ready >= 0)
            ::close(ready);
    }

    // Waits for the child's byte; false when it ended first or took too long.
    bool wait_ready() const {
        pollfd poll_fd{ready, POLLIN, 0};
        char byte = 0;
        return ::poll(&poll_fd, 1, kLaunchTimeoutMs) == 1 && ::read(ready, &byte, 1) == 1;
    }

    // Tells the child to end and waits for it, running this process's event loop meanwhile;
    // its exit code, or -1.
    int finish() {
        if (pid <= 0)
            return -1;
        if (stop >= 0) {
            ::close(stop);
            stop = -1;
        }
        int status = 0;
        const QDeadlineTimer deadline(kLaunchTimeoutMs);
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ended != pid) {
            if (signal_one(pid, SIGKILL))
                ::waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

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
        // A program ended by a kill leaves its lock file in the user's folder: every process
        // of this test has ended, so none is held.
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path(), error)) {
            if (entry.is_regular_file(error) && !entry.is_symlink(error))
                QFile::remove(lock_path_for(QString::fromStdString(entry.path().string())));
        }
    }

    // Starts the program on the offscreen platform with this test's runtime folder and a
    // database in the temporary folder (or `database`, as named from `folder`), with `env`.
    void start(QProcess& process, const std::string& database = {}, const std::string& folder = {},
               const Env& env = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir_.path()));
        environment.insert(QStringLiteral("VANTREL_DB"),
                           QString::fromStdString(database.empty() ? database_path() : database));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const auto& [name, value] : env) {
            if (value)
                environment.insert(QString::fromUtf8(name), QString::fromStdString(*value));
            else
                environment.remove(QString::fromUtf8(name));
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!folder.empty())
            process.setWorkingDirectory(QString::fromStdString(folder));
        process.start(QStringLiteral(VANTREL_PROGRAM), {});
    }

    std::string database_path() const { return dir_.file("feeds.sqlite").string(); }

    // The name the instance on `database` listens on, as its lock file tells; empty while
    // there is none, or it is starting.
    static std::string listener_of(const std::string& database) {
        return first_line(lock_path_for(QString::fromStdString(database)));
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
    bool launch_hands_over(const std::string& database = {}, const std::string& folder = {},
                           const Env& env = {}) {
        QProcess launch;
        start(launch, database, folder, env);
        return wait_for_end(launch) && launch.exitStatus() == QProcess::NormalExit &&
               launch.exitCode() == 0;
    }

    // Waits until the program listens as the instance on `database`; false when it ended first.
    // A name in the lock file counts once it is bound: the lock file of a killed program still
    // names its socket, and a launch started before the new instance has taken the lock could
    // take it instead.
    static bool wait_listening(QProcess& process, const std::string& database) {
        return wait_until([&] {
                   const std::string name = listener_of(database);
                   return (!name.empty() && bound(name)) || process.state() == QProcess::NotRunning;
               }) &&
               process.state() == QProcess::Running;
    }

    // Starts the program, which must come up as the instance on `database`: it listens, and a
    // later launch on the file (with `later` in its environment) hands over to it.
    void start_instance(QProcess& process, const std::string& database = {}, const Env& env = {},
                        const Env& later = {}) {
        start(process, database, {}, env);
        ASSERT_TRUE(process.waitForStarted(kLaunchTimeoutMs));
        ASSERT_TRUE(wait_listening(process, database.empty() ? database_path() : database));
        ASSERT_TRUE(launch_hands_over(database, {}, later));
        ASSERT_EQ(process.state(), QProcess::Running);
    }

    // Quits the program as Quit does (SIGTERM) and expects it to end well.
    static void quit(QProcess& process) {
        ASSERT_TRUE(signal_one(static_cast<pid_t>(process.processId()), SIGTERM))
            << "the program had ended already";
        ASSERT_TRUE(process.waitForFinished(kLaunchTimeoutMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    // Stops the process and waits until it is stopped; false when it has ended instead.
    static bool hold(pid_t pid) {
        if (!signal_one(pid, SIGSTOP))
            return false;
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

    // Lets the user nobody reach into this test's folder.
    void open_to_nobody() const {
        fs::permissions(dir_.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    testing::TempDir dir_;
    testing::ScopedEnv db_{"VANTREL_DB", dir_.file("feeds.sqlite").string()};
    QByteArray saved_runtime_;
};

// The lock lives in the user's own folder in the home of the password database, whatever
// HOME, XDG_RUNTIME_DIR and TMPDIR say.
TEST_F(SingleInstanceTest, TheLockLivesInAPrivateFolderOfTheUsersHome) {
    const QString lock = lock_path_for(QString::fromStdString(database_path()));
    ASSERT_FALSE(lock.isEmpty());
    const std::vector<std::string> folders = private_folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(QFileInfo(lock).absolutePath().toStdString(), folders[0]);
    EXPECT_TRUE(folders[0].ends_with("/.cache/" + std::string(kAppId))) << folders[0];
    EXPECT_EQ(folders[1], "/tmp/" + std::string(kAppId) + "-" + std::to_string(::geteuid()));

    struct stat folder {};

    ASSERT_EQ(::lstat(folders[0].c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 022, 0u);

    testing::ScopedEnv home("HOME", dir_.path().string());
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    testing::ScopedEnv temp("TMPDIR", dir_.path().string());
    EXPECT_EQ(private_folders(), folders);
    EXPECT_EQ(lock_path_for(QString::fromStdString(database_path())), lock);
}

TEST_F(SingleInstanceTest, SecondLaunchReopensTheMainWindowAndExitsZero) {
    SingleInstance instance(default_database());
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
    // It listens once its lock file names its socket.
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    while (listener_of(database_path()).empty() && !deadline.hasExpired()) {
        ASSERT_EQ(first.state(), QProcess::Running);
        first.waitForFinished(20);
    }
    ASSERT_TRUE(bound(listener_of(database_path())));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(kLaunchTimeoutMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished();
}

// A program killed outright leaves its lock file, naming a socket that went with it: the next
// launch takes the lock and becomes the instance.
TEST_F(SingleInstanceTest, TheLockFileOfAKilledProgramIsTakenOver) {
    QProcess first;
    start_instance(first);
    const std::string gone = listener_of(database_path());
    first.kill();
    ASSERT_TRUE(first.waitForFinished(kLaunchTimeoutMs));
    ASSERT_EQ(listener_of(database_path()), gone);
    ASSERT_FALSE(bound(gone));

    QProcess second;
    start_instance(second);
    EXPECT_NE(listener_of(database_path()), gone);
    quit(second);
}

// Every way of naming a file names its lock; another file has another one; a private database
// has none.
TEST_F(SingleInstanceTest, TheLockNamesTheFileHoweverItIsReached) {
    const fs::path real = dir_.path() / "real";
    fs::create_directories(real / "sub");
    fs::create_directory_symlink(real, dir_.path() / "link");
    const std::string file = (real / "feeds.sqlite").string();
    const QString lock = lock_path_for(QString::fromStdString(file));
    ASSERT_FALSE(lock.isEmpty());
    ASSERT_TRUE(fs::exists(file)) << "the file is made first, as opening it would";
    fs::create_hard_link(file, dir_.path() / "hard.sqlite");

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
        {"a hard link", (dir_.path() / "hard.sqlite").string()},
        {"a file: URI", "file:" + file},
        {"a relative file: URI with a query", "file:../feeds.sqlite?cache=private&mode=rw"},
        {"file://localhost, percent-encoded", "file://localhost" + percent_encoded(file)},
    };

    for (const auto& [how, name] : same)
        EXPECT_EQ(lock_path_for(QString::fromStdString(name)), lock) << how;

    // A file that does not exist yet, in a folder that does not either, is made (folders too)
    // and keeps its lock.
    const std::string later = (dir_.path() / "link" / "new" / "feeds.sqlite").string();
    const QString before = lock_path_for(QString::fromStdString(later));
    EXPECT_TRUE(fs::is_regular_file(real / "new" / "feeds.sqlite"));
    EXPECT_EQ(lock_path_for(QString::fromStdString((real / "new" / "feeds.sqlite").string())),
              before);
    ASSERT_TRUE(QDir::setCurrent(saved));

    EXPECT_NE(lock_path_for(QString::fromStdString((real / "other.sqlite").string())), lock);
    EXPECT_NE(before, lock);
    for (const char* name : {"", ":memory:", "file::memory:", "file:x.sqlite?mode=memory"})
        EXPECT_TRUE(lock_path_for(QString::fromUtf8(name)).isEmpty()) << name;
}

// The file SQLite opens for a name: a path as written, a "file:" URI by SQLite's rules.
TEST_F(SingleInstanceTest, DatabaseFileReadsNamesAsSqliteDoes) {
    const struct {
        const char* name;
        std::optional<DatabaseFile> file;
    } cases[] = {
        {"/a/feeds.sqlite", DatabaseFile{"/a/feeds.sqlite", true, true}},
        {"feeds.sqlite", DatabaseFile{"feeds.sqlite", true, true}},
        {"file:/a/feeds.sqlite", DatabaseFile{"/a/feeds.sqlite", true, false}},
        {"file:///a/feeds.sqlite", DatabaseFile{"/a/feeds.sqlite", true, false}},
        {"file://localhost/a/feeds.sqlite", DatabaseFile{"/a/feeds.sqlite", true, false}},
        {"file:feeds.sqlite", DatabaseFile{"feeds.sqlite", true, false}},
        {"file:/a%20b/f%65eds.sqlite?x=1#part", DatabaseFile{"/a b/feeds.sqlite", true, false}},
        {"file:/a/%3Fq.sqlite", DatabaseFile{"/a/?q.sqlite", true, false}},
        {"file:/a/100%.sqlite", DatabaseFile{"/a/100%.sqlite", true, false}},
        {"file:/a/cut%00off.sqlite?mode=rwc", DatabaseFile{"/a/cut", true, false}},
        {"file:/a/feeds.sqlite?mode=ro", DatabaseFile{"/a/feeds.sqlite", false, false}},
        {"file:/a/feeds.sqlite?cache=shared&m%6Fde=rw",
         DatabaseFile{"/a/feeds.sqlite", false, false}},
        {"", std::nullopt},
        {":memory:", std::nullopt},
        {"file:", std::nullopt},
        {"file://localhost", std::nullopt},
        {"file:?mode=rwc", std::nullopt},
        {"file::memory:", std::nullopt},
        {"file:/a/feeds.sqlite?mode=memory", std::nullopt},
        {"file:/a/feeds.sqlite?vfs=memdb", std::nullopt},
        {"file:/a/feeds.sqlite?mode=other", std::nullopt},
        {"file://example.org/a/feeds.sqlite", std::nullopt},
        {"file://LOCALHOST/a/feeds.sqlite", std::nullopt},
    };

    for (const auto& [name, file] : cases)
        EXPECT_EQ(database_file(name), file) << name;
}

// Each name of one file hands over to the instance that the first name started, however the
// two are spelt.
TEST_F(SingleInstanceTest, ALaunchOnTheSameFileByAnotherNameHandsOver) {
    const fs::path folder = dir_.path() / "a b";
    fs::create_directories(folder / "sub");
    fs::create_directory_symlink(folder, dir_.path() / "link");
    const fs::path file = folder / "news.sqlite";
    std::ofstream(file) << "";
    fs::create_hard_link(file, dir_.path() / "hard.sqlite");
    // A symlink made before the file it points to: the first launch through it makes the file.
    fs::create_symlink(folder / "made-later.sqlite", dir_.path() / "early-link.sqlite");

    const struct {
        const char* how;
        std::string first;
        std::string second;
        std::string folder;  // the second's working folder
    } names[] = {
        {"the same path", file.string(), file.string(), {}},
        {"relative to the working folder", file.string(), "../news.sqlite",
         (folder / "sub").string()},
        {"with . and ..",
         file.string(),
         (folder / "sub" / ".." / "." / "news.sqlite").string(),
         {}},
        {"through a symlinked folder",
         file.string(),
         (dir_.path() / "link" / "news.sqlite").string(),
         {}},
        {"a symlink made before its target",
         (dir_.path() / "early-link.sqlite").string(),
         (folder / "made-later.sqlite").string(),
         {}},
        {"a hard link", file.string(), (dir_.path() / "hard.sqlite").string(), {}},
        {"a file: URI", file.string(), "file:" + file.string(), {}},
        {"file://localhost, percent-encoded, with a query",
         (dir_.path() / "hard.sqlite").string(),
         "file://localhost" + percent_encoded(file.string()) + "?mode=rwc&cache=private",
         {}},
        {"a relative file: URI", "file:" + file.string(), "file:news.sqlite", folder.string()},
    };

    for (const auto& [how, first, second, from] : names) {
        SCOPED_TRACE(how);
        SingleInstance instance(QString::fromStdString(first));
        ASSERT_EQ(instance.claim(), SingleInstance::Claim::Running);
        ASSERT_TRUE(instance.listening());
        QObject::connect(&instance, &SingleInstance::reopen_requested, &instance,
                         &reopen_main_window);
        EXPECT_TRUE(launch_hands_over(second, from));
        ASSERT_NE(main_window(), nullptr);
        main_window()->close();
        QApplication::processEvents();
    }
    EXPECT_TRUE(fs::is_regular_file(folder / "made-later.sqlite"));
}

// A launch from a desktop session (XDG_RUNTIME_DIR set) and one from a terminal or a service
// without one (unset, another TMPDIR) find each other in either order; folders whose socket
// paths would pass the 107-byte limit change nothing.
TEST_F(SingleInstanceTest, OneInstanceWhateverTheEnvironment) {
    const fs::path runtime = dir_.path() / "run";
    const fs::path other_temp = dir_.path() / "tmp";
    const fs::path deep = dir_.path() / std::string(60, 'r') / std::string(60, 't');
    for (const fs::path& folder : {runtime, other_temp, deep})
        fs::create_directories(folder);
    ASSERT_GT(deep.string().size(), 107u);
    const Env desktop = {{"XDG_RUNTIME_DIR", runtime.string()}, {"TMPDIR", std::nullopt}};
    const Env terminal = {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", other_temp.string()}};
    const Env long_folders = {{"XDG_RUNTIME_DIR", deep.string()}, {"TMPDIR", deep.string()}};

    const struct {
        const char* how;
        Env first;
        Env second;
    } environments[] = {
        {"a desktop, then a terminal", desktop, terminal},
        {"a terminal, then a desktop", terminal, desktop},
        {"long runtime and temporary folders", long_folders, long_folders},
        {"long folders, then a terminal", long_folders, terminal},
    };

    for (const auto& [how, first, second] : environments) {
        SCOPED_TRACE(how);
        QProcess instance;
        start_instance(instance, {}, first, second);
        quit(instance);
    }
}

TEST_F(SingleInstanceTest, ALaunchOnAnotherFileRunsAWindowOfItsOwn) {
    SingleInstance instance(default_database());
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

// Without a private folder for the lock (one of another user's, or one others can write) the
// program runs alone at once and says why; so does every later launch, never waiting.
TEST_F(SingleInstanceTest, WithoutAPrivateFolderTheProgramRunsAloneAndSaysWhy) {
    const fs::path open = dir_.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    const fs::path file = dir_.path() / "file";
    std::ofstream(file) << "";

    const struct {
        const char* how;
        std::vector<std::string> folders;
        const char* reason;
    } cases[] = {
        {"writable by others", {open.string()}, "can be written by other users"},
        {"a file, then a folder others can write",
         {(file / "lock").string(), open.string()},
         "can be written by other users"},
        {"under a file", {(file / "lock").string()}, "Not a directory"},
    };

    for (const auto& [how, folders, reason] : cases) {
        SCOPED_TRACE(how);
        SingleInstance first(QString::fromStdString(database_path()), SingleInstance::kGiveUp,
                             folders);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::Running);
        EXPECT_FALSE(first.listening());
        EXPECT_TRUE(first.problem().contains(QString::fromUtf8(reason)))
            << first.problem().toStdString();
        EXPECT_TRUE(first.problem().startsWith(QStringLiteral("Starting Vantrel again")));

        SingleInstance second(QString::fromStdString(database_path()), SingleInstance::kGiveUp,
                              folders);
        QElapsedTimer waited;
        waited.start();
        ASSERT_EQ(second.claim(), SingleInstance::Claim::Running);
        EXPECT_LT(waited.elapsed(), SingleInstance::kGiveUp.count()) << "it waited for nobody";
    }

    // A private database has nothing to tell.
    SingleInstance alone(QString(), SingleInstance::kGiveUp, {open.string()});
    EXPECT_EQ(alone.claim(), SingleInstance::Claim::Running);
    EXPECT_TRUE(alone.problem().isEmpty());
}

// A process that holds a file's lock but neither answers nor ends (quitting and held still, or
// stopped while it runs) is waited for only so long; then the launch runs, and it becomes the
// instance that later launches find once that process has ended.
TEST_F(SingleInstanceTest, AnInstanceThatNeitherAnswersNorEndsIsWaitedForABoundedTime) {
    const QString database = default_database();
    for (const bool quitting : {true, false}) {
        SCOPED_TRACE(quitting ? "quitting" : "listening, never answering");
        auto holder = std::make_unique<SingleInstance>(database);
        ASSERT_EQ(holder->claim(), SingleInstance::Claim::Running);
        const std::string name = listener_of(database_path());
        ASSERT_TRUE(bound(name));
        if (quitting) {
            holder->stop();
            EXPECT_FALSE(holder->listening());
            EXPECT_FALSE(bound(name)) << "a quitting instance answers nobody";
        }

        // This thread does not serve the holder's socket while the launch waits.
        SingleInstance launch(database, std::chrono::milliseconds(300));
        QElapsedTimer waited;
        waited.start();
        ASSERT_EQ(launch.claim(), SingleInstance::Claim::Running);
        EXPECT_GE(waited.elapsed(), 300);
        EXPECT_FALSE(launch.listening());

        holder.reset();
        EXPECT_TRUE(wait_until([&] { return launch.listening(); }));
        EXPECT_NE(listener_of(database_path()), name);
    }
}

// Held still right after it began quitting, the program answers nobody; a launch then neither
// hands over to it nor runs beside it, and once it has ended the launch runs with its window.
TEST_F(SingleInstanceTest, ALaunchWhileTheProgramQuitsHeldStillRunsOnceItHasEnded) {
    QProcess first;
    start_instance(first);
    const auto pid = static_cast<pid_t>(first.processId());
    const std::string socket = listener_of(database_path());

    // Quitting begins with the socket going; the program is held still right then, before it
    // can end: it is let run only in short steps, each ended by a stop, until its socket has
    // gone (what is left of quitting takes many steps).
    ASSERT_TRUE(hold(pid));
    ASSERT_TRUE(signal_one(pid, SIGTERM));
    const QDeadlineTimer deadline(kLaunchTimeoutMs);
    while (bound(socket) && !deadline.hasExpired()) {
        signal_one(pid, SIGCONT);
        ASSERT_TRUE(hold(pid)) << "the program ended before it could be held";
    }
    ASSERT_FALSE(bound(socket));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForStarted(kLaunchTimeoutMs));
    // Still waiting a while later: not handed over, not listening beside the held one.
    EXPECT_FALSE(second.waitForFinished(3000));
    EXPECT_EQ(listener_of(database_path()), socket);
    EXPECT_FALSE(bound(socket));

    signal_one(pid, SIGCONT);
    ASSERT_TRUE(first.waitForFinished(kLaunchTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(wait_listening(second, database_path()));
    EXPECT_TRUE(launch_hands_over()) << "the new instance answers: its window is shown";
    quit(second);
}

// A launch right after Quit ends with a running program, whichever of the two gets there first.
TEST_F(SingleInstanceTest, ALaunchRightAfterQuitEndsWithAWindow) {
    QProcess first;
    start_instance(first);
    const std::string before = listener_of(database_path());
    ASSERT_TRUE(signal_one(static_cast<pid_t>(first.processId()), SIGTERM));
    QProcess second;
    start(second);
    ASSERT_TRUE(first.waitForFinished(kLaunchTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0);
    ASSERT_TRUE(wait_until([&] {
        const std::string now = listener_of(database_path());
        return (!now.empty() && now != before) || second.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(second.state(), QProcess::Running) << "the launch handed over to the quitting one";
    EXPECT_TRUE(launch_hands_over());
    quit(second);
}

// Another user who binds the instance's name (free while it quits) and answers "ok" to all is
// not handed over to: the launch waits for the instance to end, then runs.
TEST_F(SingleInstanceTest, AnotherUsersListenerIsNotHandedOver) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as another user";
    auto holder = std::make_unique<SingleInstance>(default_database());
    ASSERT_EQ(holder->claim(), SingleInstance::Claim::Running);
    const std::string name = listener_of(database_path());
    ASSERT_FALSE(name.empty());
    holder->stop();

    // Answers "ok" to every connection; its exit code is how many it had (at most 100).
    Nobody squatter([&name](int ready, int stop) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t size = abstract_address(name, address);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener, 16) != 0)
            return 101;
        put(ready, "r");
        int served = 0;
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, kLaunchTimeoutMs) <= 0 || fds[1].revents != 0)
                return served;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0) {
                put(client, "ok\n");
                ::close(client);
                served += served < 100 ? 1 : 0;
            }
        }
    });
    ASSERT_TRUE(squatter.wait_ready());

    QProcess launch;
    start(launch);
    ASSERT_TRUE(launch.waitForStarted(kLaunchTimeoutMs));
    EXPECT_FALSE(launch.waitForFinished(3000)) << "it handed over to another user";

    // The instance ends: the launch takes over.
    holder.reset();
    ASSERT_TRUE(wait_listening(launch, database_path()));
    EXPECT_NE(listener_of(database_path()), name);
    EXPECT_GT(squatter.finish(), 0) << "the launch never tried the other user's listener";
    EXPECT_TRUE(launch_hands_over());
    quit(launch);
}

// Another user who connects to the instance's name and asks for the window is dropped without
// an answer, and nothing opens; the user's own launch is still served.
TEST_F(SingleInstanceTest, AnotherUsersLaunchIsNotServed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as another user";
    SingleInstance instance(default_database());
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::Running);
    int reopened = 0;
    QObject::connect(&instance, &SingleInstance::reopen_requested, &instance, [&reopened] {
        ++reopened;
        reopen_main_window();
    });
    const std::string name = listener_of(database_path());

    // 0: answered "ok"; 1: dropped without it; 2: no connection.
    Nobody client([&name](int, int) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t size = abstract_address(name, address);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0)
            return 2;
        if (!put(fd, "reopen\n"))
            return 2;
        pollfd readable{fd, POLLIN, 0};
        char answer[8] = {};
        if (::poll(&readable, 1, kLaunchTimeoutMs) != 1)
            return 3;
        return ::read(fd, answer, sizeof answer) == 3 && std::memcmp(answer, "ok\n", 3) == 0 ? 0
                                                                                             : 1;
    });
    EXPECT_EQ(client.finish(), 1);
    EXPECT_EQ(reopened, 0);
    EXPECT_EQ(main_window(), nullptr);

    EXPECT_TRUE(launch_hands_over());
    EXPECT_EQ(reopened, 1);
}

// Another user's files where launches once looked (in the shared temporary folder, without
// XDG_RUNTIME_DIR): a lock file it holds and a socket it made for this user's file. A launch
// still comes up as the instance at once, and the next one hands over to it.
TEST_F(SingleInstanceTest, AnotherUsersFilesInTheSharedTempFolderDoNotBlockALaunch) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a process as another user";
    open_to_nobody();
    const fs::path shared = dir_.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(database_path()) << "";
    const std::string hash =
        QCryptographicHash::hash(QByteArray::fromStdString(fs::canonical(database_path()).string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16)
            .toStdString();
    const std::string socket = (shared / (std::string(kAppId) + "-" + std::to_string(::geteuid()) +
                                          "-" + hash + ".socket"))
                                   .string();
    const std::string lock = socket + ".lock";

    Nobody squatter([&socket, &lock](int ready, int stop) {
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (held < 0 || ::flock(held, LOCK_EX) != 0)
            return 101;
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            return 102;
        put(ready, "r");
        char byte;
        return static_cast<int>(::read(stop, &byte, 1));
    });
    ASSERT_TRUE(squatter.wait_ready());

    const Env terminal = {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", shared.string()}};
    QProcess instance;
    start(instance, {}, {}, terminal);
    ASSERT_TRUE(instance.waitForStarted(kLaunchTimeoutMs));
    // It came up at once, rather than after the bounded wait.
    const QDeadlineTimer soon(SingleInstance::kGiveUp);
    ASSERT_TRUE(wait_until([&] {
        return !listener_of(database_path()).empty() || soon.hasExpired() ||
               instance.state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(soon.hasExpired()) << "it waited for the other user's lock";
    ASSERT_EQ(instance.state(), QProcess::Running);
    EXPECT_TRUE(launch_hands_over({}, {}, terminal));
    EXPECT_EQ(squatter.finish(), 0);
    quit(instance);
}

}  // namespace
}  // namespace vantrel
