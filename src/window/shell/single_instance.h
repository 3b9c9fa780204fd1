// One running program per user: a launch while Vantrel already runs hands itself over to the
// running process, which opens its main window again, and then ends.
//
// The running process listens on a local socket named after the application id and the user:
// `$XDG_RUNTIME_DIR/<app id>.socket` (a per-user folder the desktop makes private), else
// `<temp>/<app id>-<uid>.socket`. A later launch connects, sends "reopen", waits for the answer
// "ok" and exits. Deciding who runs happens under a lock file beside the socket, so two launches
// at the same moment cannot both start listening, and a socket file left by a crashed process is
// replaced. Main thread only.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vantrel {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `socket_path` is where the running process listens (default_socket_path() in the program).
    explicit SingleInstance(QString socket_path, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        Running,    // this process is the running one (now listening, or alone if it cannot)
        HandedOver  // another process runs and was asked to open its main window
    };

    // Decides whether this process runs or hands over. Blocks for at most a few seconds, only
    // while talking to another process. Call once.
    Claim claim();

    // Whether this process listens for later launches (false when the socket could not be made:
    // the program then runs alone, without being found).
    bool listening() const;

Q_SIGNALS:
    // A later launch asked for the main window.
    void reopen_requested();

private:
    bool hand_over();
    void serve_connection();

    QString socket_path_;
    QLocalServer* server_ = nullptr;
};

// The socket of this user's running Vantrel (see above).
QString default_socket_path();

}  // namespace vantrel
