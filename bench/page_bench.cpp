// Throughput (MB/s) of page scraping over every page in the test data, beside gumbo's
// bare parse of the same pages in the same run.
//
// `page::posts` and `page::article` each parse the page themselves (the refresh calls them on
// different pages: the index and a post page), so each is measured on its own against one bare
// parse, and the pair against two. Two bare parses: gumbo's defaults (parse errors recorded),
// and with error records off as ours runs it; ours adds the nesting-bound scan and the
// flattening teardown.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include "corpus.h"
#include "retrieval/page.h"

namespace {

// The pages decoded as a refresh reads them.
const std::vector<std::string>& pages() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> texts;
        for (const std::string& bytes : vantrel::bench::pages())
            texts.push_back(vantrel::page::decode(bytes));
        return texts;
    }();
    return all;
}

void report(benchmark::State& state, int parses_per_page) {
    std::size_t bytes = 0;
    for (const auto& page : pages())
        bytes += page.size();
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
    state.counters["pages"] = static_cast<double>(pages().size());
    state.counters["parses"] = parses_per_page;
}

void BM_GumboBareParse(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& page : pages()) {
            GumboOutput* output =
                gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
            benchmark::DoNotOptimize(output->root);
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
    }
    report(state, 1);
}

void BM_GumboBareParseNoErrors(benchmark::State& state) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    for (auto _ : state) {
        for (const auto& page : pages()) {
            GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
            benchmark::DoNotOptimize(output->root);
            gumbo_destroy_output(&options, output);
        }
    }
    report(state, 1);
}

void BM_PagePosts(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& page : pages())
            benchmark::DoNotOptimize(vantrel::page::posts(page, "https://example.com/"));
    }
    report(state, 1);
}

void BM_PageArticle(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& page : pages())
            benchmark::DoNotOptimize(vantrel::page::article(page));
    }
    report(state, 1);
}

void BM_PagePostsAndArticle(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& page : pages()) {
            benchmark::DoNotOptimize(vantrel::page::posts(page, "https://example.com/"));
            benchmark::DoNotOptimize(vantrel::page::article(page));
        }
    }
    report(state, 2);
}

// A page shaped against the link-section dates: a long run of elements, then many links in the
// same container, so that every link's nearest ancestors hold a long stretch before any link.
const std::string& many_links_page() {
    static const std::string page = [] {
        std::string html = "<!doctype html><body><div>";
        for (int i = 0; i < 100'000; ++i)
            html += "<i></i>";
        for (int i = 0; i < 20'000; ++i)
            html += "<p><a href=/notes/" + std::to_string(i) + ">A note title</a></p>";
        return html + "</div></body>";
    }();
    return page;
}

void BM_GumboBareParseManyLinks(benchmark::State& state) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const std::string& page = many_links_page();
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
        benchmark::DoNotOptimize(output->root);
        gumbo_destroy_output(&options, output);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(page.size()) * state.iterations());
}

void BM_PagePostsManyLinks(benchmark::State& state) {
    const std::string& page = many_links_page();
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::page::posts(page, "https://example.com/"));
    state.SetBytesProcessed(static_cast<std::int64_t>(page.size()) * state.iterations());
}

BENCHMARK(BM_GumboBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboBareParseNoErrors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePosts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageArticle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePostsAndArticle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboBareParseManyLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagePostsManyLinks)->Unit(benchmark::kMillisecond);

}  // namespace
