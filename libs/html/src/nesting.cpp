// The depth gauge: how deep the HTML5 tree builder would nest a document, followed over our own
// tokenizer without building a tree.
#include "vantrel/html/nesting.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "vantrel/html/tokenizer.h"

namespace vantrel::html {
namespace {

// Each formatting element left open when its block closed (<div><b>text</div>) is opened again
// in every later block, so a few thousand of them, all different, make a tree of millions of
// elements. Real pages reopen a handful.
constexpr std::size_t kMaxReopened = 100000;

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Follows the nesting of a document over the tokenizer, closely enough to bound the depth of the
// tree gumbo would build. It keeps a model of the HTML tree builder's stack of open elements
// that never falls far below the real one:
// - void elements, and elements that a start tag of their own kind closes whatever lies between
//   (p, a, option, table rows and cells, ...), are not kept; in foreign content (svg and math
//   up to an integration point) a self-closing tag is empty, and an HTML element breaks out;
// - a start tag of li, dd or dt closes an open one of its kind the way the tree builder does
//   (not past another special element), one of button or nobr an open one in scope, and an
//   optgroup (which otherwise nests) the current optgroup inside a select;
// - the elements of ruby (rb, rt, rp, rtc) close one another only inside a ruby: they are kept;
// - an end tag closes up to the nearest open element of its name (any heading for a heading),
//   but, as in the tree builder, an ordinary element's end tag is ignored when a special element
//   (div, section, h1, ...) is open inside it, and a block's end tag when a scope boundary
//   (table, object, frameset, ...) is. A formatting element's end tag with special elements
//   inside it moves it into them (the adoption agency) instead of closing them;
// - formatting elements (b, font, ...) closed by another element's end tag stay in the list of
//   active formatting elements, and the tree builder opens them again at the next text or
//   text-level start tag (inside what is then open): they count as open until their own end
//   tag. As there, at most three alike stay in the list.
// Only the innermost few open elements are searched, so unmatched end tags stay cheap.
class DepthGauge : public Sink {
public:
    explicit DepthGauge(std::size_t limit) : limit_(limit) {}

    bool too_deep() const { return too_deep_; }

