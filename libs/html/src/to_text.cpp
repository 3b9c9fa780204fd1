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
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gumbo.h>

#include "vantrel/base/utf8.h"
#include "vantrel/html/gumbo_tree.h"
#include "vantrel/html/nesting.h"
#include "vantrel/html/tokenizer.h"

namespace vantrel::html {
namespace {

// Real pages nest a few dozen levels deep; a document nested deeper than this is refused before
// gumbo sees it (see nesting.h).
constexpr std::size_t kMaxDepth = 4096;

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
    void flowing(std::string_view text) {
        for (const char* p = text.data(); p != text.data() + text.size(); ++p) {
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
    void preformatted(std::string_view text) {
        for (const char* p = text.data(); p != text.data() + text.size(); ++p) {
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

const char* attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a != nullptr ? a->value : nullptr;
}

// The fast path: markup made only of elements whose tree building a plain stack of open
// elements reproduces exactly is rendered straight from our tokenizer, without gumbo's tree.
// Anything else (tables, forms, foreign content, head or body tags, misnested end tags, parse
// errors, ...) makes the renderer give up, and the caller falls back to the tree.
//
// The invariant that keeps this exact: every formatting element (a, b, em, ...) on the stack is
// in the tree builder's list of active formatting elements and none is anywhere else, so the
// builder never reconstructs one. A formatting element is therefore only ever closed by its own
// end tag while it is the current node; any other way of closing it gives up.

enum : unsigned char {
    kFormatting = 1,  // in the list of active formatting elements
    kPhrasing = 2,    // not in the tree builder's "special" category
    kClosesP = 4,     // its start tag closes an open <p>
    kVoid = 8,        // has no content and no end tag
    kRaw = 16,        // its content is raw text that gives no text (script, style, iframe)
};

struct Known {
    std::string_view name;
    unsigned char flags;
};

constexpr Known kKnown[] = {
    {"a", kFormatting | kPhrasing},
    {"abbr", kPhrasing},
    {"address", kClosesP},
    {"article", kClosesP},
    {"aside", kClosesP},
    {"b", kFormatting | kPhrasing},
    {"bdi", kPhrasing},
    {"bdo", kPhrasing},
    {"big", kFormatting | kPhrasing},
    {"blockquote", kClosesP},
    {"br", kVoid},
    {"center", kClosesP},
    {"cite", kPhrasing},
    {"code", kFormatting | kPhrasing},
    {"dd", kClosesP},
    {"del", kPhrasing},
    {"dfn", kPhrasing},
    {"div", kClosesP},
    {"dl", kClosesP},
    {"dt", kClosesP},
    {"em", kFormatting | kPhrasing},
    {"figcaption", kClosesP},
    {"figure", kClosesP},
    {"font", kFormatting | kPhrasing},
    {"footer", kClosesP},
    {"h1", kClosesP},
    {"h2", kClosesP},
    {"h3", kClosesP},
    {"h4", kClosesP},
    {"h5", kClosesP},
    {"h6", kClosesP},
    {"header", kClosesP},
    {"hr", kClosesP | kVoid},
    {"i", kFormatting | kPhrasing},
    {"iframe", kRaw},
    {"img", kVoid},
    {"ins", kPhrasing},
    {"kbd", kPhrasing},
    {"li", kClosesP},
    {"main", kClosesP},
    {"mark", kPhrasing},
    {"nav", kClosesP},
    {"ol", kClosesP},
    {"p", kClosesP},
    {"pre", kClosesP},
    {"q", kPhrasing},
    {"s", kFormatting | kPhrasing},
    {"samp", kPhrasing},
    {"script", kRaw},
    {"section", kClosesP},
    {"small", kFormatting | kPhrasing},
    {"span", kPhrasing},
    {"strike", kFormatting | kPhrasing},
    {"strong", kFormatting | kPhrasing},
    {"style", kRaw},
    {"sub", kPhrasing},
    {"sup", kPhrasing},
    {"time", kPhrasing},
    {"tt", kFormatting | kPhrasing},
    {"u", kFormatting | kPhrasing},
    {"ul", kClosesP},
    {"var", kPhrasing},
    {"wbr", kVoid},
};

const Known* known(std::string_view name) {
    auto it = std::lower_bound(std::begin(kKnown), std::end(kKnown), name,
                               [](const Known& k, std::string_view n) { return k.name < n; });
    return it != std::end(kKnown) && it->name == name ? it : nullptr;
}

// The stack of open elements never grows past this on the fast path.
constexpr std::size_t kFastMaxDepth = 256;

// Input the tokenizer and gumbo might read differently: anything but valid UTF-8 without
// a byte-order mark, NUL, control characters other than tab, line feed and carriage return,
// C1 controls and noncharacters.
bool plain_input(std::string_view html) {
    if (!utf8::is_valid(html))
        return false;
    if (html.starts_with("\xEF\xBB\xBF"))
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(html.data());
    const auto* end = p + html.size();
    for (; p != end; ++p) {
        unsigned char c = *p;
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
        } else if (c == 0x7F) {
            return false;
        } else if (c == 0xC2) {
            if (p[1] >= 0x80 && p[1] <= 0x9F)
                return false;
        } else if (c == 0xEF) {
            if (p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF)
                return false;
            if (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
                return false;
        } else if (c >= 0xF0) {
            // U+xFFFE and U+xFFFF of the supplementary planes end in BF BE / BF BF.
            if ((p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE)
                return false;
        }
    }
    return true;
}

class FastRenderer final : public Sink {
public:
    bool failed() const { return failed_; }

    std::string finish() && { return std::move(writer_).finish(); }

    Next tag(const Tag& tag) override {
        if (failed_)
            return Next::Continue;
        skip_newline_ = false;
        if (tag.end) {
            end_tag(tag.name);
            return Next::Continue;
        }
        return start_tag(tag);
    }

    void characters(std::string_view text) override {
        if (failed_)
            return;
        if (skip_newline_) {
            skip_newline_ = false;
            if (text.front() == '\n')
                text.remove_prefix(1);
        }
        if (text.empty() || skipped_ > 0)
            return;
        if (preformatted_ > 0)
            writer_.preformatted(text);
        else
            writer_.flowing(text);
    }

    void null_character() override { failed_ = true; }

    void comment(std::string_view) override { skip_newline_ = false; }

    void doctype(const Doctype&) override { failed_ = true; }

    void parse_error(ParseError) override { failed_ = true; }

private:
    struct Open {
        const Known* element;
        GumboTag tag;
        Role role;
    };

    Next start_tag(const Tag& tag) {
        const Known* element = known(tag.name);
        if (element == nullptr)
            return give_up();
        GumboTag gumbo_tag = gumbo_tagn_enum(tag.name.data(), unsigned(tag.name.size()));
        if (tag.name == "li") {
            if (!close_list_item({"li", "li"}))
                return give_up();
        } else if (tag.name == "dd" || tag.name == "dt") {
            if (!close_list_item({"dd", "dt"}))
                return give_up();
        }
        if ((element->flags & kClosesP) != 0 && !close_p())
            return give_up();
        if (gumbo_tag >= GUMBO_TAG_H1 && gumbo_tag <= GUMBO_TAG_H6 && !open_.empty() &&
            open_.back().tag >= GUMBO_TAG_H1 && open_.back().tag <= GUMBO_TAG_H6)
            pop();
        if (tag.name == "a") {
            for (const Open& o : open_)
                if (o.tag == GUMBO_TAG_A)
                    return give_up();
        }
        if (open_.size() >= kFastMaxDepth)
            return give_up();

        Role role = role_of(gumbo_tag);
        if (gumbo_tag == GUMBO_TAG_BR) {
            writer_.line_break();
            return Next::Continue;
        }
        if (gumbo_tag == GUMBO_TAG_IMG) {
            for (const Attribute& a : tag.attributes) {
                if (a.name == "alt") {
                    writer_.flowing(a.value);
                    break;
                }
            }
            return Next::Continue;
        }
        if (is_list(gumbo_tag) && lists_ > 0)
            role = Role::Line;
        if (role == Role::Paragraph)
            writer_.request_break(2);
        else if (role == Role::Line)
            writer_.request_break(1);
        if (is_preformatted(gumbo_tag))
            ++preformatted_;
        if (is_list(gumbo_tag))
            ++lists_;
        if (role == Role::Skipped)
            ++skipped_;
        open_.push_back(Open{element, gumbo_tag, role});
        if ((element->flags & kVoid) != 0) {
            pop();
            return Next::Continue;
        }
        if (gumbo_tag == GUMBO_TAG_PRE)
            skip_newline_ = true;
        if (gumbo_tag == GUMBO_TAG_SCRIPT)
            return Next::ScriptData;
        if ((element->flags & kRaw) != 0)
            return Next::Rawtext;
        return Next::Continue;
    }

    // Only an end tag that names the current node is taken; the tree builder does nothing more
    // for it than pop that node.
    void end_tag(std::string_view name) {
        if (open_.empty() || open_.back().element->name != name) {
            give_up();
            return;
        }
        pop();
    }

    // "Close a p element" when a <p> is in button scope (nothing on the fast path's stack is a
    // scope boundary): everything above it and the <p> are popped.
    bool close_p() {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i].tag == GUMBO_TAG_P)
                return pop_to(i);
        }
        return true;
    }

    // The start tag of li (or dd, dt) closes the nearest open item of its kind, looking down the
    // stack past phrasing elements and address, div and p, and no further.
    bool close_list_item(std::pair<std::string_view, std::string_view> kinds) {
        for (std::size_t i = open_.size(); i-- > 0;) {
            std::string_view n = open_[i].element->name;
            if (n == kinds.first || n == kinds.second)
                return pop_to(i);
            if ((open_[i].element->flags & kPhrasing) == 0 && n != "address" && n != "div" &&
                n != "p")
                return true;
        }
        return true;
    }

    // Pops the elements from `index` up; a formatting element among them would stay in the list
    // of active formatting elements, which the fast path does not model.
    bool pop_to(std::size_t index) {
        for (std::size_t i = index; i < open_.size(); ++i)
            if ((open_[i].element->flags & kFormatting) != 0)
                return false;
        while (open_.size() > index)
            pop();
        return true;
    }

    void pop() {
        const Open& o = open_.back();
        if (o.role == Role::Paragraph)
            writer_.request_break(2);
        else if (o.role == Role::Line)
            writer_.request_break(1);
        else if (o.role == Role::Skipped)
            --skipped_;
        if (is_preformatted(o.tag))
            --preformatted_;
        if (is_list(o.tag))
            --lists_;
        open_.pop_back();
    }

    Next give_up() {
        failed_ = true;
        return Next::Continue;
    }

    Writer writer_;
    std::vector<Open> open_;
    int preformatted_ = 0;
    int lists_ = 0;
    int skipped_ = 0;
    bool skip_newline_ = false;
    bool failed_ = false;
};

}  // namespace

namespace detail {

std::optional<std::string> to_text_fast(std::string_view html) {
    // A whole document (DOCTYPE or <html> first) is never taken: don't read it twice.
    std::size_t start = html.find_first_not_of(" \t\n\r");
    if (start != std::string_view::npos) {
        std::string_view head = html.substr(start, 5);
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        };
        if ((head.size() >= 3 && head.starts_with("<!") && lower(head[2]) == 'd') ||
            (head.size() == 5 && head[0] == '<' && lower(head[1]) == 'h' && lower(head[2]) == 't' &&
             lower(head[3]) == 'm' && lower(head[4]) == 'l'))
            return std::nullopt;
    }
    if (!plain_input(html))
        return std::nullopt;
    FastRenderer renderer;
    tokenize(html, renderer);
    if (renderer.failed())
        return std::nullopt;
    return std::move(renderer).finish();
}

}  // namespace detail

namespace {}  // namespace

Result<std::string> to_text(std::string_view html) {
    if (auto text = detail::to_text_fast(html))
        return std::move(*text);
    return detail::to_text_gumbo(html);
}

namespace detail {

Result<std::string> to_text_gumbo(std::string_view html) {
    if (nests_deeper_than(html, kMaxDepth))
        return fail("the document nests too deeply");

    const GumboTree tree(html);
    if (tree.document() == nullptr)
        return fail("the HTML could not be parsed");

    Writer writer;
    int preformatted = 0;  // open <pre>-like elements
    int lists = 0;         // open lists: a list inside a list item is a line, not a paragraph
    std::vector<Frame> stack{Frame{tree.document()}};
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

}  // namespace detail

}  // namespace vantrel::html
