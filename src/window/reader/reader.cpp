// The Reader's state and start: where the database is, opening it (or an in-memory one), the
// stored list settings, the first reload and refresh; the notice and the database check.
#include "window/reader/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <QtGlobal>

#include "audio/audio.h"
#include "window/look/app_preferences.h"
#include "window/look/appearance.h"
#include "window/look/theme.h"
#include "window/reader/open_address.h"

namespace vantrel {

#ifndef VANTREL_APP_ID
#error "VANTREL_APP_ID names the application's data folder"
#endif
const char* const kAppId = VANTREL_APP_ID;

namespace fs = std::filesystem;

namespace {

constexpr int kRefreshEveryMs = 1'800'000;

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share;
// none without a home folder.
std::optional<fs::path> user_data_folder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute())
        return fs::path(data);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share";
    return std::nullopt;
}

// Makes sure that `folder`, inside a temporary folder every user can write to, is ours alone:
// created with mode 0700 when missing; an existing one must be a real folder (not a symbolic
// link), belong to this user and not be writable by others, or another user could have put it
// there to read or replace the database. Gives the reason when it is not.
std::optional<std::string> claim_private_folder(const fs::path& folder) {
    const std::string name = folder.string();
    if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string(std::strerror(errno));

    struct stat status {};

    if (::lstat(name.c_str(), &status) != 0)
        return std::string(std::strerror(errno));
    if (S_ISLNK(status.st_mode))
        return name + " is a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return name + " is not a folder";
    if (status.st_uid != ::geteuid())
        return name + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return name + " can be written by other users";
    return std::nullopt;
}

std::string couldnt_open(const std::string& path, const std::string& error) {
    return "Couldn't open " + path + ": " + error + ". Nothing will be saved.";
}

// The file opened, but the texts that an update of an older file derives from its articles (the
// searched text, the thumbnails) were not all made; what was made stays, and the rest is tried
// again at the next start. What it means comes first: the notice is shortened to its width.
std::string couldnt_refill(const std::string& error) {
    return "Some older articles aren't ready for search yet; the next start tries again. "
           "Database error: " +
           error;
}

}  // namespace

DatabaseLocation database_location() {
    if (const char* set = std::getenv("VANTREL_DB")) {
        DatabaseLocation location{set, std::nullopt, std::nullopt};
        // SQLite opens an empty name as a private temporary database, deleted on close.
        if (location.path.empty()) {
            location.notice = Notice::error(
                "VANTREL_DB is empty, so a temporary database is used. Nothing will be saved.");
        }
        return location;
    }
    if (const auto data = user_data_folder())
        return {(*data / kAppId / "feeds.sqlite").string(), std::nullopt, std::nullopt};
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    const fs::path folder = temporary / kAppId;
    return {(folder / "feeds.sqlite").string(), claim_private_folder(folder), std::nullopt};
}

struct Reader::Opened {
    Db db;
    std::optional<Notice> notice;
};

namespace {

// The database of the location, or an in-memory one with the notice that nothing is saved.
Db open_store(std::optional<Notice>& notice) {
    DatabaseLocation location = database_location();
    Result<Db> opened =
        location.error ? Result<Db>(fail(*location.error)) : Db::open(location.path);
    if (opened) {
        notice = std::move(location.notice);
        // ":memory:", or a "file:" URI for a database in memory or a temporary one: SQLite
        // gives such a database no file name, and deletes it on close.
        if (!notice && opened->file().empty()) {
            notice = Notice::error("VANTREL_DB is " + location.path +
                                   ", so a temporary database is used. Nothing will be saved.");
        }
        if (!notice && opened->refill_failure())
            notice = Notice::error(couldnt_refill(opened->refill_failure()->message));
        return std::move(*opened);
    }
    notice = Notice::error(couldnt_open(location.path, opened.error().message));
    auto memory = Db::open_in_memory();
    if (!memory)
        qFatal("Couldn't open an in-memory SQLite database: %s", memory.error().message.c_str());
    return std::move(*memory);
}

}  // namespace

Reader::Reader(QObject* parent)
    : Reader(
          [] {
              std::optional<Notice> message;
              Db opened = open_store(message);
              return Opened{std::move(opened), std::move(message)};
          }(),
          parent) {}

