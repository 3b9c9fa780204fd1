// OPML import and export through the Reader: the summary texts, what is skipped, folders, which
// files are read at all, database failures during the walk, an export read back, and the
// database's own files, which the dialogs and the import and export leave alone.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "commands_testing.h"
#include "store/sqlite.h"
#include "views_testing.h"
#include "window/reader/import_carrier.h"
#include "window/reader/opml_import.h"
#include "window/shell/main_window.h"
#include "window/shell/menus.h"
#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

std::string outline(std::string_view url, std::string_view title = "") {
    return "<outline type=\"rss\" text=\"" + std::string(title) + "\" xmlUrl=\"" +
           std::string(url) + "\"/>";
}

std::string opml_text(const std::string& body) {
    return "<?xml version=\"1.0\"?><opml version=\"2.0\"><head/><body>" + body + "</body></opml>";
}

// Runs SQL on a database file with the sqlite3 program, whose connection is another process's
// (its locks meet the Reader's as a second program's would), and gives what it printed.
std::string sqlite3_program(const std::string& database, const std::string& sql) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"),
                  {QString::fromStdString(database), QString::fromStdString(sql)});
    EXPECT_TRUE(process.waitForFinished(60'000)) << process.errorString().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

class OpmlTest : public CommandsTest {
protected:
    // Imports a file holding the text and waits for the result.
    void import_text(const std::string& text) {
        import_path(dir_.write("import.opml", text).string());
    }

    void import_path(const std::string& path) {
        reader->notice.reset();
        reader->import_opml_file(path);
        ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    }

    // Exports to the path as the file dialog answers with it (a path it would open as a folder
    // included) and waits for the result.
    void export_to(const std::string& path) {
        reader->notice.reset();
        reader->export_opml();
        auto* dialog = window->findChild<QFileDialog*>("export-opml-dialog");
        ASSERT_TRUE(dialog);
        Q_EMIT dialog->fileSelected(QString::fromStdString(path));
        dialog->reject();
        delete dialog;
        ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    }

    std::vector<Feed> stored() {
        auto feeds = reader->db.feeds();
        EXPECT_TRUE(feeds);
        return feeds.value_or(std::vector<Feed>{});
    }

    std::string pending() const { return path() + ".import"; }

    // Runs the event loop until no import of the test's database is carried on after its window
    // closed; false when that takes more than a minute (a checked build on a busy machine files
    // slowly).
    bool carried_to_its_end() {
        return QTest::qWaitFor([&] { return ImportCarrier::find(path()) == nullptr; }, 60'000);
    }

    // A Reader in a new window on the test's database, without waiting for its opening refresh.
    Reader& reopen() {
        window = std::make_unique<QWidget>();
        reader = new Reader(window.get());
        return *reader;
    }
};

// Another connection on a database that holds its write lock from its start until it lets go,
// as another program's `BEGIN IMMEDIATE;` in the sqlite3 shell does.
class WriteLock {
public:
    explicit WriteLock(const std::string& database)
        : connection_(db::Connection::open(database, SQLITE_OPEN_READWRITE)) {
        EXPECT_TRUE(connection_) << connection_.error().message;
        if (connection_)
            held_ = static_cast<bool>(connection_->exec("BEGIN IMMEDIATE"));
        EXPECT_TRUE(held_);
    }

    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    ~WriteLock() { let_go(); }

    void let_go() {
        if (held_) {
            EXPECT_TRUE(connection_->exec("ROLLBACK"));
        }
        held_ = false;
    }

    // The subscriptions stored, as this connection reads them.
    std::int64_t feeds() {
        auto statement = connection_->prepare("SELECT count(*) FROM feeds");
        EXPECT_TRUE(statement && statement->step().value_or(false));
        return statement ? statement->integer(0).value_or(-1) : -1;
    }

private:
    Result<db::Connection> connection_;
    bool held_ = false;
};

// The longest the event loop went without turning over `span`, as a zero timer sees it.
std::chrono::milliseconds longest_stall(std::chrono::milliseconds span) {
    QTimer turn;
    QElapsedTimer since;
    std::chrono::milliseconds longest{0};
    QObject::connect(&turn, &QTimer::timeout, [&] {
        longest = std::max(longest, std::chrono::milliseconds(since.restart()));
    });
    since.start();
    turn.start(0);
    QTest::qWait(static_cast<int>(span.count()));
    turn.stop();
    return std::max(longest, std::chrono::milliseconds(since.elapsed()));
}

// The subscriptions of the database in sidebar order, by address, read through a connection
// of their own once the Reader is gone.
std::vector<std::string> stored_in_order(const std::string& database) {
    auto db = Db::open(database);
    EXPECT_TRUE(db) << db.error().message;
    if (!db)
        return {};
    const auto folders = db->folders();
    const auto feeds = db->feeds();
    EXPECT_TRUE(folders && feeds);
    if (!folders || !feeds)
        return {};
    std::unordered_map<std::int64_t, std::string> urls;
    for (const Feed& feed : *feeds)
        urls[feed.id] = feed.url;
    std::vector<std::string> in_order;
    for (const tree::Entry& entry : tree::build(*folders, *feeds)) {
        if (entry.kind == tree::Kind::Feed)
            in_order.push_back(urls[entry.id]);
        for (const std::int64_t id : entry.feeds)
            in_order.push_back(urls[id]);
    }
    return in_order;
}

TEST_F(OpmlTest, Summaries) {
    add_feed("https://known1.example/");
    add_feed("https://known2.example/");
    open_reader();

    struct Case {
        const char* name;
        std::string body;
        std::string summary;
    };

    const Case cases[] = {
        {"one new, two known",
         outline("https://new1.example/") + outline("https://known1.example/") +
             outline("https://known2.example/"),
         "Imported 1 feed; skipped 2 feeds already subscribed or invalid"},
        {"every one known", outline("https://known1.example/") + outline("https://new1.example/"),
         "Imported 0 feeds; skipped 2 feeds already subscribed or invalid"},
        {"an invalid address", outline("ftp://x.example/") + outline("https://new2.example/"),
         "Imported 1 feed; skipped 1 feed already subscribed or invalid"},
        {"two new", outline("https://new3.example/") + outline("https://new4.example/"),
         "Imported 2 feeds"},
        {"nothing at all", "", "Imported 0 feeds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_text(opml_text(c.body));
        EXPECT_EQ(reader->notice, Notice::info(c.summary));
    }
}

TEST_F(OpmlTest, FoldersAndRefreshes) {
    const auto existing = add_folder("News");
    add_feed(server_.url("/known"));
    const auto n1 = server_.url("/n1");
    const auto n2 = server_.url("/n2");
    const auto top = server_.url("/top");
    const auto fr = server_.url("/fr");
    open_reader();

    import_text(opml_text("<outline text=\"news\">" + outline(n1, "N1") +
                          outline(server_.url("/known")) + outline(n2) + "</outline>" +
                          "<outline text=\"Empty\"></outline>" + "<outline text=\" NEWS \"/>" +
                          "<outline text=\"All known\">" + outline(server_.url("/known")) +
                          "</outline>" + outline(top) + "<outline text=\"Fresh\">" + outline(fr) +
                          "</outline>"));
    EXPECT_EQ(reader->notice, Notice::info("Imported 4 feeds; skipped 2 feeds already "
                                           "subscribed or invalid"));

    // A folder named in another case is the same folder; a folder whose subscriptions are all
    // known is not made, one without any subscription is (once).
    ASSERT_EQ(reader->folders.size(), 3u);
    EXPECT_EQ(reader->folders[0].id, existing);
    EXPECT_EQ(reader->folders[1].name, "Empty");
    EXPECT_EQ(reader->folders[2].name, "Fresh");
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> placed;
    for (const Feed& feed : stored())
        placed.emplace_back(feed.url, feed.folder_id);
    EXPECT_THAT(placed, ::testing::UnorderedElementsAre(
                            std::pair{server_.url("/known"), std::optional<std::int64_t>()},
                            std::pair{n1, std::optional<std::int64_t>(existing)},
                            std::pair{n2, std::optional<std::int64_t>(existing)},
                            std::pair{top, std::optional<std::int64_t>()},
                            std::pair{fr, std::optional<std::int64_t>(reader->folders[2].id)}));
    for (const Feed& feed : stored()) {
        if (feed.url == n1) {
            EXPECT_EQ(feed.title, "N1");
        }
    }

    // Only the new subscriptions are refreshed.
    ASSERT_TRUE(wait_for([&] { return reader->queued.empty(); }));
    EXPECT_THAT(paths(), ::testing::UnorderedElementsAre("/n1", "/n2", "/top", "/fr"));

    // A second import adds nothing.
    import_text(opml_text(outline(n1) + outline(top)));
    EXPECT_EQ(reader->notice,
              Notice::info("Imported 0 feeds; skipped 2 feeds already subscribed or invalid"));
}

TEST_F(OpmlTest, FilesThatAreNotRead) {
    open_reader();
    const auto fifo = dir_.file("fifo.opml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = dir_.file("huge.opml").string();
    {
        std::ofstream out(huge);
        out << opml_text("");
    }
    std::filesystem::resize_file(huge, 16 * 1024 * 1024 + 1);

    struct Case {
        std::string path;
        std::string error;
    };

    const auto blocker = dir_.write("blocker", "x");
    const Case cases[] = {
        {dir_.file("missing.opml").string(), "there is no such file"},
        {(dir_.path() / "nowhere" / "a.opml").string(),
         "the folder " + (dir_.path() / "nowhere").string() + " doesn't exist"},
        {(blocker / "a.opml").string(), blocker.string() + " is a file, not a folder"},
        {fifo, "that is not an ordinary file"},
        {dir_.path().string(), "that is a folder, not a file"},
        {huge, "the file is larger than 16 MiB"},
        {dir_.write("latin1.opml", opml_text(outline("https://caf\xe9.example/"))).string(),
         "the file is not UTF-8 text"},
        {dir_.write("plain.txt", "just words").string(), "not an OPML file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        import_path(c.path);
        ASSERT_TRUE(reader->notice->is_error);
        EXPECT_THAT(reader->notice->text, StartsWith("Couldn't import " + c.path + ": " + c.error));
    }
    EXPECT_THAT(reader->feeds, ::testing::IsEmpty());
}

// Fault mended: database failures were counted as skipped and reported as a success.
TEST_F(OpmlTest, DatabaseFailuresMakeTheSummaryAnError) {
    add_feed("https://known.example/");
    exec(
        "CREATE TRIGGER no_bad BEFORE INSERT ON feeds WHEN new.url LIKE '%bad%' BEGIN"
        " SELECT RAISE(ABORT, 'disk full'); END");
    open_reader();
    import_text(opml_text(outline("https://good.example/") + outline("https://bad1.example/") +
                          outline("https://known.example/") + outline("https://bad2.example/")));
    EXPECT_EQ(reader->notice,
              Notice::error("Imported 1 feed; skipped 1 feed already subscribed or invalid; 2 "
                            "feeds failed; Database error: disk full"));
}

TEST_F(OpmlTest, ImportThroughTheDialog) {
    open_reader();
    const auto path = dir_.write("mine.opml", opml_text(outline("https://d.example/"))).string();
    reader->import_opml();
    auto* dialog = window->findChild<QFileDialog*>("import-opml-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->button(QDialogButtonBox::Open)->text(), "Import");

    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    EXPECT_EQ(reader->notice, Notice::info("Imported 1 feed"));

    // Cancelling imports nothing.
    reader->notice.reset();
    reader->import_opml();
    window->findChild<QFileDialog*>("import-opml-dialog")->reject();
    ASSERT_TRUE(wait_idle(*reader));
    EXPECT_FALSE(reader->notice);
}

TEST_F(OpmlTest, ExportReadsBack) {
    const auto folder = add_folder("Reading");
    const auto inside = add_feed("https://in.example/feed", folder);
    ASSERT_TRUE(seed().record_success(inside, "Inside", "https://in.example/"));
    add_folder("Empty");
    add_feed("https://top.example/feed");
    const auto home = dir_.path() / "home";
    std::filesystem::create_directory(home);
    ScopedEnv env("HOME", home.string());
    open_reader();

    reader->export_opml();
    auto* dialog = window->findChild<QFileDialog*>("export-opml-dialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), home.string());
    EXPECT_THAT(dialog->selectedFiles(),
                ElementsAre(QString::fromStdString((home / "Subscriptions.opml").string())));
    static_cast<QDialog*>(dialog)->accept();
    const auto path = (home / "Subscriptions.opml").string();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    EXPECT_EQ(reader->notice, Notice::info("Exported 2 feeds to " + path));

    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A folder without subscriptions is written too, and reads back.
    EXPECT_THAT(text, ::testing::HasSubstr("<outline text=\"Empty\" title=\"Empty\"/>"));
    const auto entries = opml::parse(text);
    ASSERT_TRUE(entries);
    EXPECT_THAT(
        *entries,
        ElementsAre(opml::Entry(opml::Folder{
                        "Reading", {{"https://in.example/feed", "Inside", "https://in.example/"}}}),
                    opml::Entry(opml::Folder{"Empty", {}}),
                    opml::Entry(opml::Feed{
                        {"https://top.example/feed", "https://top.example/feed", std::nullopt}})));
}

// Fault mended: an exported folder without subscriptions was lost on the way back in.
TEST_F(OpmlTest, ExportThenImportIntoAFreshDatabaseKeepsEmptyFolders) {
    const auto reading = add_folder("Reading");
    add_feed("https://in.example/feed", reading);
    add_folder("Later");
    add_feed("https://top.example/feed");
    add_folder("Also empty", false);
    const auto exported = dir_.path() / "exported.opml";
    open_reader();
    reader->export_opml();
    auto* dialog = window->findChild<QFileDialog*>("export-opml-dialog");
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString(exported.string()));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    ASSERT_FALSE(reader->notice->is_error) << reader->notice->text;
    window.reset();

    const auto fresh = (dir_.path() / "fresh.sqlite").string();
    ScopedEnv env("VANTREL_DB", fresh);
    open_reader();
    import_path(exported.string());
    EXPECT_EQ(reader->notice, Notice::info("Imported 2 feeds"));
    ASSERT_TRUE(wait_idle(*reader));
    window.reset();

    auto db = Db::open(fresh);
    ASSERT_TRUE(db) << db.error().message;
    const auto folders = db->folders();
    const auto feeds = db->feeds();
    ASSERT_TRUE(folders && feeds);
    std::vector<std::string> names;
    for (const Folder& folder : *folders)
        names.push_back(folder.name);
    ASSERT_THAT(names, ElementsAre("Reading", "Later", "Also empty"));
    ASSERT_EQ(feeds->size(), 2u);
    const std::int64_t in =
        (*feeds)[0].url == "https://in.example/feed" ? (*feeds)[0].id : (*feeds)[1].id;
    const std::int64_t top = (*feeds)[0].id == in ? (*feeds)[1].id : (*feeds)[0].id;
    // The sidebar order of the exported database, folders and subscriptions together.
    EXPECT_THAT(tree::build(*folders, *feeds),
                ElementsAre(tree::Entry::folder((*folders)[0].id, {in}),
                            tree::Entry::folder((*folders)[1].id), tree::Entry::feed(top),
                            tree::Entry::folder((*folders)[2].id)));

    // Importing the file again into the database that has them makes no second folder.
    open_reader();
    import_path(exported.string());
    EXPECT_EQ(reader->folders.size(), 3u);
}

// Fault mended: a page subscription came back from its own export as a feed, whose refresh then
// failed with "not a feed".
TEST_F(OpmlTest, ExportThenImportKeepsPageSubscriptions) {
    server_.serve("/blog", blog_index(3));
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        server_.serve("/posts/p" + n, "<html><body><article><p>The whole of post " + n +
                                          ".</p></article>"
                                          "</body></html>");
    }
    server_.serve("/feed", rss("Feed", server_.url("/"), {"one", "two"}), "application/rss+xml");
    const auto blogs = add_folder("Blogs");
    const auto blog = add_feed(server_.url("/blog"), blogs);
    ASSERT_TRUE(seed().set_feed_kind(blog, FeedKind::Page));
    add_feed(server_.url("/feed"));
    const auto exported = dir_.path() / "exported.opml";
    open_reader();
    ASSERT_TRUE(wait_for([&] { return reader->queued.empty(); }));
    reader->notice.reset();
    reader->export_opml();
    auto* dialog = window->findChild<QFileDialog*>("export-opml-dialog");
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString(exported.string()));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    ASSERT_FALSE(reader->notice->is_error) << reader->notice->text;
    window.reset();

    ScopedEnv env("VANTREL_DB", (dir_.path() / "fresh.sqlite").string());
    open_reader();
    import_path(exported.string());
    EXPECT_EQ(reader->notice, Notice::info("Imported 2 feeds"));
    // Until both refreshes have been applied.
    ASSERT_TRUE(wait_for([&] { return reader->queued.empty(); }));
    ASSERT_TRUE(wait_idle(*reader));

    // The same subscriptions, folders and kinds, in the same order; both refreshed well, the
    // page by checking the page for its posts.
    ASSERT_EQ(reader->folders.size(), 1u);
    EXPECT_EQ(reader->folders[0].name, "Blogs");

    struct Stored {
        std::string url;
        FeedKind kind;
        std::optional<std::int64_t> folder;
        std::optional<std::string> error;
        std::int64_t unread;

        bool operator==(const Stored&) const = default;
    };

    std::vector<Stored> got;
    for (const Feed& feed : stored())
        got.push_back({feed.url, feed.kind, feed.folder_id, feed.error, feed.unread});
    EXPECT_THAT(
        got,
        ::testing::UnorderedElementsAre(
            Stored{server_.url("/blog"), FeedKind::Page, reader->folders[0].id, std::nullopt, 3},
            Stored{server_.url("/feed"), FeedKind::Feed, std::nullopt, std::nullopt, 2}));
    const auto id_of = [&](const std::string& url) {
        for (const Feed& feed : stored())
            if (feed.url == url)
                return feed.id;
        return std::int64_t{0};
    };
    EXPECT_THAT(reader->entries, ElementsAre(tree::Entry::folder(reader->folders[0].id,
                                                                 {id_of(server_.url("/blog"))}),
                                             tree::Entry::feed(id_of(server_.url("/feed")))));
}

// Fault mended: a renamed subscription came back from its own export with the user's name as the
// feed's title, which the first refresh replaced. The user's name stays through a refresh now;
// a name in the file that the user did not give is still the feed's title, which a refresh
// replaces.
TEST_F(OpmlTest, ExportThenImportKeepsTheUsersNames) {
    // The feeds' titles change upstream between the export and the import.
    auto upstream = std::make_shared<std::atomic<bool>>(false);
    for (const char* name : {"named", "plain"}) {
        server_.server().Get(
            "/" + std::string(name),
            [this, upstream, name](const httplib::Request&, httplib::Response& response) {
                const std::string title =
                    std::string(*upstream ? "New " : "Old ") + name + " title";
                response.set_content(rss(title, server_.url("/"), {"one"}), "application/rss+xml");
            });
    }
    const auto named = add_feed(server_.url("/named"));
    add_feed(server_.url("/plain"));
    const auto exported = dir_.path() / "exported.opml";
    open_reader();
    EXPECT_EQ(reader->feed_title(ListFilter::feed(named)), "Old named title");

    // Renamed through the window's rename field.
    reader->start_rename(ListFilter::feed(named));
    type("My name");
    reader->confirm_input();
    ASSERT_EQ(reader->feed_title(ListFilter::feed(named)), "My name");
    ASSERT_FALSE(reader->notice);
    reader->export_opml();
    auto* dialog = window->findChild<QFileDialog*>("export-opml-dialog");
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString(exported.string()));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    ASSERT_FALSE(reader->notice->is_error) << reader->notice->text;
    window.reset();

    *upstream = true;
    ScopedEnv env("VANTREL_DB", (dir_.path() / "fresh.sqlite").string());
    open_reader();
    import_path(exported.string());
    EXPECT_EQ(reader->notice, Notice::info("Imported 2 feeds"));
    // Until both refreshes have been applied.
    ASSERT_TRUE(wait_for([&] { return reader->queued.empty(); }));
    ASSERT_TRUE(wait_idle(*reader));
    EXPECT_THAT(paths(), ::testing::IsSupersetOf({"/named", "/plain"}));  // and their icons

    struct Stored {
        std::string url;
        std::string title;
        bool custom;
        std::optional<std::string> error;

        bool operator==(const Stored&) const = default;
    };

    std::vector<Stored> got;
    for (const Feed& feed : stored())
        got.push_back({feed.url, feed.title, feed.has_custom_title, feed.error});
    EXPECT_THAT(got,
                ElementsAre(Stored{server_.url("/named"), "My name", true, std::nullopt},
                            Stored{server_.url("/plain"), "New plain title", false, std::nullopt}));
}

// Fault mended: a reading list whose outlines hold only links gave one empty folder per list.
TEST_F(OpmlTest, AReadingListOfLinksMakesNoFolders) {
    open_reader();
    import_path(VANTREL_TESTDATA_DIR "/opml/rome/opml_1.0_links.xml");
    EXPECT_EQ(reader->notice, Notice::info("Imported 0 feeds"));
    EXPECT_THAT(reader->folders, ::testing::IsEmpty());
    EXPECT_THAT(stored(), ::testing::IsEmpty());
}

// An OPML file of `folders` × `per_folder` subscriptions on the test's server, "Folder f"
// holding "/f{n}" for n counted through the whole file.
std::string large_opml(const HttpServer& server, int folders, int per_folder) {
    std::string body;
    for (int f = 0; f < folders; ++f) {
        body += "<outline text=\"Folder " + std::to_string(f) + "\">";
        for (int i = 0; i < per_folder; ++i) {
            const std::string n = std::to_string(f * per_folder + i);
            body += outline(server.url("/f" + n), "Feed " + n);
        }
        body += "</outline>";
    }
    return opml_text(body);
}

// Fault mended: a large import held the window for its whole length (20,000 subscriptions: 28 to
// 50 s). It files its subscriptions in batches now, between which the window paints: the notice
// bar shows the import and its progress with a spinner, and another import is not started
// meanwhile. The end result is the file's, in its order.
TEST_F(OpmlTest, ALargeImportLetsTheWindowPaint) {
    constexpr int kFolders = 10;
    constexpr int kPerFolder = 200;
    const auto path = dir_.write("large.opml", large_opml(server_, kFolders, kPerFolder)).string();
    const auto other = dir_.write("other.opml", opml_text(outline(server_.url("/other")))).string();
    ViewWindow shown = open_view();
    Reader& r = *shown.reader;
    auto* text = shown.find<TextLabel>("notice-text");
    auto* spinner = shown.find<QWidget>("importing-opml");
    ASSERT_TRUE(text && spinner);

    // What the notice bar painted while some subscriptions were filed and some were not.
    struct Midway : QObject {
        Reader* reader;
        TextLabel* text;
        QWidget* spinner;
        std::vector<std::size_t> done;  // the progress at each paint
        std::vector<QString> texts;
        bool spinning = true;

        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && reader->importing &&
                reader->importing->done > 0 && reader->importing->done < reader->importing->total) {
                done.push_back(reader->importing->done);
                texts.push_back(text->text());
                spinning = spinning && spinner->isVisible();
            }
            return false;
        }
    } midway;

    midway.reader = &r;
    midway.text = text;
    midway.spinner = spinner;
    text->installEventFilter(&midway);

    r.import_opml_file(path);
    ASSERT_TRUE(r.importing);
    r.import_opml_file(other);
    // Longer than wait_for allows: a checked build on a busy machine files slowly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.notice.has_value(); }, 60'000));
    text->removeEventFilter(&midway);
    EXPECT_EQ(r.notice, Notice::info("Imported 2000 feeds"));
    EXPECT_FALSE(r.importing);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(text->text().toStdString(), "Imported 2000 feeds");

    // Painted at several points of the filing, each time with the progress then.
    ASSERT_GE(midway.done.size(), 2u);
    EXPECT_LT(midway.done.front(), midway.done.back());
    EXPECT_TRUE(midway.spinning);
    EXPECT_EQ(midway.texts.front().toStdString(), "Importing " +
                                                      std::to_string(midway.done.front()) +
                                                      " of 2000 feeds from " + path + "\u2026");

    // Every subscription of the file in its folder, in the file's order; nothing of the file
    // whose import was asked for meanwhile.
    auto folders = r.db.folders();
    auto feeds = r.db.feeds();
    ASSERT_TRUE(folders && feeds);
    ASSERT_EQ(folders->size(), static_cast<std::size_t>(kFolders));
    ASSERT_EQ(feeds->size(), static_cast<std::size_t>(kFolders * kPerFolder));
    std::unordered_map<std::int64_t, std::string> urls;
    for (const Feed& feed : *feeds)
        urls[feed.id] = feed.url;
    const auto tree = tree::build(*folders, *feeds);
    ASSERT_EQ(tree.size(), static_cast<std::size_t>(kFolders));
    for (int f = 0; f < kFolders; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ((*folders)[f].name, "Folder " + std::to_string(f));
        ASSERT_EQ(tree[f].id, (*folders)[f].id);
        ASSERT_EQ(tree[f].feeds.size(), static_cast<std::size_t>(kPerFolder));
        for (int i = 0; i < kPerFolder; ++i)
            ASSERT_EQ(urls[tree[f].feeds[i]],
                      server_.url("/f" + std::to_string(f * kPerFolder + i)));
    }
}

// Fault mended: closing the window during an import stopped it part-way, and nothing said so.
// The rest of the file is filed after the window closed, and the store is left free of any
// transaction.
TEST_F(OpmlTest, ClosingTheWindowDuringAnImportFilesTheRest) {
    const auto path = dir_.write("large.opml", large_opml(server_, 10, 400)).string();
    open_reader();
    reader->import_opml_file(path);
    ASSERT_TRUE(wait_for([&] { return reader->importing && reader->importing->done > 0; }));
    ASSERT_LT(reader->importing->done, 4000u);
    window.reset();
    ASSERT_TRUE(carried_to_its_end());

    auto db = Db::open(this->path());
    ASSERT_TRUE(db) << db.error().message;
    const auto folders = db->folders();
    const auto feeds = db->feeds();
    ASSERT_TRUE(folders && feeds);
    EXPECT_EQ(folders->size(), 10u);
    ASSERT_EQ(feeds->size(), 4000u);
    // In the file's order, the last one in the last folder.
    const auto tree = tree::build(*folders, *feeds);
    ASSERT_EQ(tree.size(), 10u);
    ASSERT_EQ(tree.back().feeds.size(), 400u);
    const auto last = db->feed(tree.back().feeds.back());
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->url, server_.url("/f3999"));
    const auto added =
        db->add_feed("https://after.example/", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(added) << added.error().message;
}

// The same while the file is still being read: the window closing does not drop it.
TEST_F(OpmlTest, ClosingTheWindowWhileAnImportReadsItsFileFilesItAll) {
    const auto path = dir_.write("small.opml", large_opml(server_, 2, 3)).string();
    open_reader();
    reader->import_opml_file(path);
    ASSERT_TRUE(reader->importing);
    ASSERT_EQ(reader->importing->total, 0u);  // not read yet: no turn of the event loop has run
    window.reset();
    ASSERT_TRUE(carried_to_its_end());

    auto db = Db::open(this->path());
    ASSERT_TRUE(db) << db.error().message;
    const auto feeds = db->feeds();
    ASSERT_TRUE(feeds);
    EXPECT_EQ(feeds->size(), 6u);
}

// The addresses of large_opml(server, folders, per_folder) from the n-th on, in the file's order.
std::vector<std::string> large_urls(const HttpServer& server, int count, int from = 0) {
    std::vector<std::string> urls;
    for (int n = from; n < count; ++n)
        urls.push_back(server.url("/f" + std::to_string(n)));
    return urls;
}

// Fault mended: with another program holding the database's write lock, closing the window
// during an import held the program for as long as the lock (15 s and more), then dropped some
// subscriptions without a word. The import waits for the lock without holding the event loop,
// in the window and after it closed, files the rest once the lock is let go, and the next window
// says how it ended.
TEST_F(OpmlTest, AnImportWaitsForAnotherProgramsWriteAndGoesOnAfterTheWindowCloses) {
    const auto file = dir_.write("large.opml", large_opml(server_, 10, 400)).string();
    open_reader();
    reader->import_opml_file(file);
    ASSERT_TRUE(wait_for([&] { return reader->importing && reader->importing->done > 0; }));
    ASSERT_LT(reader->importing->done, 4000u);

    WriteLock other(path());
    ASSERT_TRUE(wait_for([&] { return reader->importing->waiting; }));
    const std::size_t filed = reader->importing->done;
    EXPECT_LT(longest_stall(std::chrono::milliseconds(1000)), std::chrono::milliseconds(2000));
    EXPECT_EQ(reader->importing->done, filed);

    QElapsedTimer closing;
    closing.start();
    window.reset();
    EXPECT_LT(closing.elapsed(), 2000);
    ImportCarrier* carrier = ImportCarrier::find(path());
    ASSERT_TRUE(carrier);
    EXPECT_LT(longest_stall(std::chrono::milliseconds(1000)), std::chrono::milliseconds(2000));
    EXPECT_TRUE(carrier->waiting());

    // Kept on disk meanwhile, for its owner alone.
    struct stat status {};

    ASSERT_EQ(::stat(pending().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(other.feeds(), static_cast<std::int64_t>(filed));

    other.let_go();
    ASSERT_TRUE(carried_to_its_end());
    EXPECT_EQ(stored_in_order(path()), large_urls(server_, 4000));

    reopen();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value() && !reader->importing; }));
    EXPECT_EQ(reader->notice, Notice::info("Finished importing " + file + ": Imported 4000 feeds"));
    EXPECT_FALSE(std::filesystem::exists(pending()));
}

// Quitting while another program holds the database stops the import at once; the pending file
// keeps exactly what was not filed, and the next start files it and says so, counting the whole
// file.
TEST_F(OpmlTest, QuittingWhileTheDatabaseIsHeldLeavesTheRestToTheNextStart) {
    const auto file = dir_.write("large.opml", large_opml(server_, 10, 400)).string();
    open_reader();
    reader->import_opml_file(file);
    ASSERT_TRUE(wait_for([&] { return reader->importing && reader->importing->done > 0; }));
    ASSERT_LT(reader->importing->done, 4000u);
    auto other = std::make_unique<WriteLock>(path());
    window.reset();
    ASSERT_TRUE(ImportCarrier::find(path()));
    ASSERT_TRUE(wait_for([&] { return ImportCarrier::find(path())->waiting(); }));

    QElapsedTimer quitting;
    quitting.start();
    // What every way of quitting does before the event loop ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(ImportCarrier::find(path()), nullptr);
    EXPECT_LT(quitting.elapsed(), 2000);

    const auto left = read_pending_import(pending());
    ASSERT_TRUE(left) << left.error().message;
    const std::int64_t stored = other->feeds();
    ASSERT_GT(stored, 0);
    EXPECT_EQ(left->added_before, static_cast<std::size_t>(stored));
    EXPECT_EQ(left->total, 4000u);
    std::vector<std::string> rest;
    for (const opml::Entry& entry : left->entries) {
        for (const opml::Subscription& subscription : std::get<opml::Folder>(entry).feeds)
            rest.push_back(subscription.url);
    }
    EXPECT_EQ(rest, large_urls(server_, 4000, static_cast<int>(stored)));
    other.reset();

    reopen();
    ASSERT_TRUE(reader->importing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader->importing; }, 60'000));
    EXPECT_EQ(reader->notice, Notice::info("Finished importing " + file + ": Imported 4000 feeds"));
    EXPECT_FALSE(std::filesystem::exists(pending()));
    EXPECT_EQ(stored_in_order(path()), large_urls(server_, 4000));
}

// A window opened while the import of a closed one waits (a later start handing over) takes it
// back, shows it and says how it ended.
TEST_F(OpmlTest, AWindowOpenedMeanwhileTakesTheImportBack) {
    const auto file = dir_.write("small.opml", large_opml(server_, 2, 3)).string();
    open_reader();
    auto other = std::make_unique<WriteLock>(path());
    reader->import_opml_file(file);
    ASSERT_TRUE(wait_for([&] { return reader->importing && reader->importing->waiting; }));
    window.reset();
    ASSERT_TRUE(ImportCarrier::find(path()));

    reopen();
    EXPECT_EQ(ImportCarrier::find(path()), nullptr);
    ASSERT_TRUE(reader->importing);
    EXPECT_EQ(reader->importing->total, 6u);
    ASSERT_TRUE(wait_for([&] { return reader->importing && reader->importing->waiting; }));
    other.reset();
    ASSERT_TRUE(wait_for([&] { return !reader->importing; }));
    EXPECT_EQ(reader->notice, Notice::info("Finished importing " + file + ": Imported 6 feeds"));
    EXPECT_FALSE(std::filesystem::exists(pending()));
    EXPECT_EQ(reader->feeds.size(), 6u);
    ASSERT_TRUE(wait_for([&] { return reader->queued.empty(); }));
    EXPECT_THAT(paths(), ::testing::IsSupersetOf({"/f0", "/f1", "/f2", "/f3", "/f4", "/f5"}));
}

// A pending file that cannot be read is said once, at start.
TEST_F(OpmlTest, ADamagedPendingFileIsSaidOnce) {
    std::ofstream(pending()) << "{\"version\":1";
    reopen();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    EXPECT_EQ(reader->notice,
              Notice::error("Couldn't finish an earlier import: " + pending() + " is damaged"));
    EXPECT_FALSE(reader->importing);
    EXPECT_FALSE(std::filesystem::exists(pending()));
}

// The pending file keeps exactly what an import has left: the rest of the folder being filed
// under its name, the entries after it with their titles, site addresses, kinds and the user's
// names, and the counts so far. A file that is not one is refused.
TEST(PendingImport, KeepsWhatIsLeftAndTheCounts) {
    const TempDir dir;
    const std::string file = dir.file("feeds.sqlite.import").string();
    const opml::Subscription a{"https://a.example/", "A", "https://a.example/", FeedKind::Feed,
                               false};
    const opml::Subscription b{"https://b.example/", "My B", std::nullopt, FeedKind::Page, true};
    const opml::Subscription c{"https://c.example/", std::nullopt, std::nullopt, FeedKind::Feed,
                               false};
    ImportWalk walk = walk_of(
        "/home/me/subscriptions.opml",
        {opml::Folder{"News", {a, b, c}}, opml::Feed{c}, opml::Folder{"Empty", {}}, opml::Feed{a}});
    walk.index = 1;
    walk.added = {7};
    walk.added_before = 2;
    walk.skipped = 3;
    walk.failed = 1;
    walk.database_failed = true;
    walk.error = "Database error: disk full";
    ASSERT_TRUE(write_pending_import(file, walk));

    struct stat status {};

    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto back = read_pending_import(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->path, "/home/me/subscriptions.opml");
    EXPECT_TRUE(back->read);
    EXPECT_TRUE(back->carried);
    EXPECT_THAT(back->entries,
                ElementsAre(opml::Entry(opml::Folder{"News", {b, c}}), opml::Entry(opml::Feed{c}),
                            opml::Entry(opml::Folder{"Empty", {}}), opml::Entry(opml::Feed{a})));
    EXPECT_EQ(back->entry, 0u);
    EXPECT_EQ(back->index, 0u);
    EXPECT_TRUE(back->added.empty());
    EXPECT_EQ(back->added_before, 3u);
    EXPECT_EQ(back->skipped, 3u);
    EXPECT_EQ(back->failed, 1u);
    EXPECT_TRUE(back->database_failed);
    EXPECT_EQ(back->error, "Database error: disk full");
    EXPECT_EQ(back->total, 7u + 4u);
    bool is_error = false;
    EXPECT_EQ(import_summary(*back, is_error),
              "Finished importing /home/me/subscriptions.opml: Imported 3 feeds; skipped 3 feeds "
              "already subscribed or invalid; 1 feed failed; Database error: disk full");
    EXPECT_TRUE(is_error);

    // A folder looked at to its end is not written again (it would come back as an empty one).
    walk.index = 3;
    ASSERT_TRUE(write_pending_import(file, walk));
    back = read_pending_import(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_THAT(back->entries,
                ElementsAre(opml::Entry(opml::Feed{c}), opml::Entry(opml::Folder{"Empty", {}}),
                            opml::Entry(opml::Feed{a})));

    for (const std::string text :
         {"", "[]", "{\"version\":1",
          "{\"version\":2,\"path\":\"/x\",\"read\":true,\"added\":0,"
          "\"skipped\":0,\"failed\":0,\"entries\":[]}",
          "{\"version\":1,\"path\":\"/x\",\"read\":true,\"added\":-1,\"skipped\":0,\"failed\":0,"
          "\"entries\":[]}",
          "{\"version\":1,\"path\":\"/x\",\"read\":true,\"added\":0,\"skipped\":0,\"failed\":0,"
          "\"entries\":[{\"feed\":{\"title\":\"no address\"}}]}"}) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        const auto refused = read_pending_import(file);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, file + " is damaged");
    }
}

