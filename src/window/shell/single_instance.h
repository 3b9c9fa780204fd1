// One running program per user and database file: a launch on the file that a running Vantrel
// has open hands itself over to that process, which opens its main window again, and then ends;
// a launch on another file runs a window of its own.
//
// The instance is found by the database file itself, its device and inode, so every name of the
// file finds it: a relative path, "..", a symlink (even one made before its target), a hard link,
// a "file:" URI. A launch first creates the file when it is missing, as opening it would. Each
// file has a lock file `<device>-<inode>.lock` in a folder of the user's own, chosen without the
// environment so that every launch of the user agrees on it, from a desktop or from a terminal
// or a service without a session: `<home>/.cache/<app id>` (the home from the password
// database), else `/tmp/<app id>-<uid>`. It must be a real folder of the user's that no one else
// can write. The process that holds an exclusive flock() on the lock file is the one instance on
// that file, for as long as it lives (the kernel lets go when it ends, even by a kill); it removes
// the file as it ends, while it still holds the lock, and a process that took a lock checks that
// the file it locked is still the one named, so a removed file never has a holder.
//
// The holder listens on a socket in Linux's abstract namespace (no file on disk, no length limit)
// under a fresh random name, and only then writes that name into the lock file, which only the
// user can read; an empty lock file means the holder is starting. Any user can see abstract names
// and bind or connect to them, so each side checks the other's user on the connected socket
// (SO_PEERCRED): a launch hands over only to a listener of its own user, and the instance serves
// only launches of its own user. A holder that cannot listen lets go of the lock at once, so that
// a later launch takes it rather than waiting, and tells why (problem()).
//
// A launch loops: it takes the lock (then it runs, and listens); else it reads the name, connects,
// sends "reopen" and waits a little for the answer "ok", which comes only once the running
// process's main window is shown (it serves requests from its event loop, which starts after the
// window opened); else it waits a moment and tries again. So a launch during another's start
// hands over once that one answers, and a launch while Vantrel quits (it stops listening the
// moment quitting begins, but holds the lock until it has ended) starts itself once the old
// process is gone. A process that holds the lock but neither answers nor ends (stopped in a
// debugger) is waited for a bounded time; then the launch runs a window regardless, without the
// lock, and takes the lock (and listens) as soon as that process ends. Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>

class QDeadlineTimer;
class QLocalServer;
class QTimer;

namespace vantrel {

// The places for a user's lock files, first choice first: `<home>/.cache/<app id>` with the home
// from the password database, then `/tmp/<app id>-<uid>`.
std::vector<std::string> private_folders();

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // How long a launch waits for an instance that holds the lock but neither answers nor ends.
    static constexpr std::chrono::milliseconds kGiveUp{20'000};

    // `database` names the database file as VANTREL_DB does (default_database() in the program);
    // an empty name or a private database means this process always runs alone. `give_up` is
    // kGiveUp and `folders` private_folders() but in tests.
    explicit SingleInstance(QString database, std::chrono::milliseconds give_up = kGiveUp,
                            std::vector<std::string> folders = private_folders(),
                            QObject* parent = nullptr);
    // Removes the lock file and lets go of the lock.
    ~SingleInstance() override;

    enum class Claim {
        Running,    // this process runs (listening when it holds the lock and could listen)
        HandedOver  // another process on the file answered that it has opened its main window
    };

    // Decides whether this process runs or hands over. Blocks while another process holds the
    // lock: until it answers, ends or the give-up time has passed. Call once.
    Claim claim();

    // Whether this process listens for later launches (false while another process holds the
    // lock, after stop(), or when it could not listen: the program then runs alone).
    bool listening() const;

    // Why later launches on the file will not find this process, as a sentence for the notice
    // bar: no private folder for the lock, or no socket. Empty when they will, and for a private
    // database or one that cannot be opened (the main window says so itself).
    QString problem() const;

    // Takes no more requests, for good: the socket closes and requests not yet answered are
    // dropped, so their launches wait for this process to end. The lock stays held until then.
    // Called as soon as quitting begins; claim() arranges that for the application.
    void stop();

Q_SIGNALS:
    // A later launch asked for the main window; it is answered when the handlers have run.
    void reopen_requested();

private:
    enum class Lock { Held, Busy, Failed };
    // One try at the lock. Busy: `name` is the holder's socket (empty while it starts).
    Lock try_lock(std::string& name);
    // Asks the instance listening on `name` for its window; true once it answered "ok".
    bool hand_over(const std::string& name, const QDeadlineTimer& deadline) const;
    void listen();
    // Gives up the lock without a socket: a later launch takes it at once.
    void release(const QString& reason);
    void serve_connection();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString database_;
    std::chrono::milliseconds give_up_;
    std::vector<std::string> folders_;
    QString problem_;
    int folder_fd_ = -1;
    std::string lock_name_;  // in the folder
    int lock_fd_ = -1;       // while held
    bool stopped_ = false;
    QLocalServer* server_ = nullptr;
    QTimer* lock_retry_ = nullptr;  // after giving up: tries the lock until it is free
};

// The file that SQLite opens for a database name, and how: `create` when a missing file is
// made, `folders` when its missing folders are made first (Db::open does for a path).
struct DatabaseFile {
    std::string path;  // absolute, or relative to the working folder
    bool create = true;
    bool folders = true;
    friend bool operator==(const DatabaseFile&, const DatabaseFile&) = default;
};

// The file for `name`: a path, or a "file:" URI read by SQLite's rules (an authority, if any,
// empty or "localhost"; the path percent-decoded, up to the query). Nothing for a private
// database (an empty name, ":memory:", a URI in memory or with an empty path) or for a URI that
// SQLite refuses to open.
std::optional<DatabaseFile> database_file(std::string_view name);

// The lock file of the instance on `database` in the first usable one of `folders`, creating the
// database file as claim() does; empty for a private database, one that cannot be opened, or no
// usable folder.
QString lock_path_for(const QString& database,
                      const std::vector<std::string>& folders = private_folders());

// The database the main window opens (database_location()); empty when none is opened from it.
QString default_database();

}  // namespace vantrel
