#include "window/reader/open_address.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
// glibc 2.36's header declares pidfd_open without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "vantrel/url/url.h"

extern char** environ;

namespace vantrel {

namespace {

AddressOpener& current_opener() {
    static AddressOpener opener;
    return opener;
}

// One started xdg-open, watched until it ends: a non-zero exit or a signal is told to
// OpenFailures. It is reaped here (waitpid on its pid only), so it leaves no zombie; it is never
// killed, since in its generic mode xdg-open lasts as long as the browser it ran. Owned by
// OpenFailures: when the application goes first, the descriptor is closed and the child left
// to run.
class Launch : public QObject {
public:
    Launch(pid_t pid, QString address, QObject* parent)
        : QObject(parent), pid_(pid), address_(std::move(address)) {
        // The pidfd turns readable when the child ends. Without one (a kernel before 5.3, or
        // out of descriptors) the child is looked at every so often instead.
        pidfd_ = ::pidfd_open(pid_, 0);
        if (pidfd_ >= 0) {
            notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &Launch::check);
        } else {
            poll_ = new QTimer(this);
            poll_->setInterval(kPollMs);
            connect(poll_, &QTimer::timeout, this, &Launch::check);
            poll_->start();
        }
    }

    ~Launch() override {
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }

    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

private:
    static constexpr int kPollMs = 500;

    void check() {
        int status = 0;
        pid_t reaped = 0;
        do {
            reaped = ::waitpid(pid_, &status, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == 0)
            return;  // still running
        // An ended child's pidfd stays readable: no more wakes until this goes.
        if (notifier_)
            notifier_->setEnabled(false);
        if (poll_)
            poll_->stop();
        // Reaped by someone else (reaped < 0): how it ended is unknown, so nothing is said.
        if (reaped == pid_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            Q_EMIT OpenFailures::instance().failed(address_);
        deleteLater();
    }

    pid_t pid_;
    int pidfd_ = -1;
    QString address_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
};

struct SpawnActions {
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }

    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }

    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t actions;
};

struct SpawnAttributes {
    SpawnAttributes() { ::posix_spawnattr_init(&attributes); }

    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }

    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t attributes;
};

// Starts `program` (an xdg-open) on the address, given as its one argument, never through a
// shell; false when it could not be started. Its end is watched without blocking.
bool start_opener(const QString& program, const std::string& href) {
    SpawnActions file;
    // Not the window's standard input; none of its other descriptors either.
    if (::posix_spawn_file_actions_addopen(&file.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
        return false;
    if (::posix_spawn_file_actions_addclosefrom_np(&file.actions, STDERR_FILENO + 1))
        return false;
    // Signals start blocked by no one and at their defaults (a SIGPIPE this process ignores
    // would otherwise stay ignored in the browser).
    SpawnAttributes spawn;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (::posix_spawnattr_setsigmask(&spawn.attributes, &none) != 0 ||
        ::posix_spawnattr_setsigdefault(&spawn.attributes, &defaults) != 0 ||
        ::posix_spawnattr_setflags(&spawn.attributes,
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
        return false;

    std::string path = QFile::encodeName(program).toStdString();
    std::string argument = href;
    char* argv[] = {path.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // glibc reports a program that could not be executed here, not as an exit status.
    if (::posix_spawn(&pid, path.c_str(), &file.actions, &spawn.attributes, argv, environ) != 0)
        return false;
    new Launch(pid, QString::fromStdString(href), &OpenFailures::instance());
    return true;
}

// Hands the address to xdg-open when it is on PATH, else to Qt.
bool open_with_system(const QUrl& url, const std::string& href) {
    const QString xdg_open = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdg_open.isEmpty())
        return QDesktopServices::openUrl(url);
    return start_opener(xdg_open, href);
}

}  // namespace

std::optional<std::string> openable_address(std::string_view address, AddressUse use) {
    // No base: a relative reference is an error here, never resolved against anything.
    auto parsed = url::parse(address);
    if (!parsed)
        return std::nullopt;
    const std::string_view scheme = parsed->scheme();
    const bool web = (scheme == "http" || scheme == "https") && !parsed->host().empty();
    const bool mail = use == AddressUse::ArticleLink && scheme == "mailto";
    if (!web && !mail)
        return std::nullopt;
    return std::move(*parsed).take_href();
}

bool open_address(std::string_view address, AddressUse use) {
    const std::optional<std::string> href = openable_address(address, use);
    if (!href)
        return false;
    // The serialisation is ASCII (hosts in punycode, the rest percent-encoded).
    const QUrl url(QString::fromStdString(*href), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const AddressOpener& opener = current_opener();
    const bool opened = opener ? opener(url) : open_with_system(url, *href);
    if (!opened)
        Q_EMIT OpenFailures::instance().failed(QString::fromStdString(*href));
    return opened;
}

OpenFailures& OpenFailures::instance() {
    static QPointer<OpenFailures> instance;
    if (!instance) {
        Q_ASSERT(QCoreApplication::instance() != nullptr);
        instance = new OpenFailures(QCoreApplication::instance());
    }
    return *instance;
}

AddressOpener set_address_opener(AddressOpener opener) {
    return std::exchange(current_opener(), std::move(opener));
}

}  // namespace vantrel
