// Every page of the corpus of real article pages opened in the reading pane, as an item's
// content: built, laid out, painted with everything selected, and copied. Run under the
// sanitizers, this is what finds the pages that crash or read out of bounds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollArea>
#include <QScrollBar>

#include "views_testing.h"
#include "window/pane/block_box.h"
#include "window/pane/reading_pane.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> pages() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(fs::path(VANTREL_TESTDATA_DIR) / "pages")) {
        if (entry.path().extension() == ".html")
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The pages' images are on the web: the test fixture's proxy refuses them, so they fail at once
// without leaving the machine.
class ReadingPaneCorpus : public ReaderTest {};

TEST_F(ReadingPaneCorpus, EveryPageOpens) {
    const auto paths = pages();
    ASSERT_FALSE(paths.empty());
    const std::int64_t feed = add_feed("https://pages.example/feed");
    std::vector<NewItem> items;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        NewItem item;
        item.guid = paths[i].filename().string();
        item.title = item.guid;
        // Newest first in the list: page i is row i.
        item.published = 1'700'000'000 - static_cast<std::int64_t>(i);
        item.link = "https://pages.example/" + item.guid;
        item.content = read(paths[i]);
        items.push_back(std::move(item));
    }
    ASSERT_TRUE(seed().upsert_items(feed, items));

    ViewWindow window = open_view();
    auto* pane = new ReadingPane(window.reader, window.view);
    window.view->set_reading_pane(pane);
    Reader& reader = *window.reader;
    ASSERT_EQ(reader.items.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].filename().string());
        reader.select_item(i);
        QApplication::processEvents();
        ASSERT_TRUE(reader.article);
        ASSERT_TRUE(pane->column());
        EXPECT_GT(pane->column()->height(), 0);
        // Everything selected, painted at the top and at the bottom, and copied.
        reader.select_all();
        pane->grab();
        QScrollBar* bar = pane->scroll_area()->verticalScrollBar();
        bar->setValue(bar->maximum());
        pane->grab();
        reader.copy();
        EXPECT_TRUE(QApplication::clipboard()->text().startsWith(
            QString::fromStdString(reader.article->title)));
    }
}

}  // namespace
}  // namespace vantrel::testing