// Fault mended: during a large import the sidebar said "No feeds yet", and Import OPML… looked
// enabled but did nothing. The sidebar says that the import runs, and the command is disabled in
// the menu and on the sidebar's button until it ends.
TEST_F(OpmlTest, WhileAnImportRunsTheSidebarSaysSoAndTheCommandIsDisabled) {
    const auto file = dir_.write("small.opml", large_opml(server_, 2, 3)).string();
    auto main = std::make_unique<MainWindow>();
    main->show();
    Reader& r = main->reader();
    auto* text = main->findChild<TextLabel*>("feeds-empty-text");
    auto* button = main->findChild<QWidget*>("import-button");
    auto* notice = main->findChild<TextLabel*>("notice-text");
    QAction* item = menu_item(main->menuBar(), Action::ImportOpml);
    ASSERT_TRUE(text && button && notice && item);
    EXPECT_EQ(text->text().toStdString(), "No feeds yet");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(item->isEnabled());

    // Held by another program, so that the import waits where it can be seen.
    auto other = std::make_unique<WriteLock>(path());
    r.import_opml_file(file);
    ASSERT_TRUE(wait_for([&] { return r.importing && r.importing->waiting; }));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text().toStdString(), "Importing\u2026");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(notice->text().toStdString(),
              "Database busy in another program; importing 0 of 6 feeds from " + file + "\u2026");
    item->trigger();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(main->findChild<QFileDialog*>("import-opml-dialog"), nullptr);

    other.reset();
    ASSERT_TRUE(wait_for([&] { return !r.importing; }));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(r.feeds.size(), 6u);
    EXPECT_FALSE(text->isVisible());
    EXPECT_EQ(notice->text().toStdString(), "Imported 6 feeds");
}

