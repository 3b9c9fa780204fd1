// The reading pane's cost on the article pages of the test data, for the largest page and for
// the page of median size:
//  - opening an item: from Reader::select_item to the laid-out column (the item read from the
//    database, its HTML turned into blocks, its image downloads started, the block widgets
//    built and laid out at the pane's width); budget 50 ms for the median page, 250 ms for the
//    largest;
//  - one repaint while drag-selecting across the whole article: the pointer moves (the head of
//    a selection that starts at the title changes), and the pane's view is repainted with the
//    article selected from top to bottom; budget 8 ms (a frame at 120 Hz).
//
// The window runs on the offscreen platform at 1200 × 760, so the reading pane is 660 px wide.
// The pages' images are on the web: downloads go to a proxy on a closed local port and fail at
// once, so nothing leaves the machine and the figures do not depend on the network.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "corpus.h"
#include "store/db.h"
#include "window/pane/article_text.h"
#include "window/pane/block_box.h"
#include "window/pane/reading_pane.h"
#include "window/reader/reader.h"
#include "window/views/main_view.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

// The largest page and the page of median size, by bytes.
const std::string& page(bool largest) {
    static const auto chosen = [] {
        std::vector<const std::string*> by_size;
        for (const std::string& text : bench::pages())
            by_size.push_back(&text);
        if (by_size.empty())
            throw std::runtime_error("no pages in " VANTREL_TESTDATA_DIR "/pages");
        std::sort(by_size.begin(), by_size.end(),
                  [](const std::string* a, const std::string* b) { return a->size() < b->size(); });
        return std::pair(by_size.back(), by_size[by_size.size() / 2]);
    }();
    return largest ? *chosen.first : *chosen.second;
}

// A window on a fresh database holding the page (row 0) and a tiny item (row 1).
struct Window {
    std::unique_ptr<QWidget> top;
    Reader* reader = nullptr;
    MainView* view = nullptr;
    ReadingPane* pane = nullptr;

    explicit Window(const std::string& html) {
        const fs::path path = "/tmp/vantrel-reading-pane-bench.sqlite";
        fs::remove(path);
        fs::remove(path.string() + "-wal");
        fs::remove(path.string() + "-shm");
        {
            auto db = Db::open(path.string());
            if (!db)
                throw std::runtime_error(db.error().message);
            const auto feed = db->add_feed("https://pages.example/feed", std::nullopt, std::nullopt,
                                           std::nullopt);
            if (!feed)
                throw std::runtime_error(feed.error().message);
            std::vector<NewItem> items(2);
            items[0].guid = "page";
            items[0].title = "The page of the corpus, with a title of ordinary length";
            items[0].link = "https://pages.example/page";
            items[0].published = 1'700'000'001;
            items[0].content = html;
            items[1].guid = "tiny";
            items[1].title = "Tiny";
            items[1].published = 1'700'000'000;
            items[1].content = "<p>Nothing much.</p>";
            if (auto stored = db->upsert_items(feed->id, items); !stored)
                throw std::runtime_error(stored.error().message);
        }
        setenv("VANTREL_DB", path.c_str(), 1);
        top = std::make_unique<QWidget>();
        reader = new Reader(top.get());
        reader->pending.clear();  // nothing is fetched here
        reader->queued.clear();
        view = new MainView(reader, top.get());
        pane = new ReadingPane(reader, view);
        view->set_reading_pane(pane);
        auto* column = new QVBoxLayout(top.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        top->resize(1200, 760);
        top->show();
        QApplication::processEvents();
    }

    ~Window() { delete view; }

    // Lets the failed image downloads land and the old column go.
    static void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void BM_OpenItem(benchmark::State& state, bool largest) {
    Window window(page(largest));
    Reader& reader = *window.reader;
    std::size_t blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        reader.select_item(0);
        const auto end = std::chrono::steady_clock::now();
        if (!window.pane->column() || window.pane->column()->height() <= 0)
            state.SkipWithError("no column");
        blocks = reader.article->blocks.size();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        Window::settle();
        reader.select_item(1);
        Window::settle();
    }
    state.counters["page_bytes"] = static_cast<double>(page(largest).size());
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page(largest).size()));
}

void BM_DragRepaint(benchmark::State& state, bool largest) {
    Window window(page(largest));
    Reader& reader = *window.reader;
    reader.select_item(0);
    Window::settle();
    QScrollArea* scroll = window.pane->scroll_area();
    QWidget* viewport = scroll->viewport();
    // Pressed at the start of the title, dragged to the end of the article and held there:
    // everything is selected and the view shows the end.
    const auto texts = window.pane->findChildren<ArticleText*>();
    const QPointF title = texts.front()->mapTo(window.top.get(), QPointF(1, 1));
    reader.start_article_selection(title, 1, false);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    Window::settle();
    const QPointF low = viewport->mapTo(window.top.get(), QPointF(200, viewport->height() - 60));
    const QPointF lower = viewport->mapTo(window.top.get(), QPointF(300, viewport->height() - 30));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        reader.drag_article_selection(flip ? low : lower);
        viewport->repaint();
    }
    state.counters["texts"] = static_cast<double>(reader.article_layouts.size());
}

void register_all() {
    for (const auto& [name, largest] : {std::pair("largest", true), std::pair("median", false)}) {
        benchmark::RegisterBenchmark((std::string("OpenItem/") + name).c_str(), BM_OpenItem,
                                     largest)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DragRepaint/") + name).c_str(), BM_DragRepaint,
                                     largest)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* proxy : {"all_proxy", "ALL_PROXY", "http_proxy", "https_proxy"})
        setenv(proxy, "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    QApplication app(argc, argv);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
