#include "window/shell/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include "vantrel/base/result.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

namespace fs = std::filesystem;

constexpr int kConnectWaitMs = 2000;
constexpr int kRetryMs = 100;         // between two tries of a waiting launch
constexpr int kLockRetryMs = 1000;    // of a launch that gave up waiting
constexpr int kRequestWaitMs = 5000;  // a peer that sends no request in this time is dropped
constexpr int kMaxClients = 16;       // connections served at once; more are refused
constexpr qint64 kMaxLine = 64;       // longest request or answer, and longest socket name
constexpr int kListenTries = 3;       // fresh names tried when one is taken
constexpr int kReopenTries = 100;     // lock files removed under a launch in a row

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kOk = QByteArrayLiteral("ok\n");

std::string error_text(int error) {
    return std::strerror(error);
}

// Whether the peer of a connected socket runs as this process's user.
bool peer_is_us(qintptr socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

// The folder `path` as this user's private one: made with mode 0700 when missing (its parent
// too, so <home>/.cache), opened without following a symlink, and checked once open: a folder
// of this user's that no one else can write. The descriptor, or why not.
Result<int> claim_folder(const std::string& path) {
    const std::string parent = fs::path(path).parent_path().string();
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(parent + ": " + error_text(errno));
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(path + ": " + error_text(errno));
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat named {};

        if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
            return fail(path + " is a symbolic link");
        return fail(path + ": " + error_text(errno));
    }

    struct stat status {};

    std::optional<std::string> wrong;
    if (::fstat(fd, &status) != 0)
        wrong = path + ": " + error_text(errno);
    else if (status.st_uid != ::geteuid())
        wrong = path + " belongs to another user";
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        wrong = path + " can be written by other users";
    if (wrong) {
        ::close(fd);
        return fail(*wrong);
    }
    return fd;
}

// The first of `folders` that is this user's private one (claim_folder), or why the last is not.
Result<int> claim_first(const std::vector<std::string>& folders) {
    Result<int> claimed = fail("no folder for the lock");
    for (const std::string& folder : folders) {
        claimed = claim_folder(folder);
        if (claimed)
            break;
    }
    return claimed;
}

// The name of the lock file of the database file: its device and inode. The file is made first
// when it is missing, as opening it makes it (folders with the usual modes, the file 0644 under
// the umask). Nothing when the file cannot be had as a regular file: SQLite cannot open it
// either, and the program runs on a private database.
std::optional<std::string> lock_name_for(const DatabaseFile& file) {
    if (file.folders) {
        std::error_code ignored;
        fs::create_directories(fs::path(file.path).parent_path(), ignored);
    }
    int fd = ::open(file.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | (file.create ? O_CREAT : 0),
                    0644);
    if (fd < 0)
        fd = ::open(file.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat status {};

    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // Nothing else of this process has the file open yet, so no SQLite lock goes with this close.
    ::close(fd);
    if (!regular)
        return std::nullopt;
    return std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino) + ".lock";
}

// Whether `fd` is the file that `name` in the folder names now (it was not removed and replaced).
bool still_named(int folder_fd, const std::string& name, int fd) {
    struct stat open {};

    struct stat named {};

    return ::fstat(fd, &open) == 0 &&
           ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One part of a URI (the path, a query key or value) from `at` until a character of `stop`,
// percent-decoded as SQLite does: "%HH" is the byte; "%00" drops the rest of the part; a "%"
// without two hex digits stays. `at` ends on the stopping character.
std::string uri_part(std::string_view uri, std::size_t& at, std::string_view stop) {
    std::string part;
    bool cut = false;
    while (at < uri.size() && stop.find(uri[at]) == std::string_view::npos) {
        char c = uri[at++];
        if (c == '%' && at + 2 <= uri.size() && hex_digit(uri[at]) >= 0 &&
            hex_digit(uri[at + 1]) >= 0) {
            c = static_cast<char>(hex_digit(uri[at]) * 16 + hex_digit(uri[at + 1]));
            at += 2;
            if (c == '\0')
                cut = true;
        }
        if (!cut)
            part += c;
    }
    return part;
}

}  // namespace

