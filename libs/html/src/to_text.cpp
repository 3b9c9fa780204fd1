// HTML to plain text over gumbo's HTML5 tree.
//
// The tree is walked depth-first with an explicit stack. Text goes through a `Writer` that
// keeps the two pieces of layout state HTML rendering needs: a pending break (the strongest
// line break asked for by the blocks that ended or started since the last text) and a pending
// space (white space seen since the last text on this line). Both are resolved only when the
// next visible text arrives, so empty blocks and trailing white space leave no trace and the
// output never starts or ends with a line feed.
#include "vantrel/html/to_text.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gumbo.h>

#include "vantrel/base/utf8.h"
#include "vantrel/html/tokenizer.h"

namespace vantrel::html {
namespace {

// Gumbo's tree construction costs time in proportion to the depth of the open elements at
// many start tags (scope checks, reconstructing formatting elements), so a document of a few
// hundred thousand unclosed <div>s takes minutes. Real pages nest a few dozen levels deep; a
// document nested deeper than this is refused before gumbo sees it.
constexpr std::size_t kMaxDepth = 4096;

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
        if (open_.size() + dangling_.size() >= kMaxDepth)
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

    std::vector<Open> open_;
    std::vector<std::string> dangling_;  // keys of active formatting elements not open
    std::size_t reopened_ = 0;           // formatting elements opened again, in all
    bool too_deep_ = false;
};

// How an element takes part in the layout.
enum class Role : unsigned char {
    Inline,     // its text flows with the surrounding text
    Line,       // starts and ends a line
    Paragraph,  // starts and ends a paragraph: a blank line before and after
    Cell,       // a table cell: flows on its row's line, one space from the previous cell
    Skipped,    // gives no text at all
};

Role role_of(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_P:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_LISTING:
        case GUMBO_TAG_XMP:
        case GUMBO_TAG_PLAINTEXT:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_DIR:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_ADDRESS:
            return Role::Paragraph;
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_OPTION:
        case GUMBO_TAG_FRAMESET:
            return Role::Line;
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
            return Role::Cell;
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_SVG:
            return Role::Skipped;
        default:
            return Role::Inline;
    }
}

bool is_preformatted(GumboTag tag) {
    return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_XMP ||
           tag == GUMBO_TAG_PLAINTEXT;
}

bool is_list(GumboTag tag) {
    return tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL || tag == GUMBO_TAG_DL ||
           tag == GUMBO_TAG_MENU || tag == GUMBO_TAG_DIR;
}

// ASCII white space as HTML defines it: tab, line feed, form feed, carriage return, space.
bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

class Writer {
public:
    // Asks for the current line to end (1) or for a blank line (2) before the next text.
    void request_break(int level) {
        pending_break_ = std::max(pending_break_, level);
        pending_space_ = false;
    }

    // White space that separates the next text from the text before it on this line.
    void request_space() {
        if (!out_.empty() && trailing_newlines_ == 0)
            pending_space_ = true;
    }

    // A forced line end (<br>). At the very start of the text it has nothing to end.
    void line_break() {
        flush();
        if (out_.empty())
            return;
        out_ += '\n';
        ++trailing_newlines_;
    }

    // Text that flows: runs of white space become one space, and none starts a line.
    void flowing(const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            if (is_html_space(*p)) {
                request_space();
                continue;
            }
            flush();
            out_ += *p;
            trailing_newlines_ = 0;
        }
    }

    // Preformatted text, kept as written; its line feeds end lines.
    void preformatted(const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p == '\n') {
                line_break();
                continue;
            }
            flush();
            out_ += *p;
            trailing_newlines_ = 0;
        }
    }

    std::string finish() && {
        while (!out_.empty() && out_.back() == '\n')
            out_.pop_back();
        // Gumbo decodes a numeric character reference too large for an int into a stray byte
        // instead of U+FFFD; the text must stay valid UTF-8 all the same.
        if (!utf8::is_valid(out_))
            return utf8::decode_lossy(out_);
        return std::move(out_);
    }

private:
    // Writes the pending break or space ahead of the text about to be appended.
    void flush() {
        if (pending_break_ > 0) {
            if (!out_.empty()) {
                while (trailing_newlines_ < pending_break_) {
                    out_ += '\n';
                    ++trailing_newlines_;
                }
            }
            pending_break_ = 0;
            pending_space_ = false;
        } else if (pending_space_) {
            out_ += ' ';
            pending_space_ = false;
        }
    }

    std::string out_;
    int pending_break_ = 0;  // 0 none, 1 end of line, 2 blank line
    bool pending_space_ = false;
    int trailing_newlines_ = 0;  // line feeds at the end of out_
};

