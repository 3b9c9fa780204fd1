// URL parsing throughput over the href and src values of the shared article pages, each with
// its page's base: `input<TAB>base` per line, split at the last tab, with \\, \t, \n and \r
// escaped in the input. The list is written by the anchor benchmarks (urls.tsv); its path comes
// from VANTREL_URL_LIST, else /tmp/anchors-build/urls.tsv. Without the file the benchmarks
// report an error and measure nothing.
//
//   ParseWithBase:       parse(base) then parse(input, &base) per line, the work Node's
//                        `new URL(input, base).href` does;
//   ParseAgainstParsed:  the bases parsed once beforehand, as a page's links are resolved.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantrel/url/url.h"

namespace {

struct UrlList {
    std::vector<std::string> inputs;
    std::vector<std::string> bases;
    std::string path;
};

std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

const UrlList& url_list() {
    static const UrlList list = [] {
        UrlList l;
        const char* env = std::getenv("VANTREL_URL_LIST");
        l.path = env != nullptr ? env : "/tmp/anchors-build/urls.tsv";
        std::ifstream in(l.path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            const std::size_t tab = line.rfind('\t');
            if (tab == std::string::npos)
                continue;
            l.inputs.push_back(unescape(std::string_view(line).substr(0, tab)));
            l.bases.push_back(line.substr(tab + 1));
        }
        return l;
    }();
    return list;
}

void ParseWithBase(benchmark::State& state) {
    const UrlList& list = url_list();
    if (list.inputs.empty()) {
        state.SkipWithError(
            ("no URL list at " + list.path + " (run the anchor benchmarks)").c_str());
        return;
    }
    std::size_t failures = 0;
    for (auto _ : state) {
        std::size_t length = 0;
        failures = 0;
        for (std::size_t i = 0; i < list.inputs.size(); ++i) {
            const auto base = vantrel::url::parse(list.bases[i]);
            const auto url = vantrel::url::parse(list.inputs[i], base ? &*base : nullptr);
            if (url) {
                length += url->href().size();
            } else {
                ++failures;
            }
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.inputs.size()));
    state.counters["failures"] = static_cast<double>(failures);
}

void ParseAgainstParsed(benchmark::State& state) {
    const UrlList& list = url_list();
    if (list.inputs.empty()) {
        state.SkipWithError(
            ("no URL list at " + list.path + " (run the anchor benchmarks)").c_str());
        return;
    }
    std::vector<vantrel::url::Url> bases;
    for (const std::string& base : list.bases) {
        bases.push_back(vantrel::url::parse(base).value_or(vantrel::url::Url{}));
    }
    for (auto _ : state) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < list.inputs.size(); ++i) {
            const auto url = vantrel::url::parse(list.inputs[i], &bases[i]);
            if (url)
                length += url->href().size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.inputs.size()));
}

BENCHMARK(ParseWithBase)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAgainstParsed)->Unit(benchmark::kMillisecond);

}  // namespace
