// The main window's Reader on a large store: 500 subscriptions in 20 folders holding 200,000
// items, the database of store_bench (run store_bench once to generate it). What the window does
// on its own thread is measured: opening (start-up up to the first screen of the item list),
// one reload, the item list of each scope, the reload after one subscription's refresh, a search,
// opening an item; beside them the list as
// one query of whole rows, which is what the two-part list replaces. The search's scan runs on a
// worker: for it the window thread's share of a keystroke and of a reload is measured, the time
// until the hits are shown, and beside them the scan itself on the window's connection, which is
// what a keystroke cost the window thread when it scanned there.
//
// Each run works on a copy of the generated database that already holds the indexes the store
// makes when it opens; making them on the generated file is measured once, as the first start
// after an update costs it. Memory is the process's resident set after the operation (and its
// peak): run one benchmark alone (--benchmark_filter) to read a figure of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>

#include "store/db.h"
#include "window/reader/background_search.h"
#include "window/reader/reader.h"

namespace {

using vantrel::Db;
using vantrel::ListFilter;
using vantrel::Reader;

namespace fs = std::filesystem;

const fs::path kGenerated = "/tmp/vantrel-store-bench-v1.sqlite";
const fs::path kIndexed = "/tmp/vantrel-reader-bench-indexed.sqlite";
const fs::path kWork = "/tmp/vantrel-reader-bench-work.sqlite";

// The rows of the item list a window of ordinary height shows.
constexpr std::size_t kScreenRows = 40;

constexpr const char* kQuery = "trasil silum";
// The same words in another order: the same hits, yet a new query to scan for.
constexpr const char* kQueryReordered = "silum trasil";

void remove_database(const fs::path& path) {
    fs::remove(path);
    fs::remove(path.string() + "-wal");
    fs::remove(path.string() + "-shm");
}

void copy_database(const fs::path& from, const fs::path& to) {
    remove_database(to);
    fs::copy_file(from, to);
}

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1e3;
}

void memory_counters(benchmark::State& state) {
    state.counters["rss_MB"] = resident_mb();
    state.counters["peak_MB"] = peak_mb();
}

// The indexed copy, made once per machine; the working copy, once per run.
const std::string& work_path() {
    static const std::string path = [] {
        if (!fs::exists(kGenerated)) {
            throw std::runtime_error(kGenerated.string() +
                                     " is missing: run store_bench once to generate it");
        }
        if (!fs::exists(kIndexed)) {
            copy_database(kGenerated, kIndexed);
            const auto start = std::chrono::steady_clock::now();
            auto db = Db::open(kIndexed.string());
            if (!db)
                throw std::runtime_error(db.error().message);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::fprintf(stderr,
                         "first opening of the generated store (makes the indexes): %.2f s\n",
                         took.count());
        }
        copy_database(kIndexed, kWork);
        setenv("VANTREL_DB", kWork.c_str(), 1);
        return kWork.string();
    }();
    return path;
}

std::unique_ptr<Reader> open_reader() {
    work_path();
    auto reader = std::make_unique<Reader>();
    if (reader->notice)
        throw std::runtime_error(reader->notice->text);
    return reader;
}

Reader& shared_reader() {
    static std::unique_ptr<Reader> reader = open_reader();
    return *reader;
}

// Types a query into the search field.
void type_query(Reader& reader, const std::string& text) {
    reader.search.buffer = vantrel::buffer::Buffer({text});
    reader.run_search();
}

// Runs the event loop until the search's hits are listed.
void wait_for_hits(Reader& reader) {
    if (!reader.scanning)
        return;
    QEventLoop loop;
    QObject::connect(&reader, &Reader::changed, &loop, [&] {
        if (!reader.scanning)
            loop.quit();
    });
    loop.exec();
}

