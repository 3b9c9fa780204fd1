// Refreshing every subscription through the Reader's own queue, fetch tasks and finish_refresh,
// against bench/feed_server on 127.0.0.1: 200 RSS feeds × 50 items (2-5 KB HTML bodies, every
// 10th feed a podcast) in folders of 20.
//
// Each iteration imports the server's feeds.opml into a database (the way an OPML import
// files subscriptions), opens a Reader on it (which queues every subscription, as opening the
// main window does) and runs the event loop until the queue is empty and no fetch is in flight.
// Reported per iteration: wall time (manual time), CPU seconds of the whole process (every
// thread; the server is another process), and the process's peak resident memory during the
// refresh (the high-water mark is reset before each one). The site icons the refresh asks for
// are waited for too and reported as icons_s (when the last one was stored), with the number of
// requests the server answered for them (icon_requests: home pages and /favicon.ico).
//
//   Cold            a fresh database
//   Warm            the database of a cold run: every item and icon already stored
//   ColdLatency     a fresh database, the server waiting 100 ms before every answer
//   Stall           the 200 feeds added to the store benchmark's database (500 subscriptions,
//                   200,000 items; run store_bench once to make it) and refreshed cold, the
//                   500 others failing at once (their addresses answer 404 here): the longest
//                   the main thread went without turning its event loop (max_stall_ms),
//                   measured with a 1 ms timer
//
// Other desktop readers, measured on a workload of the same shape (the same counts and sizes,
// from another server on loopback; cold, median of 3; wall time / CPU seconds / peak memory): a
// terminal reader 5.3 s / 5.1 CPU-s / 31 MB, four Qt and GTK readers 11.4-106 s / 6.6-56 CPU-s /
// 203-315 MB; with 100 ms before every answer the best took 7.2 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include "retrieval/http.h"
#include "retrieval/opml.h"
#include "store/db.h"
#include "store/sqlite.h"
#include "window/reader/reader.h"

namespace {

using vantrel::Db;
using vantrel::Reader;

namespace fs = std::filesystem;

const fs::path kWork = "/tmp/vantrel-refresh-bench";
const fs::path kStore = "/tmp/vantrel-store-bench-v1.sqlite";  // made by store_bench

[[noreturn]] void fatal(const std::string& message) {
    throw std::runtime_error(message);
}

int free_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fatal("no free loopback port");
    return probe.serverPort();
}

int port() {
    static const int chosen = free_port();
    return chosen;
}

std::string base() {
    return "http://127.0.0.1:" + std::to_string(port());
}

