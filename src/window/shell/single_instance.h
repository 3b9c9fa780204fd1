// One running program per user and database file: a launch on the file that a running Vantrel
// has open hands itself over to that process, which opens its main window again, and then ends;
// a launch on another file runs a window of its own.
//
// Each database file has a local socket named after the application id, the user and the file
// (its canonical path, so a symlink or a relative path names the same file):
// `$XDG_RUNTIME_DIR/<app id>-<file hash>.socket` (a per-user folder the desktop makes private),
// else `<temp>/<app id>-<uid>-<file hash>.socket`. Beside it, a lock file: the process that holds
// an exclusive flock() on it is the one instance on that file, for as long as it lives (the kernel
// lets go when it ends, even by a kill).
//
// A launch loops: it takes the lock (then it runs, and listens); else it connects, sends "reopen"
// and waits a little for the answer "ok", which comes only once the running process's main window
// is shown (it serves requests from its event loop, which starts after the window opened); else
// it waits a moment and tries again. So a launch during another's start hands over once that one
// answers, and a launch while Vantrel quits (it stops listening the moment quitting begins, but
// holds the lock until it has ended) starts itself once the old process is gone. A process that
// holds the lock but neither answers nor ends (stopped in a debugger) is waited for a bounded time;
// then the launch runs a window regardless, without the lock, and takes the lock (and listens) as
// soon as that process ends. Main thread only.
#pragma once

#include <chrono>

#include <QObject>
#include <QString>

class QDeadlineTimer;
class QLocalServer;
class QTimer;

namespace vantrel {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // How long a launch waits for an instance that holds the lock but neither answers nor ends.
    static constexpr std::chrono::milliseconds kGiveUp{20'000};

    // `socket_path` is where the running process listens (socket_path_for() in the program); an
    // empty one (a private database) means this process always runs alone. `give_up` is kGiveUp
    // but in tests.
    explicit SingleInstance(QString socket_path, std::chrono::milliseconds give_up = kGiveUp,
                            QObject* parent = nullptr);
    // Lets go of the lock.
    ~SingleInstance() override;

    enum class Claim {
        Running,    // this process runs (listening when it holds the lock and could listen)
        HandedOver  // another process on the file answered that it has opened its main window
    };

    // Decides whether this process runs or hands over. Blocks while another process holds the
    // lock: until it answers, ends or the give-up time has passed. Call once.
    Claim claim();

    // Whether this process listens for later launches (false while another process holds the
    // lock, after stop(), or when the socket could not be made: the program then runs alone).
    bool listening() const;

    // Takes no more requests, for good: the socket closes (its file goes) and requests not yet
    // answered are dropped, so their launches wait for this process to end. The lock stays held
    // until then. Called as soon as quitting begins; claim() arranges that for the application.
    void stop();

Q_SIGNALS:
    // A later launch asked for the main window; it is answered when the handlers have run.
    void reopen_requested();

private:
    bool try_lock();
    // Asks the instance listening on the socket for its window; true once it answered "ok".
    bool hand_over(const QDeadlineTimer& deadline) const;
    void listen();
    void serve_connection();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString socket_path_;
    std::chrono::milliseconds give_up_;
    int lock_fd_ = -1;
    bool stopped_ = false;
    QLocalServer* server_ = nullptr;
    QTimer* lock_retry_ = nullptr;  // after giving up: tries the lock until it is free
};

// Where the instance on the database file `database` listens: see above. Empty for a private
// database (an empty name, ":memory:"), which no other launch can open.
QString socket_path_for(const QString& database);

// The socket for the database the main window opens (database_location()).
QString default_socket_path();

}  // namespace vantrel