// Fault mended: an export was refused onto this Reader's own database only; onto another
// database (another Vantrel's, say) it replaced the database after the replace prompt. A file
// that begins as an SQLite database does is refused and left as it was; any other file, an
// OPML one included, is replaced.
TEST_F(OpmlTest, AnExportIsRefusedOntoAnyDatabase) {
    add_feed("https://e.example/");
    open_reader();
    const std::string theirs = dir_.file("theirs.sqlite").string();
    {
        auto db = Db::open(theirs);
        ASSERT_TRUE(db) << db.error().message;
        ASSERT_TRUE(db->add_folder("Theirs"));
    }

    struct Case {
        std::string path;
        bool refused;
    };

    const Case cases[] = {
        {theirs, true},
        {dir_.write("old.opml", opml_text(outline("https://old.example/"))).string(), false},
        {dir_.write("notes.txt", "SQLite format 3 is how a database begins").string(), false},
        {dir_.write("empty.opml", "").string(), false},
    };
    const auto contents = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string before = contents(c.path);
        ASSERT_NO_FATAL_FAILURE(export_to(c.path));
        if (c.refused) {
            EXPECT_EQ(reader->notice, Notice::error("Couldn't export to " + c.path +
                                                    ": that is a database, not an OPML file"));
            EXPECT_EQ(contents(c.path), before);
        } else {
            EXPECT_EQ(reader->notice, Notice::info("Exported 1 feeds to " + c.path));
            const auto entries = opml::parse(contents(c.path));
            ASSERT_TRUE(entries);
            EXPECT_EQ(entries->size(), 1u);
        }
    }
    EXPECT_EQ(sqlite3_program(theirs, "PRAGMA quick_check; SELECT name FROM folders;"),
              "ok\nTheirs\n");
}

