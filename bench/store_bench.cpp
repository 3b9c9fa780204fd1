// The feed store on a large database: 500 subscriptions in 20 folders holding 200,000 items
// with 2-5 KB bodies. Each Db operation the window leans on is measured beside the same SQL run
// by the sqlite3 command-line shell on the same file, so the cost of our layer (records, strict
// reads, binding) shows against the engine's own time.
//
// The database is generated once and cached in /tmp (generation takes a while); every run works
// on a fresh copy of it. The shell's time per operation is the wall time of a script repeating
// the operation K times minus that of the same script without it (process start-up, opening and
// any per-repetition reset cancel out), divided by K.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "store/db.h"
#include "store/sqlite.h"

namespace {

using vantrel::Db;
using vantrel::ListFilter;
using vantrel::NewItem;

namespace fs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kFeeds = 500;
constexpr int kItems = 200'000;
constexpr int kItemsPerFeed = kItems / kFeeds;
const fs::path kCached = "/tmp/vantrel-store-bench-v1.sqlite";
const fs::path kWork = "/tmp/vantrel-store-bench-work.sqlite";

// The search of the benchmark: two words of middling frequency in the generated text.
constexpr const char* kQuery = "trasil silum";

template <typename T>
T must(vantrel::Result<T> result) {
    if (!result)
        throw std::runtime_error(result.error().message);
    return std::move(*result);
}

void must(vantrel::Result<void> result) {
    if (!result)
        throw std::runtime_error(result.error().message);
}

// A vocabulary of made-up words drawn with a Zipf-like law, so that texts look like text: a
// few very common words, many rare ones.
class Words {
public:
    explicit Words(std::mt19937_64& random) : random_(random) {
        static const char* kSyllables[] = {"lor", "van", "ques", "sa",  "ti",  "mer", "ond",
                                           "a",   "el",  "run",  "dis", "po",  "ka",  "bre",
                                           "ith", "no",  "ver",  "um",  "sil", "tra"};
        for (const char* a : kSyllables)
            for (const char* b : kSyllables)
                words_.push_back(std::string(a) + b);
        std::vector<double> weights;
        for (std::size_t i = 0; i < words_.size(); ++i)
            weights.push_back(1.0 / static_cast<double>(i + 1));
        pick_ = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }

    const std::string& next() { return words_[pick_(random_)]; }

    // Sentences of words until the text holds at least `bytes` bytes.
    std::string text(std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) {
            const int length = 6 + static_cast<int>(random_() % 14);
            for (int w = 0; w < length; ++w) {
                std::string word = next();
                if (w == 0)
                    word[0] = static_cast<char>(word[0] - 'a' + 'A');
                out += word;
                out += w + 1 < length ? " " : ". ";
            }
        }
        return out;
    }

private:
    std::mt19937_64& random_;
    std::vector<std::string> words_;
    std::discrete_distribution<std::size_t> pick_;
};