Reader::Reader(Opened opened, QObject* parent)
    : QObject(parent),
      db(std::move(opened.db)),
      focus_group(new FocusGroup(this)),
      root_focus(nullptr),
      feeds_focus(nullptr),
      items_focus(nullptr),
      edit_focus(new FocusHandle(focus_group, this)),
      search(InputState::make(input_kind::Search{}, "")),
      search_focus(nullptr),
      notice(std::move(opened.notice)) {
    // The write-ahead log is copied back into the file on a worker thread after refresh results;
    // a commit does it itself only past about 64 MB of log, should those checkpoints fall behind.
    if (!db.file().empty())
        check(db.set_checkpoint_pages(16'384));
    // Results held back while the log is copied for rewinding go on once it has been.
    wal_checkpoint_.on_released([this] { apply_next_turn(); });

    // The stored preferences become the application's, then every later replacement is stored.
    // Observers run queued: after the code that replaced the value has returned.
    prefs = Preferences::load(db);
    AppPreferences::instance().replace(prefs);
    theme::apply(prefs.appearance, AppearanceSource::instance().current());
    // The three observers: the window's appearance, the preferences, the player.
    subscriptions.push_back(connect(&AppearanceSource::instance(), &AppearanceSource::changed, this,
                                    &Reader::appearance_changed, Qt::QueuedConnection));
    subscriptions.push_back(connect(&AppPreferences::instance(), &AppPreferences::replaced, this,
                                    &Reader::preferences_replaced, Qt::QueuedConnection));
    audio::Player* player = audio::player();
    if (player) {
        subscriptions.push_back(connect(player, &audio::Player::changed, this,
                                        qOverload<>(&Reader::sync_playback), Qt::QueuedConnection));
    }

    // An address the system could not open (no browser could be started) is said in the notice.
    connect(&OpenFailures::instance(), &OpenFailures::failed, this, &Reader::open_failed);

    // The edit field's blur. A text field bound to the handle reports its own blurs, naming the
    // field it showed (views connect it to input_blurred); without one the handle's blur speaks
    // for the field the Reader last focused.
    subscriptions.push_back(connect(edit_focus, &FocusHandle::blurred, this, [this] {
        if (!edit_focus->widget())
            input_blurred(edit_generation_);
    }));

    // Every subscription is refreshed every half hour, the first time half an hour from now
    // (opening refreshes everything below).
    refresh_timer = new QTimer(this);
    refresh_timer->setInterval(kRefreshEveryMs);
    connect(refresh_timer, &QTimer::timeout, this, [this] { refresh(all_feed_ids()); });
    refresh_timer->start();
    start_player_poll();

    root_focus = new FocusHandle(focus_group, this);
    feeds_focus = new FocusHandle(focus_group, this);
    items_focus = new FocusHandle(focus_group, this);
    search_focus = new FocusHandle(focus_group, this);
    rows = {SidebarRow::today(), SidebarRow::all()};
    if (player)
        now_playing = player->now();

    // The stored list settings; anything unexpected, or a failed read, keeps the default.
    if (const auto stored = check(db.setting("view")); stored && *stored) {
        if (**stored == "titles")
            view = ListView::Titles;
        else if (**stored == "magazine")
            view = ListView::Magazine;
    }
    if (const auto stored = check(db.setting("unread_only")); stored && *stored)
        unread_only = **stored == "1";

    reload();
    refresh(all_feed_ids());
    start_updates();
    // An import a closed window left unfinished goes on here.
    resume_import();
}

Reader::~Reader() {
    // No pool of the Reader waits on the network as it goes.
    downloads_.cancel();
    update_jobs_.cancel();
    // Nor is an import under way lost with the window: the application carries it on, and
    // without holding up the closing, which a busy database would.
    carry_import();
}

bool Reader::check(Result<void> result) {
    if (result)
        return true;
    database_error(result.error());
    return false;
}

void Reader::database_error(const Error& error) {
    notice = Notice::error("Database error: " + error.message);
}

void Reader::show_notice(Notice shown) {
    notice = std::move(shown);
    Q_EMIT changed();
}

void Reader::close_notice() {
    notice.reset();
    Q_EMIT changed();
}

void Reader::dismiss() {
    if (menu)
        menu.reset();
    else if (notice && !importing)
        notice.reset();
    else
        multi.clear();
    Q_EMIT changed();
}

void Reader::preferences_replaced() {
    const Preferences previous = std::exchange(prefs, AppPreferences::instance().value());
    check(Preferences::save(prefs, previous, db));
    theme::apply(prefs.appearance, AppearanceSource::instance().current());
    theme::redraw_all_windows();
    Q_EMIT changed();
}

void Reader::appearance_changed() {
    theme::apply(prefs.appearance, AppearanceSource::instance().current());
    theme::redraw_all_windows();
    Q_EMIT changed();
}

void Reader::open_failed(const QString& address) {
    const bool mail = address.startsWith(QStringLiteral("mailto:"));
    notice = Notice::error("Couldn't open " + address.toStdString() +
                           (mail ? " in the mail program" : " in the browser"));
    Q_EMIT changed();
}

std::vector<std::int64_t> Reader::all_feed_ids() const {
    std::vector<std::int64_t> ids;
    ids.reserve(feeds.size());
    for (const Feed& feed : feeds)
        ids.push_back(feed.id);
    return ids;
}

}  // namespace vantrel