// No refresh runs meanwhile: the queue is emptied and the fetches under way are let finish.
void stop_refreshing(Reader& reader) {
    reader.pending.clear();
    QEventLoop loop;
    while (reader.in_flight > 0)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Reads the texts of the rows a screen shows, as the list view does when it paints.
void read_screen(Reader& reader) {
    for (std::size_t index = 0; index < std::min(kScreenRows, reader.items.size()); ++index)
        benchmark::DoNotOptimize(reader.item(index));
}

// Start-up: the database opened, the settings read, everything reloaded and queued, and the
// first screen of the item list read.
void BM_Reader_Start(benchmark::State& state) {
    work_path();
    for (auto _ : state) {
        auto reader = open_reader();
        read_screen(*reader);
        state.counters["rows"] = static_cast<double>(reader->items.size());
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
    memory_counters(state);
}

// One reload of everything with All Items shown, then the screen read again.
void BM_Reader_Reload(benchmark::State& state) {
    Reader& reader = shared_reader();
    reader.show_feed(ListFilter::all());
    for (auto _ : state) {
        reader.reload();
        read_screen(reader);
    }
    memory_counters(state);
}

void BM_Reader_ReloadCounts(benchmark::State& state) {
    Reader& reader = shared_reader();
    for (auto _ : state)
        reader.reload_counts();
}

// The item list of one scope: 0 All, 1 Today, 2 a folder, 3 a subscription.
void BM_Reader_ReloadItems(benchmark::State& state) {
    Reader& reader = shared_reader();
    const ListFilter filters[] = {ListFilter::all(), ListFilter::today(), ListFilter::folder(3),
                                  ListFilter::feed(250)};
    reader.filter = filters[state.range(0)];
    for (auto _ : state) {
        reader.reload_items();
        read_screen(reader);
    }
    state.counters["rows"] = static_cast<double>(reader.items.size());
    reader.filter = ListFilter::all();
    reader.reload_items();
}

// The window thread's share of a keystroke that changes the query: the scan is handed to the
// worker and the hits found before are listed again, with the screen read. The scan runs while
// the timing is paused.
void BM_Reader_Search(benchmark::State& state) {
    Reader& reader = shared_reader();
    stop_refreshing(reader);
    reader.show_feed(ListFilter::all());
    type_query(reader, kQuery);
    wait_for_hits(reader);
    bool reordered = false;
    for (auto _ : state) {
        reordered = !reordered;
        type_query(reader, reordered ? kQueryReordered : kQuery);
        read_screen(reader);
        state.PauseTiming();
        wait_for_hits(reader);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(reader.items.size());
    type_query(reader, "");
}

// A keystroke until its hits are shown: the scan on the worker, the hits listed, the screen read.
void BM_Reader_SearchShown(benchmark::State& state) {
    Reader& reader = shared_reader();
    stop_refreshing(reader);
    reader.show_feed(ListFilter::all());
    bool reordered = false;
    for (auto _ : state) {
        reordered = !reordered;
        type_query(reader, reordered ? kQueryReordered : kQuery);
        wait_for_hits(reader);
        read_screen(reader);
    }
    state.counters["rows"] = static_cast<double>(reader.items.size());
    type_query(reader, "");
}

// The window thread's share of a full reload while searching (after marking read, say): the
// lists and counts, the hits found before listed again, a new scan handed to the worker.
void BM_Reader_ReloadWhileSearching(benchmark::State& state) {
    Reader& reader = shared_reader();
    stop_refreshing(reader);
    reader.show_feed(ListFilter::all());
    type_query(reader, kQuery);
    wait_for_hits(reader);
    for (auto _ : state) {
        reader.reload();
        read_screen(reader);
        state.PauseTiming();
        wait_for_hits(reader);
        state.ResumeTiming();
    }
    type_query(reader, "");
}

// The peer: the scan on the window's own connection, which a keystroke cost when the window
// thread searched itself.
void BM_Db_SearchKeys(benchmark::State& state) {
    Reader& reader = shared_reader();
    for (auto _ : state) {
        auto keys = reader.db.search_keys(kQuery);
        benchmark::DoNotOptimize(keys);
    }
}

// The scan on a read-only connection like the worker's: 0 without, 1 with its interrupt check.
void BM_Db_SearchKeysReadOnly(benchmark::State& state) {
    auto db = Db::open(vantrel::read_only_uri(work_path()));
    if (!db)
        throw std::runtime_error(db.error().message);
    if (state.range(0) == 1)
        db->set_interrupt([] { return false; });
    for (auto _ : state) {
        auto keys = db->search_keys(kQuery);
        benchmark::DoNotOptimize(keys);
    }
}

// The reload after one subscription's refresh, with All Items shown (0) or a search (1).
void BM_Reader_ReloadFeed(benchmark::State& state) {
    Reader& reader = shared_reader();
    reader.show_feed(ListFilter::all());
    if (state.range(0) == 1) {
        type_query(reader, kQuery);
        wait_for_hits(reader);
    }
    for (auto _ : state) {
        reader.reload_feed(250);
        read_screen(reader);
    }
    state.counters["rows"] = static_cast<double>(reader.items.size());
    type_query(reader, "");
}

// Opening the items of the first screen one after the other (each read, converted, marked read
// and followed by the counts).
void BM_Reader_SelectItem(benchmark::State& state) {
    Reader& reader = shared_reader();
    reader.show_feed(ListFilter::all());
    std::size_t index = 0;
    for (auto _ : state) {
        reader.select_item(index);
        index = (index + 1) % kScreenRows;
    }
}

// The store's part of the All Items reload: the keys of every row.
void BM_Db_ItemKeysAll(benchmark::State& state) {
    Reader& reader = shared_reader();
    for (auto _ : state) {
        auto keys = reader.db.item_keys(ListFilter::all());
        benchmark::DoNotOptimize(keys);
    }
}

// The peer: the whole list as one query of full rows.
void BM_Db_ItemsAll(benchmark::State& state) {
    Reader& reader = shared_reader();
    for (auto _ : state) {
        auto items = reader.db.items(ListFilter::all());
        benchmark::DoNotOptimize(items);
    }
    memory_counters(state);
}

BENCHMARK(BM_Reader_Start)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reader_Reload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader_ReloadCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader_ReloadItems)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader_ReloadFeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader_Search)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Reader_SearchShown)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Reader_ReloadWhileSearching)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Db_SearchKeys)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Db_SearchKeysReadOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Reader_SelectItem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Db_ItemKeysAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Db_ItemsAll)->Unit(benchmark::kMillisecond)->Iterations(2);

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
    return 0;
}