// Fault mended: a notice raised while an import ran (here a failed addition) was replaced by the
// import's summary unseen, since the notice bar showed the import. It follows the summary now,
// in the error colours when it is an error; a notice shown before the import is replaced.
TEST_F(OpmlTest, ANoticeRaisedDuringAnImportFollowsItsSummary) {
    const auto path = dir_.write("large.opml", large_opml(server_, 10, 400)).string();
    open_reader();
    reader->show_notice(Notice::error("Shown before"));
    reader->import_opml_file(path);
    ASSERT_TRUE(wait_for([&] { return reader->importing && reader->importing->done > 0; }));
    ASSERT_LT(reader->importing->done, 4000u);
    reader->open_add_feed(std::nullopt);
    type("ftp://bad.example/");
    reader->confirm_input();
    ASSERT_TRUE(reader->notice);
    const std::string failed = reader->notice->text;
    EXPECT_THAT(failed, StartsWith("Couldn't add feed: "));
    // Escape does not close what the import's progress hides.
    reader->dismiss();
    ASSERT_TRUE(reader->notice);
    ASSERT_TRUE(reader->importing);

    // Longer than wait_for allows: a checked build on a busy machine files slowly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader->importing; }, 60'000));
    EXPECT_EQ(reader->notice, Notice::error("Imported 4000 feeds; " + failed));
}

