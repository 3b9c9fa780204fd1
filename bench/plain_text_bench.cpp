// Plain-text throughput (MB/s of HTML) over every article page in the test data:
// `text::plain_text` and `text::snippet` as item storage calls them (each converts its HTML
// anew), the HTML-to-text renderer alone, and gumbo's tree building alone (a full HTML5 parse,
// the work the renderer once stood on). Then the scaling on hostile markup of 1 to 20 MB, the
// item size the download cap allows: misnested formatting, and an image tag with very many
// attributes. The time per MB must stay flat.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include "article/plain_text.h"
#include "article/text.h"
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

// Misnested formatting of a given size: links and bold text opened and closed out of order
// between words, the markup a tree builder keeps reopening (its tree grows thousands of levels
// deep). The argument is the size in MB; the time should grow in proportion.
const std::string& misnested(std::int64_t megabytes) {
    static std::map<std::int64_t, std::string> made;
    std::string& html = made[megabytes];
    if (html.empty()) {
        std::mt19937 random(1);
        const char* const pieces[] = {"<a href=\"x\">", "</a>", "<b>", "</b>", "word ", "more "};
        const auto size = static_cast<std::size_t>(megabytes) * 1000000;
        while (html.size() < size)
            html += pieces[random() % std::size(pieces)];
    }
    return html;
}

void BM_PlainTextAndSnippetMisnested(benchmark::State& state) {
    const std::string& html = misnested(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vantrel::text::plain_text(html));
        benchmark::DoNotOptimize(vantrel::text::snippet(html));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}

// The display blocks of the same input, which never needed a tree.
void BM_BlocksMisnested(benchmark::State& state) {
    const std::string& html = misnested(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::text::blocks(html));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}

// One img start tag of the given size in MB between two paragraphs: a source, then attributes
// with names of their own, every eighth repeating an earlier name (a duplicate the tokenizer
// drops, as the HTML standard says).
const std::string& many_attributes(std::int64_t megabytes) {
    static std::map<std::int64_t, std::string> made;
    std::string& html = made[megabytes];
    if (html.empty()) {
        const auto size = static_cast<std::size_t>(megabytes) * 1000000;
        html.reserve(size + 64);
        html = "<p>before</p><img src=\"https://example.com/i.png\" alt=\"picture\"";
        for (std::size_t i = 0; html.size() < size; ++i) {
            const std::size_t name = i % 8 == 7 ? i - 7 : i;
            html += " data-a";
            html += std::to_string(name);
            html += "=\"v\"";
        }
        html += "><p>after</p>";
    }
    return html;
}

void BM_PlainTextManyAttributes(benchmark::State& state) {
    const std::string& html = many_attributes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::text::plain_text(html));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}

void BM_SnippetManyAttributes(benchmark::State& state) {
    const std::string& html = many_attributes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::text::snippet(html));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}

void BM_BlocksManyAttributes(benchmark::State& state) {
    const std::string& html = many_attributes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::text::blocks(html));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}

BENCHMARK(BM_PlainTextAndSnippet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snippet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextAndSnippetMisnested)
    ->Arg(1)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlocksMisnested)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// 1 to 8 MB as often as the timer needs, the largest item the download cap allows once.
BENCHMARK(BM_PlainTextManyAttributes)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTextManyAttributes)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetManyAttributes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetManyAttributes)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlocksManyAttributes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlocksManyAttributes)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