    Next tag(const Tag& tag) override {
        if (too_deep_)
            return Next::Continue;  // decided; the rest need not be followed
        const std::string_view name = tag.name;
        if (tag.end) {
            // In a select only these end tags count.
            if (!in_select() || name == "optgroup" || name == "select" || name == "template")
                end_tag(name);
            return Next::Continue;
        }
        // In a select the tree builder ignores all but a few start tags; some close the select.
        if (in_select()) {
            if (name == "script")
                return Next::ScriptData;
            // In a select inside a table, table parts close the select too.
            if (name == "select" || name == "input" || name == "keygen" || name == "textarea" ||
                (is_one_of(name,
                           {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"}) &&
                 table_open()))
                end_tag("select");
            else if (name != "optgroup" && name != "template")
                return Next::Continue;
            if (name == "select")
                return Next::Continue;
        }
        // svg and math elements, and what they hold up to an integration point (desc,
        // foreignObject, mi, ...), are foreign: there a self-closing tag is empty. An HTML
        // element such as div or b breaks out of them (a self-closing div is an open div).
        bool foreign = name == "svg" || name == "math";
        if (in_foreign_content()) {
            if (breaks_out_of_foreign_content(tag)) {
                while (in_foreign_content())
                    open_.pop_back();
            } else {
                foreign = true;
            }
        }
        if (foreign) {
            if (!tag.self_closing)
                push(make_foreign(tag));
            return Next::Continue;
        }
        if (is_one_of(name, {"rb", "rp", "rt", "rtc"}))
            close_ruby_parts(name);
        if (name == "li" || name == "dd" || name == "dt")
            close_list_item(name);
        else if (name == "button")
            close_button();
        else if (name == "nobr")
            end_tag(name);  // an open nobr in scope is closed as by its end tag
        else if (name == "optgroup")
            close_optgroup();
        // The active formatting elements are opened again (after the closing above) before
        // text-level elements, not before blocks.
        if (!is_special(name) ||
            is_one_of(name, {"button", "applet", "marquee", "object", "xmp", "select"}))
            reopen_formatting();
        if (is_one_of(name, {"area",  "base", "basefont", "bgsound", "br",    "col",     "embed",
                             "frame", "hr",   "image",    "img",     "input", "isindex", "keygen",
                             "link",  "meta", "param",    "source",  "track", "wbr"}) ||
            is_one_of(name, {"html", "head", "body", "p", "option", "tr", "td", "th", "thead",
                             "tbody", "tfoot", "caption", "colgroup", "a"}))
            return Next::Continue;
        push(
            make_open(std::string(name), is_formatting(name) ? key_of(tag) : std::string(), false));
        // Read the content of text-only elements as the tree builder would have it read (gumbo
        // parses without scripting, so the content of noscript is markup).
        if (name == "title" || name == "textarea")
            return Next::Rcdata;
        if (is_one_of(name, {"style", "xmp", "iframe", "noembed", "noframes"}))
            return Next::Rawtext;
        if (name == "script")
            return Next::ScriptData;
        if (name == "plaintext")
            return Next::Plaintext;
        return Next::Continue;
    }

    void characters(std::string_view) override { reopen_formatting(); }

private:
    static constexpr std::size_t kSearch = 256;

    struct Open {
        std::string name;
        std::string key;  // a formatting element's name and attributes; empty for the others
        bool special = false;
        bool boundary = false;  // of scopes
        bool heading = false;
        bool foreign = false;      // svg or math, or inside them
        char space = 'h';          // the namespace: HTML, 's'vg or 'm'athml
        bool integration = false;  // a foreign element whose content is HTML
    };

    // A foreign element: it takes the namespace of the element it is in.
    Open make_foreign(const Tag& tag) const {
        const std::string_view name = tag.name;
        char space = 'm';
        if (name == "svg" && (!in_foreign_content() || open_.back().name == "annotation-xml"))
            space = 's';
        else if (in_foreign_content())
            space = open_.back().space;
        Open open = make_open(std::string(name), std::string(), true);
        open.space = space;
        if (space == 's') {
            open.integration = is_one_of(name, {"desc", "foreignobject", "title"});
        } else if (name == "annotation-xml") {
            for (const Attribute& a : tag.attributes) {
                if (a.name != "encoding")
                    continue;
                std::string value = a.value;
                for (char& c : value)
                    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
                open.integration = value == "text/html" || value == "application/xhtml+xml";
            }
        } else {
            open.integration = is_one_of(name, {"mi", "mo", "mn", "ms", "mtext"});
        }
        return open;
    }

    static Open make_open(std::string name, std::string key, bool foreign) {
        const bool special = is_special(name);
        const bool boundary = is_scope_boundary(name);
        const bool heading = is_heading(name);
        return Open{std::move(name), std::move(key), special, boundary, heading, foreign};
    }

    void push(Open open) {
        if (open_.size() + dangling_.size() >= limit_)
            too_deep_ = true;
        open_.push_back(std::move(open));
    }

    // Inside a foreign element that is not an HTML or MathML text integration point.
    bool in_foreign_content() const {
        return !open_.empty() && open_.back().foreign && !open_.back().integration;
    }

    // Inside a select (and its optgroups).
    bool in_select() const {
        for (std::size_t i = open_.size(); i > lowest(); --i) {
            if (open_[i - 1].name != "optgroup")
                return open_[i - 1].name == "select" && !open_[i - 1].foreign;
        }
        return false;
    }

    bool table_open() const {
        for (std::size_t i = open_.size(); i > lowest(); --i) {
            if (open_[i - 1].name == "table" && !open_[i - 1].foreign)
                return true;
        }
        return false;
    }

    // Inside a ruby, a start tag of its parts first closes the elements that end implicitly.
    void close_ruby_parts(std::string_view name) {
        bool in_ruby = false;
        for (std::size_t i = open_.size(); i > lowest() && !in_ruby; --i) {
            if (open_[i - 1].boundary)
                break;
            in_ruby = open_[i - 1].name == "ruby";
        }
        if (!in_ruby)
            return;
        const bool keep_rtc = name == "rp" || name == "rt";
        while (
            !open_.empty() &&
            is_one_of(open_.back().name, {"dd", "dt", "li", "optgroup", "rb", "rp", "rt", "rtc"}) &&
            !(keep_rtc && open_.back().name == "rtc"))
            pop_to(open_.size() - 1, false);
    }

    static bool breaks_out_of_foreign_content(const Tag& tag) {
        const std::string_view name = tag.name;
        if (name == "font") {
            for (const Attribute& a : tag.attributes) {
                if (a.name == "color" || a.name == "face" || a.name == "size")
                    return true;
            }
            return false;
        }
        return is_heading(name) ||
               is_one_of(name,
                         {"b",   "big",   "blockquote", "body",  "br",    "center", "code",   "dd",
                          "div", "dl",    "dt",         "em",    "embed", "head",   "hr",     "i",
                          "img", "li",    "listing",    "menu",  "meta",  "nobr",   "ol",     "p",
                          "pre", "ruby",  "s",          "small", "span",  "strong", "strike", "sub",
                          "sup", "table", "tt",         "u",     "ul",    "var"});
    }

    static bool is_formatting(std::string_view name) {
        return is_one_of(name, {"b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                                "strike", "strong", "tt", "u"});
    }

    static bool is_heading(std::string_view name) {
        return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
    }

    // The kept elements of the HTML Standard's "special" category.
    static bool is_special(std::string_view name) {
        return is_heading(name) || is_one_of(name, {"address",
                                                    "applet",
                                                    "article",
                                                    "aside",
                                                    "blockquote",
                                                    "button",
                                                    "center",
                                                    "dd",
                                                    "details",
                                                    "dir",
                                                    "div",
                                                    "dl",
                                                    "dt",
                                                    "fieldset",
                                                    "figcaption",
                                                    "figure",
                                                    "footer",
                                                    "form",
                                                    "frameset",
                                                    "header",
                                                    "hgroup",
                                                    "iframe",
                                                    "li",
                                                    "listing",
                                                    "main",
                                                    "marquee",
                                                    "menu",
                                                    "nav",
                                                    "noembed",
                                                    "noframes",
                                                    "noscript",
                                                    "object",
                                                    "ol",
                                                    "plaintext",
                                                    "pre",
                                                    "script",
                                                    "search",
                                                    "section",
                                                    "select",
                                                    "style",
                                                    "summary",
                                                    "table",
                                                    "template",
                                                    "textarea",
                                                    "title",
                                                    "ul",
                                                    "xmp",
                                                    "mi",
                                                    "mo",
                                                    "mn",
                                                    "ms",
                                                    "mtext",
                                                    "annotation-xml",
                                                    "foreignobject",
                                                    "desc"});
    }

    // The special elements whose end tag closes them when they are in scope, whatever is open
    // inside them. Other special elements close only as ordinary ones do.
    static bool closes_in_scope(std::string_view name) {
        return is_heading(name) ||
               is_one_of(name,
                         {"address", "applet",  "article",  "aside",      "blockquote", "button",
                          "center",  "details", "dialog",   "dir",        "div",        "dl",
                          "dd",      "dt",      "fieldset", "figcaption", "figure",     "footer",
                          "form",    "header",  "hgroup",   "li",         "listing",    "main",
                          "marquee", "menu",    "nav",      "object",     "ol",         "pre",
                          "search",  "section", "summary",  "table",      "template",   "ul"});
    }

    // The kept elements that bound "has an element in scope".
    static bool is_scope_boundary(std::string_view name) {
        return is_one_of(
            name, {"applet", "table", "marquee", "object", "template", "frameset", "mi", "mo", "mn",
                   "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"});
    }

    static std::string key_of(const Tag& tag) {
        std::string key(tag.name);
        for (const Attribute& a : tag.attributes) {
            key += '\0';
            key += a.name;
            key += '\0';
            key += a.value;
        }
        return key;
    }

    std::size_t lowest() const { return open_.size() > kSearch ? open_.size() - kSearch : 0; }

    // Closes the open element at `index` and everything inside it. Formatting elements closed
    // by another element's end stay active, to be opened again.
    void pop_to(std::size_t index, bool own_end) {
        for (std::size_t j = index; j < open_.size(); ++j) {
            if (!open_[j].key.empty() && !(own_end && j == index))
                make_dangling(std::move(open_[j].key));
        }
        open_.resize(index);
    }

    void make_dangling(std::string key) {
        // The "Noah's Ark" clause: no more than three alike in the list.
        std::size_t alike = 0;
        std::size_t earliest = dangling_.size();
        for (std::size_t i = dangling_.size(); i > 0; --i) {
            if (dangling_[i - 1] == key) {
                ++alike;
                earliest = i - 1;
            }
        }
        if (alike >= 3)
            dangling_.erase(dangling_.begin() + static_cast<std::ptrdiff_t>(earliest));
        dangling_.push_back(std::move(key));
    }

    // The tree builder opens the active formatting elements that are not open again, inside
    // the current element, before text and before start tags of ordinary elements.
    void reopen_formatting() {
        reopened_ += dangling_.size();
        if (reopened_ > kMaxReopened)
            too_deep_ = true;
        for (std::string& key : dangling_)
            open_.push_back(make_open(key.substr(0, key.find('\0')), std::move(key), false));
        dangling_.clear();
    }

    // An li, dd or dt start tag closes the nearest open one of its kind, unless a special
    // element other than address, div and p comes first.
    void close_list_item(std::string_view name) {
        for (std::size_t i = open_.size(); i > lowest(); --i) {
            const std::string_view open = open_[i - 1].name;
            if (open == name || (name != "li" && (open == "dd" || open == "dt"))) {
                pop_to(i - 1, false);
                return;
            }
            if (open_[i - 1].special && open != "address" && open != "div")
                return;
        }
    }

    // Only inside a select does an optgroup close the optgroup before it.
    void close_optgroup() {
        if (open_.empty() || open_.back().name != "optgroup")
            return;
        for (std::size_t i = open_.size(); i > lowest(); --i) {
            if (open_[i - 1].name == "select") {
                pop_to(open_.size() - 1, false);
                return;
            }
        }
    }

    // A button start tag first closes an open one in scope.
    void close_button() {
        for (std::size_t i = open_.size(); i > lowest(); --i) {
            if (open_[i - 1].name == "button") {
                pop_to(i - 1, false);
                return;
            }
            if (open_[i - 1].boundary)
                return;
        }
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Found {
        std::size_t index = kNone;           // the open element an end tag of the name closes
        std::size_t furthest_block = kNone;  // the outermost special element inside it
    };

    // The open element an end tag of this name would close, if the tree builder would not
    // ignore the tag: out of scope (list items are scoped by their lists too), or, for an
    // ordinary element, with a special element open inside it.
    Found find_open(std::string_view name) const {
        const bool ordinary = !is_formatting(name) && !closes_in_scope(name);
        const bool heading = is_heading(name);
        const bool list_item = name == "li";
        Found found;
        for (std::size_t i = open_.size(); i > lowest(); --i) {
            const Open& open = open_[i - 1];
            if (open.name == name || (heading && open.heading)) {
                found.index = i - 1;
                return found;
            }
            if (open.boundary || (list_item && (open.name == "ol" || open.name == "ul")) ||
                (ordinary && open.special))
                return Found{};
            if (open.special)
                found.furthest_block = i - 1;
        }
        return Found{};
    }

    void end_tag(std::string_view name) {
        if (name == "form") {
            // The form element alone leaves the stack; what is open inside it stays.
            if (const Found found = find_open(name); found.index != kNone)
                open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(found.index));
            return;
        }
        if (name == "optgroup") {
            // It closes only the current element.
            if (!open_.empty() && open_.back().name == name)
                pop_to(open_.size() - 1, true);
            return;
        }
        if (!is_formatting(name)) {
            if (const Found found = find_open(name); found.index != kNone)
                pop_to(found.index, true);
            return;
        }
        // The adoption agency, in at most eight rounds: with special elements open inside the
        // formatting element, the ordinary elements between it and the outermost of them (the
        // furthest block) leave the stack and it moves inside that block; without, it closes.
        for (int round = 0; round < 8; ++round) {
            const Found found = find_open(name);
            if (found.index == kNone) {
                if (round == 0)
                    forget_dangling(name);
                return;
            }
            if (found.furthest_block == kNone) {
                pop_to(found.index, true);
                return;
            }
            // Rearranged in place: the formatting elements between, the block, the moved one.
            Open moved = std::move(open_[found.index]);
            std::size_t out = found.index;
            for (std::size_t j = found.index + 1; j < found.furthest_block; ++j) {
                if (!open_[j].key.empty())
                    open_[out++] = std::move(open_[j]);
            }
            open_[out++] = std::move(open_[found.furthest_block]);
            open_[out++] = std::move(moved);
            open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(out),
                        open_.begin() + static_cast<std::ptrdiff_t>(found.furthest_block) + 1);
        }
    }

    // The end tag of a formatting element that is not open takes it off the list of active
    // formatting elements.
    void forget_dangling(std::string_view name) {
        for (std::size_t i = dangling_.size(); i > 0; --i) {
            const std::string_view key = dangling_[i - 1];
            if (key.substr(0, key.find('\0')) == name) {
                dangling_.erase(dangling_.begin() + static_cast<std::ptrdiff_t>(i - 1));
                return;
            }
        }
    }

    std::size_t limit_;
    std::vector<Open> open_;
    std::vector<std::string> dangling_;  // keys of active formatting elements not open
    std::size_t reopened_ = 0;           // formatting elements opened again, in all
    bool too_deep_ = false;
};

}  // namespace

bool nests_deeper_than(std::string_view html, std::size_t limit) {
    DepthGauge gauge(limit);
    tokenize(html, gauge);
    return gauge.too_deep();
}

}  // namespace vantrel::html
