// HTML5 tokenizer throughput (MB/s) over every article page in the test data.
//
// The sink counts tokens and switches the tokenizer the way a tree builder does for HTML
// elements (scripting enabled): title and textarea to RCDATA; style, xmp, iframe, noembed,
// noframes and noscript to RAWTEXT; script to script data; plaintext to PLAINTEXT; nothing
// inside svg or math (a depth counter stands in for the tree builder's foreign content). The
// tag and attribute counts are printed as counters so they can be checked against another
// tokenizer's over the same pages.
//
// The timing covers `tokenize` as a caller pays for it: UTF-8 validation and preprocessing
// included.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "corpus.h"
#include "vantrel/html/tokenizer.h"

namespace {

using vantrel::html::Next;

using vantrel::bench::pages;

class CountingSink : public vantrel::html::Sink {
public:
    Next tag(const vantrel::html::Tag& tag) override {
        ++tokens;
        ++tags;
        attributes += tag.attributes.size();
        const std::string_view name = tag.name;
        const bool foreign_root = name == "svg" || name == "math";
        if (tag.end) {
            if (foreign_root && foreign_depth > 0)
                --foreign_depth;
            return Next::Continue;
        }
        if (foreign_root) {
            if (!tag.self_closing)
                ++foreign_depth;
            return Next::Continue;
        }
        if (foreign_depth > 0)
            return Next::Continue;
        if (name == "title" || name == "textarea")
            return Next::Rcdata;
        if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
            name == "noframes" || name == "noscript") {
            return Next::Rawtext;
        }
        if (name == "script")
            return Next::ScriptData;
        if (name == "plaintext")
            return Next::Plaintext;
        return Next::Continue;
    }

    void characters(std::string_view text) override {
        ++tokens;
        character_bytes += text.size();
    }

    void null_character() override { ++tokens; }

    void comment(std::string_view) override { ++tokens; }

    void doctype(const vantrel::html::Doctype&) override { ++tokens; }

    void end_of_file() override { ++tokens; }

    std::size_t tokens = 0;
    std::size_t tags = 0;
    std::size_t attributes = 0;
    std::size_t character_bytes = 0;
    unsigned foreign_depth = 0;
};

void BM_TokenizePages(benchmark::State& state) {
    const auto& texts = pages();
    if (texts.empty()) {
        state.SkipWithError("no pages in " VANTREL_TESTDATA_DIR "/pages");
        return;
    }
    std::size_t bytes = 0;
    for (const auto& t : texts)
        bytes += t.size();
    CountingSink totals;
    for (auto _ : state) {
        totals = CountingSink();
        for (const auto& t : texts) {
            CountingSink sink;
            vantrel::html::tokenize(t, sink);
            totals.tokens += sink.tokens;
            totals.tags += sink.tags;
            totals.attributes += sink.attributes;
        }
        benchmark::DoNotOptimize(totals.tokens);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    // Decimal megabytes per second, the unit other tokenizers' figures are given in
    // (bytes_per_second above is in binary units).
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
    state.counters["pages"] = static_cast<double>(texts.size());
    state.counters["tags"] = static_cast<double>(totals.tags);
    state.counters["attrs"] = static_cast<double>(totals.attributes);
    state.counters["tokens"] = static_cast<double>(totals.tokens);
}

// Wall-clock time, as other tokenizers are timed.
BENCHMARK(BM_TokenizePages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
