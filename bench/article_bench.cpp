// Throughput (MB/s) of text::blocks over every article page in the test data, beside
// the bare tokenizer over the same pages in the same run.
//
// The baseline sink does the least a consumer must: it switches the tokenizer for the
// elements whose content is not markup (the same elements the block builder switches for) and
// touches every character run. The difference between the two figures is the builder's cost:
// tag lookup, white-space collapsing, runs, address resolution and cards.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "article/text.h"
#include "corpus.h"
#include "vantrel/html/tokenizer.h"

namespace {

using vantrel::html::Next;

using vantrel::bench::pages;

std::size_t total_bytes(const std::vector<std::string>& texts) {
    std::size_t bytes = 0;
    for (const auto& t : texts)
        bytes += t.size();
    return bytes;
}

void report(benchmark::State& state, std::size_t bytes, std::size_t pages) {
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
    state.counters["pages"] = static_cast<double>(pages);
}

class SwitchingSink : public vantrel::html::Sink {
public:
    Next tag(const vantrel::html::Tag& tag) override {
        ++tags;
        if (tag.end || tag.self_closing)
            return Next::Continue;
        const std::string_view name = tag.name;
        if (name == "title" || name == "textarea")
            return Next::Rcdata;
        if (name == "style" || name == "iframe" || name == "noframes")
            return Next::Rawtext;
        if (name == "script")
            return Next::ScriptData;
        return Next::Continue;
    }

    void characters(std::string_view text) override { bytes += text.size(); }

    std::size_t tags = 0;
    std::size_t bytes = 0;
};

void BM_TokenizerOnly(benchmark::State& state) {
    const auto& texts = pages();
    if (texts.empty()) {
        state.SkipWithError("no pages in " VANTREL_TESTDATA_DIR "/pages");
        return;
    }
    for (auto _ : state) {
        std::size_t tags = 0;
        for (const auto& t : texts) {
            SwitchingSink sink;
            vantrel::html::tokenize(t, sink);
            tags += sink.tags + sink.bytes;
        }
        benchmark::DoNotOptimize(tags);
    }
    report(state, total_bytes(texts), texts.size());
}

void BM_Blocks(benchmark::State& state) {
    const auto& texts = pages();
    if (texts.empty()) {
        state.SkipWithError("no pages in " VANTREL_TESTDATA_DIR "/pages");
        return;
    }
    std::size_t blocks = 0;
    for (auto _ : state) {
        blocks = 0;
        for (const auto& t : texts)
            blocks += vantrel::text::blocks(t, "https://example.com/articles/page").size();
        benchmark::DoNotOptimize(blocks);
    }
    report(state, total_bytes(texts), texts.size());
    state.counters["blocks"] = static_cast<double>(blocks);
}

BENCHMARK(BM_TokenizerOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
