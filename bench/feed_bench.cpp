// Feed parsing throughput over the feed corpus of the test data: every XML feed of
// feeds/MANIFEST.tsv (the rows xmllint was run on, the same set the peer measurements
// give libxml2 and Python's feedparser), each parsed with its own address as base.
//
//   LibxmlBareParse:  xmlReadMemory + xmlFreeDoc with NONET | RECOVER, the floor under any
//                     reader built on libxml2's tree;
//   FeedParse:        vantrel::feed::parse, bytes to feed records (encoding settled, entities
//                     rewritten, the tree walked, addresses resolved, dates read);
//   FetchParse:       fetch::parse, the above plus every entry mapped to a stored item (titles
//                     and the content rendered to plain text, snippet, first image).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include "retrieval/feeds.h"
#include "vantrel/feed/feed.h"

namespace {

struct Document {
    std::string address;
    std::string bytes;
};

struct Corpus {
    std::vector<Document> documents;
    std::size_t bytes = 0;
};

const Corpus& xml_feeds() {
    static const Corpus corpus = [] {
        Corpus c;
        const std::string dir = VANTREL_TESTDATA_DIR "/feeds";
        std::ifstream manifest(dir + "/MANIFEST.tsv");
        std::string line;
        std::getline(manifest, line);
        while (std::getline(manifest, line)) {
            std::vector<std::string> cols;
            std::stringstream ss(line);
            std::string col;
            while (std::getline(ss, col, '\t'))
                cols.push_back(col);
            if (cols.size() < 11 || cols[10] == "-")
                continue;  // JSON Feed files: no XML
            std::ifstream in(VANTREL_TESTDATA_DIR "/" + cols[0], std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            c.documents.push_back({"https://example.org/" + cols[0], bytes.str()});
            c.bytes += c.documents.back().bytes.size();
        }
        return c;
    }();
    return corpus;
}

void LibxmlBareParse(benchmark::State& state) {
    const Corpus& corpus = xml_feeds();
    for (auto _ : state) {
        for (const Document& d : corpus.documents) {
            xmlDoc* doc = xmlReadMemory(
                d.bytes.data(), static_cast<int>(d.bytes.size()), nullptr, nullptr,
                XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            benchmark::DoNotOptimize(doc);
            if (doc != nullptr)
                xmlFreeDoc(doc);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
    state.counters["feeds"] = static_cast<double>(corpus.documents.size());
}

BENCHMARK(LibxmlBareParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void FeedParse(benchmark::State& state) {
    const Corpus& corpus = xml_feeds();
    std::size_t entries = 0;
    for (auto _ : state) {
        for (const Document& d : corpus.documents) {
            auto feed = vantrel::feed::parse(d.bytes, d.address);
            if (feed)
                entries += feed->entries.size();
            benchmark::DoNotOptimize(feed);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(entries));
}

BENCHMARK(FeedParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void FetchParse(benchmark::State& state) {
    const Corpus& corpus = xml_feeds();
    std::size_t items = 0;
    for (auto _ : state) {
        for (const Document& d : corpus.documents) {
            auto parsed = vantrel::fetch::parse(d.bytes, d.address);
            if (parsed)
                items += parsed->items.size();
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}

BENCHMARK(FetchParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
