// URL parsing throughput over the href and src values of the test data's article pages, each
// with its page's base (https://example.com/<page name>/). The list is what gumbo's tree gives,
// page by page in name order and element by element in document order: every attribute named
// href or src outside a namespace, character references decoded, duplicates and empty values
// kept; the same list the peer measurements outside the project time (their urls.tsv). A file
// in that format (`input<TAB>base` per line, split at the last tab, with \\, \t, \n and \r
// escaped in the input) named by VANTREL_URL_LIST is read instead.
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
#include <gumbo.h>

#include "corpus.h"
#include "vantrel/url/url.h"

namespace {

struct UrlList {
    std::vector<std::string> inputs;
    std::vector<std::string> bases;
    std::string source;  // where the list came from, for the message when it is empty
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

void add_links(const GumboNode* node, const std::string& base, UrlList& list) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement& element = node->v.element;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE)
            continue;
        const std::string_view name = attribute->name;
        if (name == "href" || name == "src") {
            list.inputs.emplace_back(attribute->value);
            list.bases.push_back(base);
        }
    }
    for (unsigned i = 0; i < element.children.length; ++i)
        add_links(static_cast<const GumboNode*>(element.children.data[i]), base, list);
}

UrlList read_list(const std::string& path) {
    UrlList list;
    list.source = path;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const std::size_t tab = line.rfind('\t');
        if (tab == std::string::npos)
            continue;
        list.inputs.push_back(unescape(std::string_view(line).substr(0, tab)));
        list.bases.push_back(line.substr(tab + 1));
    }
    return list;
}

UrlList links_of_pages() {
    UrlList list;
    list.source = VANTREL_TESTDATA_DIR "/pages";
    const vantrel::bench::Pages& pages = vantrel::bench::page_files();
    for (std::size_t i = 0; i < pages.texts.size(); ++i) {
        const std::string& text = pages.texts[i];
        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
        add_links(output->root, "https://example.com/" + pages.names[i] + "/", list);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    return list;
}

const UrlList& url_list() {
    static const UrlList list = [] {
        const char* env = std::getenv("VANTREL_URL_LIST");
        return env != nullptr ? read_list(env) : links_of_pages();
    }();
    return list;
}

void ParseWithBase(benchmark::State& state) {
    const UrlList& list = url_list();
    if (list.inputs.empty()) {
        state.SkipWithError(("no href or src values in " + list.source).c_str());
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
        state.SkipWithError(("no href or src values in " + list.source).c_str());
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
