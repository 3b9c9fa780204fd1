// Importing a large OPML file into an empty store through the window's Reader, as File > Import
// OPML… does: 2,000 and 20,000 subscriptions spread over 10 folders; and closing the window
// while the import of 20,000 has just begun. Measured from the command to
// the summary notice (reading and parsing the file on the file pool, filing every subscription,
// the reload and queueing the new subscriptions for refresh), with the longest time the main
// thread went without turning its event loop (what the window stays frozen for at most). After
// both sizes ran, the ratio of their times is printed: an import that grows with the file stays
// near 10.
//
// The subscriptions' addresses are on the loopback interface at the discard port, where nothing
// listens: the refresh that follows an import fails at once and sends nothing anywhere.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "window/reader/import_carrier.h"
#include "window/reader/reader.h"

namespace {

using vantrel::Reader;

namespace fs = std::filesystem;

constexpr int kFolders = 10;

const fs::path kDir = fs::temp_directory_path() / "vantrel-opml-import-bench";

// Best time (seconds) per number of subscriptions, for the ratio.
std::map<int, double>& best_times() {
    static std::map<int, double> times;
    return times;
}

// An OPML file of `count` subscriptions in kFolders folders, written once per size.
fs::path opml_file(int count) {
    const fs::path path = kDir / ("import-" + std::to_string(count) + ".opml");
    if (fs::exists(path))
        return path;
    fs::create_directories(kDir);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>"
        "Subscriptions</title></head><body>\n";
    const int per_folder = count / kFolders;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = "Folder " + std::to_string(folder);
        text += "<outline text=\"" + name + "\" title=\"" + name + "\">\n";
        const int end = folder == kFolders - 1 ? count : (folder + 1) * per_folder;
        for (int n = folder * per_folder; n < end; ++n) {
            const std::string k = std::to_string(n);
            text += "  <outline text=\"Feed " + k + "\" title=\"Feed " + k +
                    "\" type=\"rss\" xmlUrl=\"http://127.0.0.1:9/site" + k +
                    "/feed.xml\" htmlUrl=\"http://127.0.0.1:9/site" + k + "/\"/>\n";
        }
        text += "</outline>\n";
    }
    text += "</body></opml>\n";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void remove_database(const fs::path& path) {
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
    fs::remove(vantrel::pending_import_file(path.string()));
}

// A window's Reader on a new, empty database at `path`.
std::unique_ptr<Reader> fresh_reader(const fs::path& path) {
    remove_database(path);
    setenv("VANTREL_DB", path.c_str(), 1);
    auto reader = std::make_unique<Reader>();
    if (reader->notice)
        throw std::runtime_error(reader->notice->text);
    return reader;
}

void BM_OpmlImport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string file = opml_file(count).string();
    const fs::path database = kDir / "import.sqlite";
    double best = 1e9;
    double longest_stall = 0;
    for (auto _ : state) {
        auto reader = fresh_reader(database);

        // A timer that fires on every turn of the event loop: the longest gap between two of
        // its turns is the longest the main thread was busy.
        QTimer turn;
        auto last = std::chrono::steady_clock::now();
        double stall = 0;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            stall = std::max(stall, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        turn.start(0);

        const auto start = std::chrono::steady_clock::now();
        last = start;
        reader->import_opml_file(file);
        QEventLoop loop;
        while (!reader->notice)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        turn.stop();
        state.SetIterationTime(took.count());
        best = std::min(best, took.count());
        longest_stall = std::max(longest_stall, stall);

        if (reader->notice->is_error || reader->feeds.size() != static_cast<std::size_t>(count))
            throw std::runtime_error("the import failed: " + reader->notice->text);
        state.PauseTiming();
        reader.reset();
        remove_database(database);
        state.ResumeTiming();
    }
    best_times()[count] = best;
    state.counters["subscriptions"] = count;
    state.counters["longest_stall_ms"] = longest_stall * 1e3;
}

BENCHMARK(BM_OpmlImport)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Closing the window just after an import of that size began: the Reader hands the rest to the
// application, which files it from the event loop. Measured from the close to the Reader gone,
// which is as long as the window holds the program (its tray, a quit, a later start handing
// over) as it closes; the time until the rest is filed is counted beside it.
void BM_OpmlImportClosing(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string file = opml_file(count).string();
    const fs::path database = kDir / "import.sqlite";
    double longest_filing = 0;
    for (auto _ : state) {
        auto reader = fresh_reader(database);
        reader->import_opml_file(file);
        // Until the file has been read and the first batch filed.
        QEventLoop loop;
        while (reader->importing && reader->importing->done == 0)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (!reader->importing)
            throw std::runtime_error("the import ended before the window closed");
        const std::size_t filed = reader->importing->done;

        const auto start = std::chrono::steady_clock::now();
        reader.reset();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        state.counters["filed_before_close"] = static_cast<double>(filed);

        state.PauseTiming();
        while (vantrel::ImportCarrier::find(database.string()) != nullptr)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> filing = std::chrono::steady_clock::now() - start;
        longest_filing = std::max(longest_filing, filing.count());
        auto db = vantrel::Db::open(database.string());
        if (!db)
            throw std::runtime_error(db.error().message);
        auto feeds = db->feeds();
        if (!feeds || feeds->size() != static_cast<std::size_t>(count))
            throw std::runtime_error("the import was not filed to its end");
        state.ResumeTiming();
    }
    remove_database(database);
    state.counters["subscriptions"] = count;
    state.counters["filed_after_close_ms"] = longest_filing * 1e3;
}

BENCHMARK(BM_OpmlImportClosing)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace

// The Reader is a Qt object: the benchmarks run inside an application on the offscreen platform.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& times = best_times();
    if (times.contains(2'000) && times.contains(20'000)) {
        std::printf("import of 2,000: %.3f s, of 20,000: %.3f s, ratio %.1f (best of each)\n",
                    times.at(2'000), times.at(20'000), times.at(20'000) / times.at(2'000));
    }
    return 0;
}