// One generated item; `serial` makes the guid.
NewItem make_item(Words& words, std::mt19937_64& random, const std::string& guid,
                  std::int64_t now) {
    NewItem item;
    item.guid = guid;
    item.title = words.text(30).substr(0, 60);
    item.link = "https://example.com/posts/" + guid;
    item.author = words.next();
    if (random() % 20 != 0)
        item.published = now - static_cast<std::int64_t>(random() % (2 * 365 * 86'400));
    // Bodies of 2-5 KB of text in paragraphs; the HTML wraps each paragraph.
    const std::size_t size = 2048 + random() % 3072;
    std::string body;
    std::string html;
    while (body.size() < size) {
        std::string paragraph = words.text(300 + random() % 500);
        paragraph.pop_back();
        html += "<p>" + paragraph + "</p>\n";
        if (!body.empty())
            body += '\n';
        body += paragraph;
    }
    item.content = html;
    item.snippet = body.substr(0, 200) + "…";
    item.body = std::move(body);
    if (random() % 3 == 0)
        item.image = "https://example.com/images/" + guid + ".jpg";
    if (random() % 25 == 0)
        item.audio = "https://example.com/audio/" + guid + ".mp3";
    return item;
}

void generate(const fs::path& path) {
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    std::fprintf(stderr, "generating %s (once; it is kept for later runs)\n", path.c_str());
    std::mt19937_64 random(20261217);
    Words words(random);
    Db db = must(Db::open(path.string()));
    std::vector<std::int64_t> folders;
    for (int f = 0; f < kFolders; ++f)
        folders.push_back(must(db.add_folder("Folder " + std::to_string(f))));
    const std::int64_t now = vantrel::now_seconds();
    for (int s = 0; s < kFeeds; ++s) {
        // Four subscriptions in five sit in a folder.
        const std::optional<std::int64_t> folder =
            s % 5 == 4 ? std::nullopt : std::optional(folders[s % kFolders]);
        const auto feed = must(db.add_feed("https://feed" + std::to_string(s) + ".example.com/rss",
                                           words.text(20).substr(0, 30), std::nullopt, folder));
        std::vector<NewItem> items;
        for (int i = 0; i < kItemsPerFeed; ++i)
            items.push_back(
                make_item(words, random, std::to_string(s) + "-" + std::to_string(i), now));
        must(db.upsert_items(feed.id, items));
    }
    // Most items are read; one in fifty is not.
    auto raw = must(vantrel::db::Connection::open(path.string(), SQLITE_OPEN_READWRITE));
    must(raw.exec("UPDATE items SET read = (id % 50 <> 0); PRAGMA wal_checkpoint(TRUNCATE)"));
}

bool usable(const fs::path& path) {
    if (!fs::exists(path))
        return false;
    auto raw = vantrel::db::Connection::open(path.string(), SQLITE_OPEN_READONLY);
    if (!raw)
        return false;
    auto count = raw->prepare("SELECT COUNT(*) FROM items");
    if (!count || !count->step().value_or(false))
        return false;
    return count->integer(0).value_or(0) == kItems;
}

// The working copy, made once per run from the cached database.
const std::string& work_path() {
    static const std::string path = [] {
        if (!usable(kCached))
            generate(kCached);
        fs::copy_file(kCached, kWork, fs::copy_options::overwrite_existing);
        fs::remove(kWork.string() + "-wal");
        fs::remove(kWork.string() + "-shm");
        return kWork.string();
    }();
    return path;
}

Db& shared_db() {
    static Db db = must(Db::open(work_path()));
    return db;
}

void raw_exec(const std::string& sql) {
    auto raw = must(vantrel::db::Connection::open(work_path(), SQLITE_OPEN_READWRITE));
    sqlite3_busy_timeout(raw.get(), 5000);
    must(raw.exec(sql));
}

// ---- Our layer

void BM_Db_Open(benchmark::State& state) {
    work_path();
    for (auto _ : state) {
        Db db = must(Db::open(work_path()));
        benchmark::DoNotOptimize(db);
    }
}

void BM_Db_SidebarCounts(benchmark::State& state) {
    Db& db = shared_db();
    for (auto _ : state) {
        auto feeds = must(db.feeds());
        auto today = must(db.unread_since(vantrel::now_seconds() - 86'400));
        benchmark::DoNotOptimize(feeds);
        benchmark::DoNotOptimize(today);
    }
    state.SetItemsProcessed(state.iterations() * kFeeds);
}

void BM_Db_ListAll(benchmark::State& state) {
    Db& db = shared_db();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto items = must(db.items(ListFilter::all()));
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

void BM_Db_ListFeed(benchmark::State& state) {
    Db& db = shared_db();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto items = must(db.items(ListFilter::feed(250)));
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

void BM_Db_Search(benchmark::State& state) {
    Db& db = shared_db();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto items = must(db.search(kQuery));
        rows = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["matches"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * kItems);
}

// A refresh of subscription 100: the 45 newest items it already has, and 5 new ones.
std::vector<NewItem> refresh_batch(int round) {
    std::mt19937_64 random(static_cast<std::uint64_t>(round));
    Words words(random);
    const std::int64_t now = vantrel::now_seconds();
    std::vector<NewItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back(make_item(words, random,
                                  "new-" + std::to_string(round) + "-" + std::to_string(i), now));
    for (int i = 0; i < 45; ++i)
        items.push_back(make_item(words, random, "99-" + std::to_string(i), now));
    return items;
}

void BM_Db_Upsert50(benchmark::State& state) {
    Db& db = shared_db();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto items = refresh_batch(++round);
        state.ResumeTiming();
        must(db.upsert_items(100, items));
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

constexpr const char* kMarkReset = "UPDATE items SET read = 0 WHERE id % 50 = 0";

void BM_Db_MarkAllRead(benchmark::State& state) {
    Db& db = shared_db();
    for (auto _ : state) {
        state.PauseTiming();
        raw_exec(kMarkReset);
        state.ResumeTiming();
        must(db.mark_all_read(ListFilter::all()));
    }
}

// ---- The sqlite3 shell on the same SQL

// The statements of db.cpp, as the shell runs them.
const std::string kTitle = "COALESCE(NULLIF(f.custom_title, ''), NULLIF(f.title, ''), f.url)";
const std::string kDate = "COALESCE(i.published, i.fetched_at)";

std::string list_sql(const std::string& condition) {
    return "SELECT i.id, i.title, " + kTitle + ", i.link, " + kDate +
           ", i.snippet, i.read, i.image, i.feed_id, i.audio IS NOT NULL FROM items i JOIN feeds f"
           " ON f.id = i.feed_id WHERE " +
           condition + " ORDER BY " + kDate + " DESC, i.id DESC;\n";
}

std::string search_sql() {
    std::string condition;
    for (int k = 1; k <= 2; ++k) {
        const std::string p = "?" + std::to_string(k) + " ESCAPE '\\'";
        if (k > 1)
            condition += " AND ";
        condition += "(i.title LIKE " + p + " OR i.author LIKE " + p + " OR i.body LIKE " + p +
                     " OR " + kTitle + " LIKE " + p + ")";
    }
    return list_sql(condition);
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string quote(const std::optional<std::string>& text) {
    return text ? quote(*text) : "NULL";
}

struct Script {
    std::string with;
    std::string without;
};

// The upsert with each item's values written into the statement as literals: the shell's
// parameters cannot hold texts that span lines.
Script upsert_script(int round) {
    Script script{"BEGIN;\n", ""};
    const std::string now = std::to_string(vantrel::now_seconds());
    for (const NewItem& item : refresh_batch(round)) {
        script.with +=
            "INSERT INTO items (feed_id, guid, title, link, author, published, content, snippet,"
            " fetched_at, image, body, audio) VALUES (100, " +
            quote(item.guid) + ", " + quote(item.title) + ", " + quote(item.link) + ", " +
            quote(item.author) + ", " +
            (item.published ? std::to_string(*item.published) : std::string("NULL")) + ", " +
            quote(item.content) + ", " + quote(item.snippet) + ", " + now + ", " +
            quote(item.image) + ", " + quote(item.body) + ", " + quote(item.audio) +
            ") ON CONFLICT (feed_id, guid) DO UPDATE SET title = excluded.title,"
            " link = excluded.link, author = excluded.author,"
            " published = COALESCE(excluded.published, items.published),"
            " content = COALESCE(NULLIF(excluded.content, ''), items.content),"
            " snippet = CASE WHEN excluded.content <> '' THEN excluded.snippet"
            " ELSE COALESCE(NULLIF(excluded.snippet, ''), items.snippet) END,"
            " image = CASE WHEN excluded.content <> '' THEN NULLIF(excluded.image, '')"
            " ELSE COALESCE(NULLIF(excluded.image, ''), items.image) END,"
            " body = CASE WHEN excluded.content <> '' THEN excluded.body"
            " ELSE COALESCE(NULLIF(excluded.body, ''), items.body) END,"
            " audio = COALESCE(NULLIF(excluded.audio, ''), items.audio);\n";
    }
    script.with += "COMMIT;\n";
    return script;
}

// A script whose operation needs nothing outside the measured statements.
Script same(std::string sql) {
    return Script{std::move(sql), ""};
}

// Seconds of wall time the shell takes for a script on the working copy.
double run_shell(const std::string& script) {
    const fs::path file = "/tmp/vantrel-store-bench-script.sql";
    {
        std::ofstream out(file);
        out << ".output /dev/null\n" << script;
    }
    const std::string command =
        "sqlite3 -bail " + work_path() + " < " + file.string() + " > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0)
        throw std::runtime_error("sqlite3 failed on " + file.string());
    return took.count();
}

// The shell's per-operation time: (script with K operations) - (script without), over K.
// `setup` runs once first, `reset` before every operation in both scripts; `op(k)` gives the
// k-th operation's script and what of it the script without the operation keeps.
template <typename Op>
void shell_benchmark(benchmark::State& state, const std::string& setup, const std::string& reset,
                     int repeat, Op op) {
    // The shell opens the database and sets the connection up as Db does.
    const std::string prologue = "PRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;\n" +
                                 std::string(".timeout 5000\n") + setup;
    int round = 1000;
    for (auto _ : state) {
        std::string with = prologue;
        std::string without = prologue;
        for (int k = 0; k < repeat; ++k) {
            const Script script = op(++round);
            with += reset + script.with;
            without += reset + script.without;
        }
        const double op_seconds = (run_shell(with) - run_shell(without)) / repeat;
        state.SetIterationTime(op_seconds > 0 ? op_seconds : 0);
    }
}

void BM_Shell_Open(benchmark::State& state) {
    shell_benchmark(state, "", "", 200, [](int) {
        return same(
            ".open " + work_path() +
            "\nPRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;\nPRAGMA user_version;\n");
    });
}

void BM_Shell_SidebarCounts(benchmark::State& state) {
    const std::string sql =
        "SELECT f.id, f.url, " + kTitle +
        ", f.site_url, f.error, (SELECT COUNT(*) FROM items i WHERE i.feed_id = f.id AND"
        " i.read = 0), f.folder_id, f.position, f.icon IS NOT NULL, f.icon_checked, f.kind FROM"
        " feeds f ORDER BY f.position, f.id;\n"
        "SELECT COUNT(*) FROM items i WHERE i.read = 0 AND " +
        kDate + " >= ?1;\n";
    const std::string setup =
        ".parameter set ?1 " + std::to_string(vantrel::now_seconds() - 86'400) + "\n";
    shell_benchmark(state, setup, "", 10, [&](int) { return same(sql); });
}

void BM_Shell_ListAll(benchmark::State& state) {
    const std::string setup =
        ".parameter set ?1 NULL\n.parameter set ?2 NULL\n.parameter set ?3 NULL\n";
    const std::string sql = list_sql(
        "(?1 IS NULL OR i.feed_id = ?1) AND (?2 IS NULL OR f.folder_id"
        " = ?2) AND (?3 IS NULL OR " +
        kDate + " >= ?3)");
    shell_benchmark(state, setup, "", 3, [&](int) { return same(sql); });
}

void BM_Shell_ListFeed(benchmark::State& state) {
    const std::string setup =
        ".parameter set ?1 250\n.parameter set ?2 NULL\n.parameter set ?3 NULL\n";
    const std::string sql = list_sql(
        "i.feed_id = ?1 AND (?1 IS NULL OR i.feed_id = ?1) AND (?2 IS NULL OR"
        " f.folder_id = ?2) AND (?3 IS NULL OR " +
        kDate + " >= ?3)");
    shell_benchmark(state, setup, "", 200, [&](int) { return same(sql); });
}

void BM_Shell_Search(benchmark::State& state) {
    const std::string setup = ".parameter set ?1 '%trasil%'\n.parameter set ?2 '%silum%'\n";
    shell_benchmark(state, setup, "", 2, [](int) { return same(search_sql()); });
}

void BM_Shell_Upsert50(benchmark::State& state) {
    shell_benchmark(state, "", "", 20, upsert_script);
}

void BM_Shell_MarkAllRead(benchmark::State& state) {
    shell_benchmark(state, "", std::string(kMarkReset) + ";\n", 5,
                    [](int) { return same("UPDATE items SET read = 1 WHERE read = 0;\n"); });
}

}  // namespace

BENCHMARK(BM_Db_Open)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shell_Open)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Db_SidebarCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shell_SidebarCounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Db_ListAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shell_ListAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Db_ListFeed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shell_ListFeed)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Db_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shell_Search)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Db_Upsert50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shell_Upsert50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Db_MarkAllRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shell_MarkAllRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