// Fault mended: "Couldn't export: No such file or directory" said neither where nor what was
// missing. Each failure names the path it was to be written to, and what is in the way.
TEST_F(OpmlTest, ExportFailures) {
    open_reader();
    // A path below a regular file cannot be written, not even by root.
    const auto blocker = dir_.write("blocker", "x");
    const auto folder = dir_.path() / "folder";
    std::filesystem::create_directory(folder);

    struct Case {
        std::string path;
        std::string why;
    };

    const Case cases[] = {
        {(dir_.path() / "gone" / "Subscriptions.opml").string(),
         "the folder " + (dir_.path() / "gone").string() + " doesn't exist"},
        {(dir_.path() / "gone" / "deeper" / "Subscriptions.opml").string(),
         "the folder " + (dir_.path() / "gone" / "deeper").string() + " doesn't exist"},
        {(blocker / "out.opml").string(), blocker.string() + " is a file, not a folder"},
        {(blocker / "below" / "out.opml").string(), blocker.string() + " is a file, not a folder"},
        {folder.string(), "that is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_NO_FATAL_FAILURE(export_to(c.path));
        EXPECT_EQ(reader->notice, Notice::error("Couldn't export to " + c.path + ": " + c.why));
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Through the dialog itself.
    reader->notice.reset();
    reader->export_opml();
    auto* dialog = window->findChild<QFileDialog*>("export-opml-dialog");
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString((blocker / "out.opml").string()));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(wait_for([&] { return reader->notice.has_value(); }));
    EXPECT_EQ(reader->notice,
              Notice::error("Couldn't export to " + (blocker / "out.opml").string() + ": " +
                            blocker.string() + " is a file, not a folder"));

    // Cancelling writes nothing and says nothing.
    reader->notice.reset();
    reader->export_opml();
    window->findChild<QFileDialog*>("export-opml-dialog")->reject();
    ASSERT_TRUE(wait_idle(*reader));
    EXPECT_FALSE(reader->notice);
}

// Fault mended: a file dialog that listed the database's folder read its files to tell their
// types, and closing them released the Reader's SQLite locks. Another program's connection then
// took itself for the last one, copied the log into the file and deleted the -wal and -shm
// under the Reader, whose next writes went to deleted files (or crashed).
TEST_F(OpmlTest, FileDialogsOnTheDatabasesFolderKeepItsLocks) {
    open_reader();
    const QString folder = QString::fromStdString(dir_.path().string());
    const std::string log = path() + "-wal";
    const std::string shared = path() + "-shm";
    ASSERT_TRUE(std::filesystem::exists(log));
    ASSERT_TRUE(std::filesystem::exists(shared));
    for (const std::string name : {"import-opml-dialog", "export-opml-dialog"}) {
        SCOPED_TRACE(name);
        if (name == "import-opml-dialog")
            reader->import_opml();
        else
            reader->export_opml();
        auto* dialog = window->findChild<QFileDialog*>(QString::fromStdString(name));
        ASSERT_TRUE(dialog);
        dialog->setDirectory(folder);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(model);
        // The folder is listed, and the database's three files have their type and icon, as
        // the view shows them.
        ASSERT_TRUE(wait_for([&] {
            const QModelIndex parent = model->index(folder);
            int told = 0;
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex file = model->index(row, 0, parent);
                if (file.data().toString().startsWith(QStringLiteral("feeds.sqlite")) &&
                    !model->index(row, 2, parent).data().toString().isEmpty() &&
                    !file.data(Qt::DecorationRole).value<QIcon>().isNull())
                    ++told;
            }
            return told == 3;
        }));

        // Another program's connection comes and goes; the Reader's is still open.
        EXPECT_EQ(sqlite3_program(path(), "SELECT count(*) > 0 FROM sqlite_master;"), "1\n");
        EXPECT_TRUE(std::filesystem::exists(log));
        EXPECT_TRUE(std::filesystem::exists(shared));
        // The Reader's next write reaches the file that other programs read.
        ASSERT_TRUE(reader->db.add_folder(name));
        EXPECT_EQ(sqlite3_program(path(), "SELECT name FROM folders ORDER BY id DESC LIMIT 1;"),
                  name + "\n");
        dialog->reject();
        ASSERT_TRUE(wait_idle(*reader));
    }
}