std::optional<DatabaseFile> database_file(std::string_view name) {
    // SQLite opens these as private databases: no two launches share one.
    if (name.empty() || name == ":memory:")
        return std::nullopt;
    if (!name.starts_with("file:"))
        return DatabaseFile{std::string(name), true, true};
    // RFC 8089 as SQLite reads it: "file:" [ "//" authority ] path [ "?" query ] [ "#" fragment ];
    // the authority must be empty or "localhost".
    std::size_t at = 5;
    if (name.substr(at, 2) == "//") {
        const std::size_t end = std::min(name.find('/', at + 2), name.size());
        const std::string_view authority = name.substr(at + 2, end - at - 2);
        if (!authority.empty() && authority != "localhost")
            return std::nullopt;
        at = end;
    }
    DatabaseFile file{uri_part(name, at, "?#"), true, false};
    // The query: key=value pairs joined by "&". mode=ro and mode=rw open only a file that
    // exists; mode=memory (or the memdb VFS) is a private database; another mode is refused.
    while (at < name.size() && name[at] != '#') {
        ++at;
        const std::string key = uri_part(name, at, "=&#");
        std::string value;
        if (at < name.size() && name[at] == '=') {
            ++at;
            value = uri_part(name, at, "&#");
        }
        if (key == "mode") {
            if (value == "memory")
                return std::nullopt;
            if (value == "ro" || value == "rw")
                file.create = false;
            else if (value != "rwc")
                return std::nullopt;
        } else if (key == "vfs" && value == "memdb") {
            return std::nullopt;
        }
    }
    if (file.path.empty() || file.path == ":memory:")
        return std::nullopt;
    return file;
}

std::vector<std::string> private_folders() {
    const uid_t uid = ::geteuid();
    std::vector<std::string> folders;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        folders.push_back((fs::path(found->pw_dir) / ".cache" / kAppId).string());
    folders.push_back("/tmp/" + std::string(kAppId) + "-" + std::to_string(uid));
    return folders;
}

QString lock_path_for(const QString& database, const std::vector<std::string>& folders) {
    const auto file = database_file(QFile::encodeName(database).toStdString());
    if (!file)
        return {};
    const auto name = lock_name_for(*file);
    if (!name)
        return {};
    for (const std::string& path : folders) {
        if (const Result<int> folder = claim_folder(path)) {
            ::close(*folder);
            return QFile::decodeName((fs::path(path) / *name).c_str());
        }
    }
    return {};
}

QString default_database() {
    const DatabaseLocation location = database_location();
    if (location.error)
        return {};
    return QFile::decodeName(location.path.c_str());
}

SingleInstance::SingleInstance(QString database, std::chrono::milliseconds give_up,
                               std::vector<std::string> folders, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      give_up_(give_up),
      folders_(std::move(folders)) {}

SingleInstance::~SingleInstance() {
    // The socket closes before the lock is let go; the lock file goes while it is still held,
    // unless it was replaced meanwhile (then it is another process's).
    delete server_;
    server_ = nullptr;
    if (lock_fd_ >= 0) {
        if (still_named(folder_fd_, lock_name_, lock_fd_))
            ::unlinkat(folder_fd_, lock_name_.c_str(), 0);
        ::close(lock_fd_);
    }
    if (folder_fd_ >= 0)
        ::close(folder_fd_);
}

bool SingleInstance::listening() const {
    return server_ != nullptr && server_->isListening();
}

QString SingleInstance::problem() const {
    return problem_;
}

SingleInstance::Claim SingleInstance::claim() {
    const auto file = database_file(QFile::encodeName(database_).toStdString());
    if (!file)
        return Claim::Running;
    const auto name = lock_name_for(*file);
    if (!name)
        return Claim::Running;
    lock_name_ = *name;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Quitting begins with the application's Quit event (every way of quitting sends it, on
        // the main thread, before the event loop ends); the end of the loop is the last word.
        app->installEventFilter(this);
        connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::stop);
    }
    Result<int> folder = claim_first(folders_);
    if (!folder) {
        problem_ = QString::fromStdString(
            "Starting Vantrel again will open a second window on this file (" +
            folder.error().message + ").");
        return Claim::Running;
    }
    folder_fd_ = *folder;

    const QDeadlineTimer give_up(give_up_);
    for (;;) {
        std::string listener;
        const Lock lock = try_lock(listener);
        if (lock == Lock::Held) {
            listen();
            return Claim::Running;
        }
        if (lock == Lock::Failed)
            return Claim::Running;
        // An instance lives: starting (it answers once its window is shown; its name is not
        // written yet), running, or quitting (it listens no more and is waited for).
        if (!listener.empty() && hand_over(listener, give_up))
            return Claim::HandedOver;
        if (give_up.hasExpired())
            break;
        QThread::msleep(kRetryMs);
    }
    // It neither answered nor ended: a window regardless, on the same file (the store copes with
    // two connections); this process becomes the one found once the other has ended.
    lock_retry_ = new QTimer(this);
    connect(lock_retry_, &QTimer::timeout, this, [this] {
        std::string ignored;
        const Lock lock = try_lock(ignored);
        if (lock == Lock::Busy)
            return;
        lock_retry_->stop();
        if (lock == Lock::Held)
            listen();
    });
    lock_retry_->start(kLockRetryMs);
    return Claim::Running;
}

