// Every feed of the corpus in the test data (real feeds and other readers' fixtures): no crash
// under the sanitizers, every document in a feed format read, texts valid UTF-8, dates plausible.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantrel/base/utf8.h"
#include "vantrel/feed/feed.h"

namespace vantrel::feed {
namespace {

const std::string kFeeds = VANTREL_TESTDATA_DIR "/feeds";

struct Row {
    std::string file;
    std::string format;
};

std::vector<Row> manifest() {
    std::ifstream in(kFeeds + "/MANIFEST.tsv");
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        if (cols.size() > 7)
            rows.push_back({cols[0].substr(std::string("feeds/").size()), cols[7]});
    }
    return rows;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool is_feed_format(const std::string& format) {
    return format.starts_with("rss") || format == "rdf-other" ||
           (format.starts_with("atom") && format != "atom-entry-1.0") ||
           format.starts_with("jsonfeed");
}

TEST(FeedCorpus, ReadsEveryFeed) {
    const std::vector<Row> rows = manifest();
    ASSERT_GT(rows.size(), 800u);
    // 1990 to 2100: every date in the corpus lies there (one feed dates an entry 1970 on
    // purpose; it is counted, not failed).
    const std::int64_t low = 631152000;
    const std::int64_t high = 4102444800;
    std::size_t entries = 0;
    std::size_t dated = 0;
    std::size_t early = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // An exact-size copy, so that reading past the end is caught.
        const std::string bytes = read_file(kFeeds + "/" + row.file);
        auto feed = parse(bytes, "https://example.org/" + row.file);
        if (!is_feed_format(row.format))
            continue;
        ASSERT_TRUE(feed) << feed.error().message;
        for (const Entry& e : feed->entries) {
            ++entries;
            EXPECT_TRUE(utf8::is_valid(e.id));
            if (e.title) {
                EXPECT_TRUE(utf8::is_valid(e.title->content));
            }
            if (e.content && e.content->body) {
                EXPECT_TRUE(utf8::is_valid(*e.content->body));
            }
            if (e.summary) {
                EXPECT_TRUE(utf8::is_valid(e.summary->content));
            }
            for (const Link& l : e.links)
                EXPECT_FALSE(l.href.empty());
            for (const auto t : {e.published, e.updated}) {
                if (!t)
                    continue;
                ++dated;
                if (*t < low)
                    ++early;
                EXPECT_LT(*t, high);
            }
        }
    }
    EXPECT_GT(entries, 2500u);
    EXPECT_GT(dated, entries / 2);
    EXPECT_LE(early, 2u);
}

}  // namespace
}  // namespace vantrel::feed
