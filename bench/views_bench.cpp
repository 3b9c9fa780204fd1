// The main window's drawing cost against the size of the store: one full repaint of the window
// and one scroll step (a wheel notch, 48 px) of each list, with 100 items in 5 subscriptions and
// with 200,000 items in 500 subscriptions (in 20 folders, all open), in each item list layout.
// Both lists paint only the rows in view, so the two sizes should cost the same; the budget is
// 8 ms per frame (120 Hz).
//
// The windows run on the offscreen platform (as in the tests) at 1200 × 760 with an item open,
// so the three panes are drawn. The large database is generated once and cached in /tmp.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>

#include "store/db.h"
#include "window/reader/reader.h"
#include "window/views/item_list_view.h"
#include "window/views/main_view.h"
#include "window/views/sidebar_view.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

struct Store {
    int feeds;
    int items;
    fs::path path;
};

const Store kSmall{5, 100, "/tmp/vantrel-views-bench-small-v1.sqlite"};
const Store kLarge{500, 200'000, "/tmp/vantrel-views-bench-large-v1.sqlite"};

void generate(const Store& store) {
    if (fs::exists(store.path))
        return;
    const fs::path partial = store.path.string() + ".partial";
    fs::remove(partial);
    {
        auto db = Db::open(partial.string());
        if (!db)
            throw std::runtime_error(db.error().message);
        std::vector<std::int64_t> folders;
        for (int f = 0; f < 20 && store.feeds >= 100; ++f)
            folders.push_back(db->add_folder("Folder " + std::to_string(f)).value());
        const int per_feed = store.items / store.feeds;
        const std::int64_t now = 1'700'000'000;
        for (int s = 0; s < store.feeds; ++s) {
            std::optional<std::int64_t> folder;
            if (!folders.empty())
                folder = folders[static_cast<std::size_t>(s) % folders.size()];
            const auto added = db->add_feed("https://feed" + std::to_string(s) + ".example/rss",
                                            std::nullopt, std::nullopt, folder);
            if (!added)
                throw std::runtime_error(added.error().message);
            std::vector<NewItem> items;
            for (int i = 0; i < per_feed; ++i) {
                NewItem item;
                item.guid = std::to_string(i);
                item.title = "Item " + std::to_string(i) + " of subscription " + std::to_string(s) +
                             ", a title of ordinary length";
                item.link = "https://feed" + std::to_string(s) + ".example/" + std::to_string(i);
                item.published = now - (static_cast<std::int64_t>(i) * store.feeds + s) * 60;
                item.snippet =
                    "The first words of the item's text, long enough to need cutting at the "
                    "edge of the list, as snippets usually are in a feed reader's list.";
                item.body = item.snippet;
                if (i % 3 == 0)
                    item.image = "https://img.example/" + std::to_string(i) + ".jpg";
                items.push_back(std::move(item));
            }
            if (auto stored = db->upsert_items(added->id, items); !stored)
                throw std::runtime_error(stored.error().message);
        }
    }
    fs::rename(partial, store.path);
}

// A window over a copy of the store, with an item open.
struct Window {
    std::unique_ptr<QWidget> top;
    Reader* reader = nullptr;
    MainView* view = nullptr;

    explicit Window(const Store& store, ListView layout) {
        generate(store);
        const fs::path work = "/tmp/vantrel-views-bench-work.sqlite";
        fs::remove(work);
        fs::remove(work.string() + "-wal");
        fs::remove(work.string() + "-shm");
        fs::copy_file(store.path, work);
        setenv("VANTREL_DB", work.c_str(), 1);
        top = std::make_unique<QWidget>();
        reader = new Reader(top.get());
        reader->pending.clear();  // nothing is fetched here
        reader->queued.clear();
        reader->view = layout;
        view = new MainView(reader, top.get());
        auto* column = new QVBoxLayout(top.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        top->resize(1200, 760);
        top->show();
        reader->select_item(3);
        QApplication::processEvents();
        top->repaint();
    }

    ~Window() { delete view; }
};

void set_counters(benchmark::State& state, const Store& store) {
    state.counters["items"] = store.items;
    state.counters["feeds"] = store.feeds;
}

void BM_FullRepaint(benchmark::State& state, const Store* store, ListView layout) {
    Window window(*store, layout);
    for (auto _ : state)
        window.top->repaint();
    set_counters(state, *store);
}

// One wheel notch down the item list, repainted; back to the top when the end is reached.
void BM_ItemListScrollStep(benchmark::State& state, const Store* store, ListView layout) {
    Window window(*store, layout);
    ItemRows* rows = window.view->item_list()->rows();
    QScrollBar* bar = rows->verticalScrollBar();
    // Start well inside the list, where every painted row is read from the database as it comes
    // into view.
    bar->setValue(bar->maximum() / 2);
    for (auto _ : state) {
        bar->setValue(bar->value() + 48 > bar->maximum() ? 0 : bar->value() + 48);
        rows->viewport()->repaint();
    }
    set_counters(state, *store);
}

void BM_SidebarScrollStep(benchmark::State& state, const Store* store) {
    Window window(*store, ListView::List);
    FeedList* list = window.view->sidebar()->list();
    QScrollBar* bar = list->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + 48 > bar->maximum() ? 0 : bar->value() + 48);
        list->viewport()->repaint();
    }
    set_counters(state, *store);
}

void register_all() {
    const std::pair<const char*, ListView> layouts[] = {
        {"titles", ListView::Titles}, {"list", ListView::List}, {"magazine", ListView::Magazine}};
    for (const auto& [size, store] :
         {std::pair("100_items", &kSmall), std::pair("200000_items", &kLarge)}) {
        for (const auto& [name, layout] : layouts) {
            benchmark::RegisterBenchmark(("FullRepaint/" + std::string(size) + "/" + name).c_str(),
                                         BM_FullRepaint, store, layout)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("ItemListScrollStep/" + std::string(size) + "/" + name).c_str(),
                BM_ItemListScrollStep, store, layout)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("SidebarScrollStep/" + std::string(size)).c_str(),
                                     BM_SidebarScrollStep, store)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
