// Plain-text throughput (MB/s of HTML) over every article page in the shared test data:
// `text::plain_text` and `text::snippet` as item storage calls them (each converts its HTML
// anew), the HTML-to-text renderer alone, and gumbo's tree building alone as the floor that the
// renderer stands on.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include "article/plain_text.h"
#include "corpus.h"
#include "vantrel/html/to_text.h"

namespace {

using vantrel::bench::pages;

template <typename F>
void over_pages(benchmark::State& state, F&& f) {
    if (pages().empty()) {
        state.SkipWithError("no pages in the test data");
        return;
    }
    for (auto _ : state) {
        for (const std::string& page : pages())
            f(page);
    }
    state.SetBytesProcessed(state.iterations() * vantrel::bench::pages_bytes());
    state.counters["pages"] = static_cast<double>(pages().size());
}

void BM_PlainTextAndSnippet(benchmark::State& state) {
    over_pages(state, [](const std::string& page) {
        benchmark::DoNotOptimize(vantrel::text::plain_text(page));
        benchmark::DoNotOptimize(vantrel::text::snippet(page));
    });
}

void BM_PlainText(benchmark::State& state) {
    over_pages(state, [](const std::string& page) {
        benchmark::DoNotOptimize(vantrel::text::plain_text(page));
    });
}

void BM_Snippet(benchmark::State& state) {
    over_pages(state, [](const std::string& page) {
        benchmark::DoNotOptimize(vantrel::text::snippet(page));
    });
}

void BM_HtmlToText(benchmark::State& state) {
    over_pages(state, [](const std::string& page) {
        benchmark::DoNotOptimize(vantrel::html::to_text(page));
    });
}

// Peer: gumbo's parse and teardown with no walk at all.
void BM_GumboParseOnly(benchmark::State& state) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    over_pages(state, [&](const std::string& page) {
        GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&options, output);
    });
}

BENCHMARK(BM_PlainTextAndSnippet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snippet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