SingleInstance::Lock SingleInstance::try_lock(std::string& name) {
    for (int tries = 0; tries < kReopenTries; ++tries) {
        const int fd = ::openat(folder_fd_, lock_name_.c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);

        struct stat status {};

        if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() ||
            !S_ISREG(status.st_mode)) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            problem_ = QString::fromStdString(
                "Starting Vantrel again will open a second window on this file (the lock " +
                lock_name_ + ": " + (fd < 0 ? error_text(error) : "not this user's file") + ").");
            return Lock::Failed;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) {
            // The holder before removed the file after this process opened it: open it anew.
            if (!still_named(folder_fd_, lock_name_, fd)) {
                ::close(fd);
                continue;
            }
            // A name left by a process that has ended is no one's.
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return Lock::Busy;
            }
            lock_fd_ = fd;
            return Lock::Held;
        }
        // The holder's name, once written whole (with its line end).
        char line[kMaxLine + 1];
        const ssize_t read = ::pread(fd, line, sizeof line, 0);
        ::close(fd);
        if (read > 1 && read <= kMaxLine && line[read - 1] == '\n')
            name.assign(line, static_cast<std::size_t>(read - 1));
        return Lock::Busy;
    }
    return Lock::Busy;
}

bool SingleInstance::hand_over(const std::string& name, const QDeadlineTimer& deadline) const {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(QString::fromStdString(name));
    if (!socket.waitForConnected(kConnectWaitMs))
        return false;
    // Anyone can bind a name that is free: only a listener of this user is the instance.
    if (!peer_is_us(socket.socketDescriptor()))
        return false;
    socket.write(kReopen);
    socket.waitForBytesWritten(kConnectWaitMs);
    // The answer comes once the running process has shown its window. One that drops the
    // request is quitting; one that never answers is waited for until the deadline.
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxLine || deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    return socket.readLine(kMaxLine + 1) == kOk;
}

void SingleInstance::listen() {
    if (stopped_)
        return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    // A name nobody can guess, so nobody can take it first; a taken one is replaced.
    QString name;
    for (int tries = 0; tries < kListenTries && !server_->isListening(); ++tries) {
        const quint64 high = QRandomGenerator::system()->generate64();
        const quint64 low = QRandomGenerator::system()->generate64();
        name = QString::fromUtf8(kAppId) + QLatin1Char('-') +
               QString::number(high, 16).rightJustified(16, QLatin1Char('0')) +
               QString::number(low, 16).rightJustified(16, QLatin1Char('0'));
        server_->listen(name);
    }
    if (!server_->isListening()) {
        release(QStringLiteral("no socket: ") + server_->errorString());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serve_connection);
    // Launches find the socket from now on.
    const QByteArray line = name.toUtf8() + '\n';
    if (::pwrite(lock_fd_, line.constData(), static_cast<std::size_t>(line.size()), 0) !=
        line.size()) {
        release(QStringLiteral("the lock: ") + QString::fromStdString(error_text(errno)));
    }
}

void SingleInstance::release(const QString& reason) {
    delete server_;
    server_ = nullptr;
    ::close(lock_fd_);
    lock_fd_ = -1;
    problem_ = QStringLiteral("Starting Vantrel again will open a second window on this file (") +
               reason + QStringLiteral(").");
}

void SingleInstance::stop() {
    stopped_ = true;
    if (lock_retry_ != nullptr)
        lock_retry_->stop();
    if (server_ == nullptr)
        return;
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
    // A launch from now on finds nobody listening on the name.
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
}

bool SingleInstance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
        stop();
    return false;
}

void SingleInstance::serve_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Another user may connect to the name: only this user's launches are served.
        if (server_->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxClients ||
            !peer_is_us(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLine)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kMaxLine + 1);
            if (request == kReopen && !stopped_) {
                // The handlers open the window (or bring it to the front) before the answer.
                Q_EMIT reopen_requested();
                if (!stopped_) {
                    socket->write(kOk);
                    socket->flush();
                }
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace vantrel
