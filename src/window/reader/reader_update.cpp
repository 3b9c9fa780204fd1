// The self-update's side of the Reader: the update state, the daily check, the banner's
// commands and the relaunch into the installed update. The network and file work is
// app_update's and runs on the Reader's UpdateJobs, which stop it when the Reader goes; results
// come back on the main thread through run_in_background (background.h), so they are dropped
// when the main window has gone.
#include "window/reader/reader_update.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include "settings/preferences.h"
#include "vantrel/app_update/app_update.h"
#include "vantrel/app_update/build_settings.h"
#include "vantrel/base/product.h"
#include "vantrel/base/utf8.h"
#include "window/look/app_preferences.h"
#include "window/reader/background.h"
#include "window/reader/reader.h"

namespace vantrel {
namespace {

constexpr int kFirstCheckMs = 10'000;
constexpr int kCheckEveryMs = 86'400'000;
// A check and an install: a check may start while an install that was set aside still ends.
constexpr int kUpdateThreads = 2;

// The running program's path, read when the program starts: once an update has replaced the
// folder, /proc/self/exe names the old, removed file.
const std::optional<std::string> kExecutableAtStart = []() -> std::optional<std::string> {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return path.string();
}();

using CheckResult = Result<std::optional<app_update::Available>>;

}  // namespace

UpdateJobs::UpdateJobs() : pool_(make_pool(kUpdateThreads)) {}

UpdateJobs::~UpdateJobs() {
    // Before the pool waits for its jobs: transfers under way end at once, and jobs still
    // waiting for a thread fail without opening a connection.
    cancel_->cancel();
}

namespace update {

const std::optional<std::string>& endpoint_override() {
    static const std::optional<std::string> value = []() -> std::optional<std::string> {
        const char* text = std::getenv("VANTREL_UPDATE_URL");
        if (!text || !*text || !utf8::is_valid(text))
            return std::nullopt;
        return std::string(text);
    }();
    return value;
}

const std::optional<std::string>& executable_path() {
    return kExecutableAtStart;
}

QStringList relaunch_arguments(qint64 pid, const std::string& executable) {
    return {QStringLiteral("-c"),
            QStringLiteral("while kill -0 $0 2> /dev/null; do sleep 0.1; done; exec \"$1\""),
            QString::number(pid), QString::fromStdString(executable)};
}

void relaunch() {
    const auto& executable = executable_path();
    if (endpoint_override() && executable &&
        QProcess::startDetached(
            QStringLiteral("/bin/bash"),
            relaunch_arguments(QCoreApplication::applicationPid(), *executable))) {
        QCoreApplication::quit();
        return;
    }
    restart();
}

void restart() {
    // Qt has no restart of its own: the program starts again once this process has ended, by
    // the path it was started with.
    const auto& executable = executable_path();
    QString program =
        executable ? QString::fromStdString(*executable) : QCoreApplication::applicationFilePath();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [program] {
        QProcess::startDetached(
            QStringLiteral("/bin/bash"),
            relaunch_arguments(QCoreApplication::applicationPid(), program.toStdString()));
    });
    QCoreApplication::quit();
}

}  // namespace update

void Reader::start_updates() {
    update_bundle = app_update::running_bundle();
    update_key = std::string(utf8::trim(app_update::built_in_public_key()));
    update_endpoint =
        update::endpoint_override().value_or(std::string(app_update::built_in_manifest_url()));
    relaunch = update::relaunch;

    update_timer = new QTimer(this);
    update_timer->setInterval(kFirstCheckMs);
    connect(update_timer, &QTimer::timeout, this, [this] {
        update_timer->setInterval(kCheckEveryMs);
        if (AppPreferences::instance().value().check_updates)
            check_for_updates(false);
    });
    update_timer->start();
}

void Reader::check_for_updates(bool manual) {
    if (update.kind != UpdateState::Kind::Idle)
        return;
    std::optional<std::string> refusal;
    if (!update_bundle)
        refusal = "Only an installed copy of Vantrel can update itself.";
    else if (update_key.empty())
        refusal = "This build of Vantrel can't update itself.";
    if (refusal) {
        if (manual) {
            notice = Notice::info(*refusal);
            Q_EMIT changed();
        }
        return;
    }

    update = UpdateState{UpdateState::Kind::Checking, nullptr, {}};
    Q_EMIT changed();
    update_jobs_.run<std::optional<app_update::Available>>(
        this,
        [endpoint = update_endpoint, key = update_key,
         current = std::string(kProductVersion)](app_update::Cancel& cancel) {
            return app_update::check(endpoint, key, current, &cancel);
        },
        [this, manual](CheckResult result) {
            update = UpdateState{};
            if (!result) {
                if (manual)
                    notice = Notice::error("Couldn't check for updates: " + result.error().message);
            } else if (!*result) {
                if (manual)
                    notice = Notice::info("Vantrel " + std::string(kProductVersion) +
                                          " is the latest version.");
            } else {
                update =
                    UpdateState{UpdateState::Kind::Available,
                                std::make_shared<const app_update::Available>(std::move(**result)),
                                {}};
            }
            Q_EMIT changed();
        });
}

void Reader::install_update() {
    if (update.kind != UpdateState::Kind::Available || !update.available || !update_bundle)
        return;
    std::shared_ptr<const app_update::Available> available = update.available;
    update = UpdateState{UpdateState::Kind::Installing, nullptr, available->version};
    Q_EMIT changed();
    update_jobs_.run<void>(
        this,
        [available, bundle = *update_bundle](app_update::Cancel& cancel) {
            app_update::InstallOptions options;
            options.cancel = &cancel;
            return available->install_to(bundle, options);
        },
        [this](Result<void> result) {
            if (!result) {
                update = UpdateState{};
                notice = Notice::error(result.error().message);
                Q_EMIT changed();
                return;
            }
            if (relaunch)
                relaunch();
        });
}

void Reader::dismiss_update() {
    update = UpdateState{};
    Q_EMIT changed();
}

}  // namespace vantrel