// feed_server on the chosen port for the life of the object.
class Server {
public:
    explicit Server(double delay) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(VANTREL_FEED_SERVER, {"--port", QString::number(port()), "--feeds", "200",
                                             "--items", "50", "--delay", QString::number(delay)});
        if (!process_.waitForStarted(10'000))
            fatal("feed_server did not start");
        for (int i = 0; i < 500; ++i) {
            if (vantrel::fetch::get(base() + "/__stats"))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        fatal("feed_server does not answer");
    }

    ~Server() {
        process_.terminate();
        if (!process_.waitForFinished(5'000))
            process_.kill();
        process_.waitForFinished(5'000);
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    QProcess process_;
};

// The server's request counters start again from zero.
void reset_requests() {
    if (!vantrel::fetch::get(base() + "/__reset"))
        fatal("feed_server does not reset its counters");
}

// Requests answered for site icons since the counters were reset: home pages and /favicon.ico
// (the corpus serves no page at "/", so no icon link is followed).
double icon_requests() {
    auto stats = vantrel::fetch::get(base() + "/__stats");
    if (!stats)
        fatal("feed_server gives no counters: " + stats.error().message);
    const QJsonObject kinds = QJsonDocument::fromJson(QByteArray::fromStdString(stats->body))
                                  .object()
                                  .value("kinds")
                                  .toObject();
    return kinds.value("/").toDouble() + kinds.value("/favicon.ico").toDouble();
}

void remove_database(const fs::path& path) {
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
}

// Files every subscription of the server's feeds.opml into the database, folders first as the
// file has them.
void import_opml(const fs::path& database) {
    auto file = vantrel::fetch::get(base() + "/feeds.opml");
    if (!file)
        fatal("feeds.opml: " + file.error().message);
    auto entries = vantrel::opml::parse(file->body);
    if (!entries)
        fatal("feeds.opml: " + entries.error().message);
    auto db = Db::open(database.string());
    if (!db)
        fatal(db.error().message);
    const auto add = [&](const vantrel::opml::Subscription& feed,
                         std::optional<std::int64_t> folder) {
        if (auto added = db->add_feed(feed.url, feed.title, feed.html_url, folder); !added)
            fatal(added.error().message);
    };
    for (const auto& entry : *entries) {
        if (const auto* feed = std::get_if<vantrel::opml::Feed>(&entry)) {
            add(feed->subscription, std::nullopt);
        } else {
            const auto& folder = std::get<vantrel::opml::Folder>(entry);
            auto id = db->add_folder(folder.name);
            if (!id)
                fatal(id.error().message);
            for (const auto& subscription : folder.feeds)
                add(subscription, *id);
        }
    }
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The resident set's high-water mark starts again from the current resident set.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

struct Run {
    double wall = 0;   // until the last fetch was applied
    double icons = 0;  // until the last icon was stored
    double cpu = 0;
    double peak = 0;
    double max_stall_ms = 0;
    double icon_requests = 0;
    std::size_t items = 0;
};

// Opens a Reader on the database (which refreshes everything) and runs the event loop until
// the refresh and then the icons are done.
Run refresh_all(const fs::path& database, bool watch_stalls) {
    setenv("VANTREL_DB", database.c_str(), 1);
    reset_requests();
    Run run;
    reset_peak();
    const double cpu = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    auto reader = std::make_unique<Reader>();
    if (reader->notice && reader->notice->is_error)
        fatal(reader->notice->text);

    QElapsedTimer since_tick;
    qint64 longest = 0;
    QTimer ticker;
    if (watch_stalls) {
        // Measured from the first turn of the loop: opening the window is not part of the refresh.
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (since_tick.isValid())
                longest = std::max(longest, since_tick.nsecsElapsed());
            since_tick.restart();
        });
        ticker.start();
    }

    const auto refreshing = [&] {
        return !reader->queued.empty() || reader->in_flight > 0;
    };
    // The loop sleeps until the Reader changes (every applied result says so) or 50 ms passed:
    // the conditions are looked at without spinning the main thread.
    QEventLoop loop;
    QObject::connect(reader.get(), &Reader::changed, &loop, &QEventLoop::quit);
    QTimer wake;
    wake.setInterval(50);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    wake.start();
    while (refreshing() || !reader->icon_fetches.empty()) {
        loop.exec();
        if (run.wall == 0 && !refreshing())
            run.wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (clock.elapsed() > 600'000)
            fatal("the refresh did not end within ten minutes");
    }
    run.icons = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (run.wall == 0)
        run.wall = run.icons;
    run.cpu = cpu_seconds() - cpu;
    run.peak = peak_mb();
    run.max_stall_ms = static_cast<double>(longest) / 1e6 - 1.0;
    for (const vantrel::Feed& feed : reader->feeds) {
        if (feed.error && feed.url.find("/gone/") == std::string::npos)
            fatal(feed.url + ": " + *feed.error);
    }
    if (reader->notice)
        fatal(reader->notice->text);
    run.items = reader->items.size();
    run.icon_requests = icon_requests();
    return run;
}

void report(benchmark::State& state, const Run& run) {
    state.SetIterationTime(run.wall);
    state.counters["cpu_s"] = run.cpu;
    state.counters["peak_MB"] = run.peak;
    state.counters["icons_s"] = run.icons;
    state.counters["icon_requests"] = run.icon_requests;
    state.counters["items"] = static_cast<double>(run.items);
    if (run.max_stall_ms > 0)
        state.counters["max_stall_ms"] = run.max_stall_ms;
}

void BM_Refresh_Cold(benchmark::State& state) {
    Server server(0);
    const fs::path database = kWork / "cold.sqlite";
    for (auto _ : state) {
        remove_database(database);
        import_opml(database);
        report(state, refresh_all(database, false));
    }
}

void BM_Refresh_Warm(benchmark::State& state) {
    Server server(0);
    const fs::path database = kWork / "warm.sqlite";
    remove_database(database);
    import_opml(database);
    refresh_all(database, false);
    for (auto _ : state)
        report(state, refresh_all(database, false));
}

void BM_Refresh_ColdLatency(benchmark::State& state) {
    Server server(0.1);
    const fs::path database = kWork / "latency.sqlite";
    for (auto _ : state) {
        remove_database(database);
        import_opml(database);
        report(state, refresh_all(database, false));
    }
}

void BM_Refresh_Stall(benchmark::State& state) {
    if (!fs::exists(kStore)) {
        state.SkipWithError("run store_bench once first: it makes the 200,000-item store");
        return;
    }
    Server server(0);
    const fs::path database = kWork / "stall.sqlite";
    for (auto _ : state) {
        remove_database(database);
        fs::copy_file(kStore, database);
        {
            auto raw = vantrel::db::Connection::open(database.string(), SQLITE_OPEN_READWRITE);
            if (!raw)
                fatal(raw.error().message);
            const std::string gone = "UPDATE feeds SET url = '" + base() + "/gone/' || id";
            if (auto done = raw->exec(gone); !done)
                fatal(done.error().message);
        }
        import_opml(database);
        // Opened once beforehand: the store makes its indexes on the first opening after it
        // was generated, which is no part of a refresh.
        if (!Db::open(database.string()))
            fatal("cannot open " + database.string());
        report(state, refresh_all(database, true));
    }
}

BENCHMARK(BM_Refresh_Cold)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Refresh_Warm)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Refresh_ColdLatency)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Refresh_Stall)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

// The Reader is a Qt object: the benchmarks run inside an application on the offscreen platform.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fs::create_directories(kWork);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
