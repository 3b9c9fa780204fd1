#include "window/shell/single_instance.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "window/reader/reader.h"

namespace vantrel {

namespace {

namespace fs = std::filesystem;

constexpr int kConnectWaitMs = 2000;
constexpr int kRetryMs = 100;         // between two tries of a waiting launch
constexpr int kLockRetryMs = 1000;    // of a launch that gave up waiting
constexpr int kRequestWaitMs = 5000;  // a peer that sends no request in this time is dropped
constexpr int kMaxClients = 16;       // connections served at once; more are refused
constexpr qint64 kMaxLine = 64;       // longest request or answer
constexpr int kHashDigits = 16;

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kOk = QByteArrayLiteral("ok\n");

// A socket file that another user made cannot be ours: never hand over to it.
bool owned_by_someone_else(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.ownerId() != static_cast<uint>(geteuid());
}

// The file a database name opens, the same for every way of naming it: absolute, with every
// symlink and "." or ".." of the part that exists resolved; the part that does not exist yet
// (the file, or its folders, which opening makes) is taken as written.
QByteArray canonical_file(const QString& database) {
    const fs::path named(QFile::encodeName(database).toStdString());
    std::error_code error;
    fs::path path = fs::absolute(named, error);
    if (error)
        path = named;
    fs::path canonical = fs::weakly_canonical(path, error);
    if (error)
        canonical = path.lexically_normal();
    return QByteArray::fromStdString(canonical.native());
}

}  // namespace

QString socket_path_for(const QString& database) {
    // SQLite opens these as private databases: no two launches share one.
    if (database.isEmpty() || database == QLatin1String(":memory:"))
        return {};
    const QString file = QString::fromLatin1(
        QCryptographicHash::hash(canonical_file(database), QCryptographicHash::Sha256)
            .toHex()
            .left(kHashDigits));
    const QString id = QString::fromUtf8(kAppId);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return runtime + QLatin1Char('/') + id + QLatin1Char('-') + file +
               QStringLiteral(".socket");
    }
    return QDir::tempPath() + QLatin1Char('/') + id + QLatin1Char('-') +
           QString::number(geteuid()) + QLatin1Char('-') + file + QStringLiteral(".socket");
}

QString default_socket_path() {
    return socket_path_for(QFile::decodeName(database_location().path.c_str()));
}

SingleInstance::SingleInstance(QString socket_path, std::chrono::milliseconds give_up,
                               QObject* parent)
    : QObject(parent), socket_path_(std::move(socket_path)), give_up_(give_up) {}

SingleInstance::~SingleInstance() {
    // The socket closes (its file goes) before the lock is let go, so the file never goes
    // from under the next instance.
    delete server_;
    server_ = nullptr;
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

bool SingleInstance::listening() const {
    return server_ != nullptr && server_->isListening();
}

SingleInstance::Claim SingleInstance::claim() {
    if (socket_path_.isEmpty())
        return Claim::Running;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Quitting begins with the application's Quit event (every way of quitting sends it, on
        // the main thread, before the event loop ends); the end of the loop is the last word.
        app->installEventFilter(this);
        connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::stop);
    }
    const QString lock_path = socket_path_ + QStringLiteral(".lock");
    lock_fd_ = ::open(QFile::encodeName(lock_path).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) {
        // No lock to be had (a file of another user's in a shared folder): hand over to an
        // instance of ours that answers, else run alone, unseen by later launches.
        return hand_over(QDeadlineTimer(kConnectWaitMs)) ? Claim::HandedOver : Claim::Running;
    }
    const QDeadlineTimer give_up(give_up_);
    for (;;) {
        if (try_lock()) {
            listen();
            return Claim::Running;
        }
        // An instance lives: starting (it answers once its window is shown), running, or
        // quitting (it listens no more and is waited for).
        if (hand_over(give_up))
            return Claim::HandedOver;
        if (give_up.hasExpired())
            break;
        QThread::msleep(kRetryMs);
    }
    // It neither answered nor ended: a window regardless, on the same file (the store copes with
    // two connections); this process becomes the one found once the other has ended.
    lock_retry_ = new QTimer(this);
    connect(lock_retry_, &QTimer::timeout, this, [this] {
        if (try_lock()) {
            lock_retry_->stop();
            listen();
        }
    });
    lock_retry_->start(kLockRetryMs);
    return Claim::Running;
}

bool SingleInstance::try_lock() {
    while (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool SingleInstance::hand_over(const QDeadlineTimer& deadline) const {
    if (owned_by_someone_else(socket_path_))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(kConnectWaitMs))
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
    if (stopped_ || owned_by_someone_else(socket_path_))
        return;
    // This process holds the lock: a socket file still there was left by a process that ended.
    QLocalServer::removeServer(socket_path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path_)) {
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serve_connection);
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
    // Closing removes the socket file: a launch from now on finds nobody listening.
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
        if (server_->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size() > kMaxClients) {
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