const GumboVector* children_of(const GumboNode* node) {
    switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &node->v.element.children;
        default:
            return nullptr;
    }
}

// An element being walked: its children from `next` on are still to be visited.
struct Frame {
    const GumboNode* node;
    unsigned next = 0;
    Role role = Role::Inline;
};

// Gumbo allocates through these, so that `flatten` may rebuild a child list it then frees.
void* allocate(void*, size_t size) {
    return std::malloc(size);
}

void deallocate(void*, void* ptr) {
    std::free(ptr);
}

// gumbo_destroy_output frees the tree recursively, one stack frame per level of nesting. To keep
// that shallow whatever the document's depth, every node is moved up to be a child of the
// document before the tree is destroyed. The order of the nodes no longer matters then.
void flatten(GumboNode* document) {
    std::vector<GumboNode*> all;
    std::vector<GumboNode*> stack{document};
    while (!stack.empty()) {
        GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT &&
            node->type != GUMBO_NODE_TEMPLATE)
            continue;
        GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                  : node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            auto* child = static_cast<GumboNode*>(children.data[i]);
            all.push_back(child);
            stack.push_back(child);
        }
        // The element keeps its (now empty) array, which destruction still frees.
        children.length = 0;
    }
    if (all.empty())
        return;
    auto* data = static_cast<void**>(std::malloc(all.size() * sizeof(void*)));
    if (data == nullptr)
        return;  // the tree is already flat: every child list is empty
    std::copy(all.begin(), all.end(), data);
    GumboVector& top = document->v.document.children;
    std::free(top.data);
    top.data = data;
    top.length = static_cast<unsigned>(all.size());
    top.capacity = top.length;
}

struct OutputDeleter {
    const GumboOptions* options;

    void operator()(GumboOutput* output) const {
        flatten(output->document);
        gumbo_destroy_output(options, output);
    }
};

const char* attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a != nullptr ? a->value : nullptr;
}

}  // namespace

Result<std::string> to_text(std::string_view html) {
    DepthGauge gauge;
    tokenize(html, gauge);
    if (gauge.too_deep())
        return fail("the document nests too deeply");

    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocate;
    options.deallocator = deallocate;
    options.max_errors = 0;  // parse errors are of no use here; don't collect them
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&options, html.data(), html.size()), OutputDeleter{&options});
    if (output == nullptr)
        return fail("the HTML could not be parsed");

    Writer writer;
    int preformatted = 0;  // open <pre>-like elements
    int lists = 0;         // open lists: a list inside a list item is a line, not a paragraph
    std::vector<Frame> stack{Frame{output->document}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector* children = children_of(frame.node);
        if (children == nullptr || frame.next >= children->length) {
            // Leaving the element.
            if (frame.node->type == GUMBO_NODE_ELEMENT) {
                GumboTag tag = frame.node->v.element.tag;
                if (frame.role == Role::Paragraph)
                    writer.request_break(2);
                else if (frame.role == Role::Line)
                    writer.request_break(1);
                if (is_preformatted(tag))
                    --preformatted;
                if (is_list(tag))
                    --lists;
            }
            stack.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(children->data[frame.next++]);
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                if (preformatted > 0)
                    writer.preformatted(node->v.text.text);
                else
                    writer.flowing(node->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT: {
                GumboTag tag = node->v.element.tag;
                Role role = role_of(tag);
                if (role == Role::Skipped)
                    break;
                if (tag == GUMBO_TAG_BR) {
                    writer.line_break();
                    break;
                }
                if (tag == GUMBO_TAG_IMG) {
                    if (const char* alt = attribute(node, "alt"))
                        writer.flowing(alt);
                    break;
                }
                if (is_list(tag) && lists > 0)
                    role = Role::Line;
                if (role == Role::Paragraph)
                    writer.request_break(2);
                else if (role == Role::Line)
                    writer.request_break(1);
                else if (role == Role::Cell)
                    writer.request_space();
                if (is_preformatted(tag))
                    ++preformatted;
                if (is_list(tag))
                    ++lists;
                // `frame` may dangle after this push.
                stack.push_back(Frame{node, 0, role});
                break;
            }
            default:  // comments, templates
                break;
        }
    }
    return std::move(writer).finish();
}

}  // namespace vantrel::html