// The database's files (the file, its log and shared memory, however they are named) are
// neither read as an OPML file, which would release the connection's locks, nor written over; an
// ordinary file beside them is.
TEST_F(OpmlTest, TheDatabasesOwnFilesAreNeitherImportedNorExportedOnto) {
    open_reader();
    namespace fs = std::filesystem;
    const fs::path link = dir_.file("link.opml");
    fs::create_symlink(path(), link);
    const fs::path alias = dir_.file("alias.opml");
    fs::create_hard_link(path() + "-wal", alias);
    const std::string ordinary =
        dir_.write("ordinary.opml", opml_text(outline("https://o.example/"))).string();

    struct Case {
        std::string path;
        bool refused;
    };

    const Case cases[] = {
        {path(), true},        {path() + "-wal", true}, {path() + "-shm", true},
        {link.string(), true}, {alias.string(), true},  {ordinary, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        import_path(c.path);
        if (c.refused) {
            EXPECT_EQ(reader->notice, Notice::error("Couldn't import " + c.path +
                                                    ": that is Vantrel's own database, not "
                                                    "an OPML file"));
        } else {
            EXPECT_EQ(reader->notice, Notice::info("Imported 1 feed"));
        }
    }
    ASSERT_TRUE(wait_idle(*reader));

    // A journal that is not there yet is the database's too.
    std::vector<Case> exports(std::begin(cases), std::end(cases));
    exports.push_back({path() + "-journal", true});
    for (const Case& c : exports) {
        SCOPED_TRACE(c.path);
        ASSERT_NO_FATAL_FAILURE(export_to(c.path));
        if (c.refused) {
            EXPECT_EQ(reader->notice, Notice::error("Couldn't export to " + c.path +
                                                    ": that is Vantrel's own "
                                                    "database"));
        } else {
            EXPECT_EQ(reader->notice, Notice::info("Exported 1 feeds to " + c.path));
        }
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(path() + "-journal"));
    std::ifstream in(ordinary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const auto entries = opml::parse(written);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
    // The database is whole, and holds the one subscription imported.
    EXPECT_EQ(sqlite3_program(path(), "PRAGMA quick_check; SELECT url FROM feeds;"),
              "ok\nhttps://o.example/\n");
}

}  // namespace
}  // namespace vantrel::testing
