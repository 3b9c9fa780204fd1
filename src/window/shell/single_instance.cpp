#include "window/shell/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr int kLockWaitMs = 3000;
constexpr int kConnectWaitMs = 2000;
constexpr int kAnswerWaitMs = 5000;
constexpr qint64 kMaxRequest = 64;

const QByteArray kReopen = QByteArrayLiteral("reopen\n");
const QByteArray kOk = QByteArrayLiteral("ok\n");

// A socket file that another user made cannot be ours: never hand over to it.
bool owned_by_someone_else(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.ownerId() != static_cast<uint>(geteuid());
}

}  // namespace

QString default_socket_path() {
    const QString id = QString::fromUtf8(kAppId);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return runtime + QLatin1Char('/') + id + QStringLiteral(".socket");
    }
    return QDir::tempPath() + QLatin1Char('/') + id + QLatin1Char('-') +
           QString::number(geteuid()) + QStringLiteral(".socket");
}

SingleInstance::SingleInstance(QString socket_path, QObject* parent)
    : QObject(parent), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const {
    return server_ != nullptr && server_->isListening();
}

SingleInstance::Claim SingleInstance::claim() {
    // Held until this process either listens or has handed over; a lock left by a process that
    // died is taken over by QLockFile. Without the lock (it cannot be made) go on regardless:
    // the worst case is two running processes, as without this class.
    QLockFile lock(socket_path_ + QStringLiteral(".lock"));
    lock.tryLock(kLockWaitMs);

    if (owned_by_someone_else(socket_path_)) {
        return Claim::Running;
    }
    if (hand_over()) {
        return Claim::HandedOver;
    }
    // Nobody answers: a socket file still there was left by a process that ended.
    QLocalServer::removeServer(socket_path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path_)) {
        delete server_;
        server_ = nullptr;
        return Claim::Running;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serve_connection);
    return Claim::Running;
}

bool SingleInstance::hand_over() {
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(kConnectWaitMs)) {
        return false;
    }
    socket.write(kReopen);
    socket.waitForBytesWritten(kConnectWaitMs);
    // The answer comes once the running process has opened its window. A process that is
    // connected but never answers still runs: this launch ends either way.
    while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerWaitMs)) {
    }
    return true;
}

void SingleInstance::serve_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest) {
                    socket->abort();
                }
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequest);
            if (request == kReopen) {
                Q_EMIT reopen_requested();
                socket->write(kOk);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace vantrel
