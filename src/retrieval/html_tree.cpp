// The bounded gumbo document and its read-only helpers.
//
// `bound_nesting` is a rough model of the HTML tree builder, just enough to know how deep the
// tree can get. It reads tags the way the HTML tokenizer does (comments, attributes and their
// values, the raw text of script, style, textarea and title) and keeps a stack of the open
// elements that only an end tag closes. Elements that close implicitly (p, li, td, ...) and
// void elements are not counted, so the model's depth stays below the real one by a small
// factor at most. Formatting elements popped by another element's end tag are counted as left
// open ("dangling"): the tree builder re-opens them at the next text.
#include "retrieval/html_tree.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "vantrel/base/utf8.h"
#include "vantrel/html/nesting.h"

namespace vantrel::page {
namespace {

bool is_ascii_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 19> kVoid = {
    "area", "base",  "br",     "col",   "embed", "hr",     "img",      "image",   "input", "link",
    "meta", "param", "source", "track", "wbr",   "keygen", "basefont", "bgsound", "frame"};

// Closed by the tree builder without an end tag, so they never pile up.
constexpr std::array<std::string_view, 22> kImplicitlyClosed = {
    "p",        "li",      "dd",    "dt",    "option", "optgroup", "tr", "td",
    "th",       "tbody",   "thead", "tfoot", "rb",     "rt",       "rp", "rtc",
    "colgroup", "caption", "html",  "head",  "body",   "menuitem"};

// Their content is text up to their own end tag.
constexpr std::array<std::string_view, 8> kRawText = {"script", "style",  "textarea", "title",
                                                      "xmp",    "iframe", "noembed",  "noframes"};

// The formatting elements the tree builder re-opens, except `a` (at most one <a> stays open:
// a new one closes the old one).
constexpr std::array<std::string_view, 13> kFormatting = {
    "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};

struct Scanner {
    std::string_view html;
    std::size_t pos = 0;
    std::vector<std::pair<std::size_t, std::size_t>> dropped;  // [begin, end), in order

    // The tag name at pos (just after '<' or "</"), lower-cased; pos moves past it.
    std::string name() {
        std::string out;
        while (pos < html.size() && !is_ascii_white_space(html[pos]) && html[pos] != '/' &&
               html[pos] != '>')
            out.push_back(ascii_lower(html[pos++]));
        return out;
    }

    // Moves past the attributes and the closing '>', read as the tokenizer's attribute states
    // read them; true when the tag ends in "/>". Attributes past kMaxAttributes are dropped
    // (a closing "/>" stays).
    bool skip_attributes() {
        auto blank = [this] {
            while (pos < html.size() && is_ascii_white_space(html[pos]))
                ++pos;
        };
        bool self_closing = false;
        std::size_t count = 0;
        std::size_t cut = std::string_view::npos;  // where the first attribute too many starts
        while (pos < html.size() && html[pos] != '>') {
            char c = html[pos];
            if (is_ascii_white_space(c) || c == '/') {
                self_closing = c == '/';
                ++pos;
                continue;
            }
            // An attribute: its name (which may start with '='), then maybe '=' and a value.
            self_closing = false;
            if (++count == kMaxAttributes + 1)
                cut = pos;
            ++pos;
            while (pos < html.size() && !is_ascii_white_space(html[pos]) && html[pos] != '/' &&
                   html[pos] != '>' && html[pos] != '=')
                ++pos;
            blank();
            if (pos == html.size() || html[pos] != '=')
                continue;
            ++pos;
            blank();
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                std::size_t close = html.find(html[pos], pos + 1);
                pos = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (pos < html.size() && !is_ascii_white_space(html[pos]) && html[pos] != '>')
                    ++pos;
            }
        }
        if (cut != std::string_view::npos)
            dropped.emplace_back(cut, pos - (self_closing ? 1 : 0));
        if (pos == html.size())
            return false;
        ++pos;  // '>'
        return self_closing;
    }

    // Moves past the end tag of a raw text element ("</script" followed by a delimiter).
    void skip_raw_text(std::string_view element) {
        while (pos < html.size()) {
            std::size_t lt = html.find("</", pos);
            if (lt == std::string_view::npos) {
                pos = html.size();
                return;
            }
            pos = lt + 2;
            std::size_t end = pos + element.size();
            if (end > html.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < element.size() && same; ++i)
                same = ascii_lower(html[pos + i]) == element[i];
            if (same && (end == html.size() || is_ascii_white_space(html[end]) ||
                         html[end] == '/' || html[end] == '>')) {
                pos = end;
                skip_attributes();
                return;
            }
        }
    }
};

struct OpenElement {
    std::string name;
    bool formatting = false;
    bool foreign = false;  // svg or math, or inside one
};

}  // namespace

std::optional<std::string> bound_nesting(std::string_view html) {
    Scanner scan{html, 0, {}};
    std::vector<OpenElement> open;
    std::array<std::size_t, kFormatting.size()> dangling{};  // per formatting element
    std::size_t dangling_total = 0;
    std::size_t open_formatting = 0;

    auto formatting_index = [](std::string_view name) -> std::size_t {
        return static_cast<std::size_t>(std::find(kFormatting.begin(), kFormatting.end(), name) -
                                        kFormatting.begin());
    };
    // Pops down to and including the innermost open element with that name.
    auto close = [&](std::string_view name) -> bool {
        auto it = std::find_if(open.rbegin(), open.rend(),
                               [&](const OpenElement& e) { return e.name == name; });
        if (it == open.rend())
            return false;
        std::size_t keep = static_cast<std::size_t>(open.rend() - it) - 1;
        for (std::size_t i = keep; i < open.size(); ++i) {
            if (!open[i].formatting)
                continue;
            --open_formatting;
            if (i != keep) {  // closed by another element's end tag: left open for the builder
                ++dangling[formatting_index(open[i].name)];
                ++dangling_total;
            }
        }
        open.resize(keep);
        return true;
    };

    while (scan.pos < html.size()) {
        std::size_t lt = html.find('<', scan.pos);
        if (lt == std::string_view::npos || lt + 1 >= html.size())
            break;
        scan.pos = lt + 1;
        char next = html[scan.pos];
        if (html.substr(lt, 4) == "<!--") {
            std::size_t end = html.find("-->", lt + 4);
            scan.pos = end == std::string_view::npos ? html.size() : end + 3;
        } else if (next == '!' || next == '?') {
            std::size_t end = html.find('>', scan.pos);
            scan.pos = end == std::string_view::npos ? html.size() : end + 1;
        } else if (next == '/' && lt + 2 < html.size() && is_ascii_alpha(html[lt + 2])) {
            scan.pos = lt + 2;
            std::string name = scan.name();
            scan.skip_attributes();
            if (!close(name)) {
                std::size_t f = formatting_index(name);
                if (f < kFormatting.size() && dangling[f] > 0) {
                    --dangling[f];
                    --dangling_total;
                }
            }
        } else if (is_ascii_alpha(next)) {
            std::string name = scan.name();
            bool self_closing = scan.skip_attributes();
            bool in_foreign = !open.empty() && open.back().foreign;
            if (one_of(name, kRawText)) {
                if (!in_foreign && !self_closing)
                    scan.skip_raw_text(name);
                continue;
            }
            if (name == "plaintext")
                break;  // the rest of the document is text
            if (one_of(name, kVoid) || one_of(name, kImplicitlyClosed))
                continue;
            bool foreign = in_foreign || name == "svg" || name == "math";
            if (foreign && self_closing)
                continue;
            if (name == "a")
                close("a");  // a new link closes an open one
            std::size_t f = formatting_index(name);
            bool formatting = f < kFormatting.size();
            if (open.size() >= kMaxNesting ||
                (formatting && open_formatting + dangling_total >= kMaxOpenFormatting)) {
                if (!scan.dropped.empty() && scan.dropped.back().first > lt)
                    scan.dropped.pop_back();  // its attributes go with it
                scan.dropped.emplace_back(lt, scan.pos);
                continue;
            }
            open.push_back(OpenElement{std::move(name), formatting, foreign});
            if (formatting)
                ++open_formatting;
        }
    }

    if (scan.dropped.empty())
        return std::nullopt;
    std::string out;
    out.reserve(html.size());
    std::size_t from = 0;
    for (auto [begin, end] : scan.dropped) {
        out.append(html.substr(from, begin - from));
        from = end;
    }
    out.append(html.substr(from));
    return out;
}

Document::Document(std::string_view html) {
    if (auto bounded = bound_nesting(html)) {
        bounded_ = std::move(*bounded);
        html = bounded_;
    }
    if (html::nests_deeper_than(html, kMaxGaugedDepth)) {
        bounded_.clear();
        html = bounded_;
    }
    tree_.emplace(html);
}

bool is_element(const GumboNode& node) {
    return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

bool is(const GumboNode& node, GumboTag tag) {
    return is_element(node) && node.v.element.tag == tag;
}

const char* attribute(const GumboNode& element, const char* name) {
    if (!is_element(element))
        return nullptr;
    const GumboAttribute* a = gumbo_get_attribute(&element.v.element.attributes, name);
    return a != nullptr ? a->value : nullptr;
}

const GumboVector* children(const GumboNode& node) {
    if (node.type == GUMBO_NODE_DOCUMENT)
        return &node.v.document.children;
    // A template's content is inert: in a browser it lies in a fragment of its own, which no
    // selector query reaches and no text of the page includes.
    if (node.type == GUMBO_NODE_ELEMENT)
        return &node.v.element.children;
    return nullptr;
}

std::string tag_name(const GumboNode& element) {
    const GumboElement& e = element.v.element;
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    // The tree builder's "adjust SVG tag name" (linearGradient, clipPath, ...); most of those
    // names are unknown to gumbo's tag table.
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG && piece.data != nullptr) {
        if (const char* svg = gumbo_normalize_svg_tagname(&piece))
            return svg;
    }
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    std::string name(piece.data == nullptr ? "" : std::string_view(piece.data, piece.length));
    for (char& c : name)
        c = ascii_lower(c);
    return name;
}

std::optional<std::string_view> text_of(const GumboNode& node) {
    switch (node.type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            return std::string_view(node.v.text.text);
        default:
            return std::nullopt;
    }
}

std::string text_content(const GumboNode& node) {
    std::string out;
    walk(node, [&](const GumboNode& n) {
        if (auto text = text_of(n))
            out.append(*text);
        return Walk::Continue;
    });
    return out;
}

std::size_t trimmed_text_length(const GumboNode& node) {
    std::size_t length = 0;
    walk(node, [&](const GumboNode& n) {
        if (auto text = text_of(n))
            length += utf8::trim(*text).size();
        return Walk::Continue;
    });
    return length;
}

}  // namespace vantrel::page
