// The reference renderer: gumbo's tree, walked without recursion, laid out by the rules
// to_text documents (block elements end lines, paragraph-like ones leave a blank line, inline
// elements give their text only, skipped elements nothing).
#include "gumbo_text.h"

#include <algorithm>
#include <vector>

#include <gumbo.h>

#include "vantrel/base/utf8.h"
#include "vantrel/html/gumbo_tree.h"

namespace vantrel::html::testing {
namespace {

// Turns an HTML string into plain text by walking gumbo's tree with an explicit stack of frames.
// Each tag maps to a Role, which decides what is asked of the Writer when an element is entered
// and, for Line and Paragraph, again when it is left. The Writer holds breaks and collapsed spaces
// back as requests until the next character or line break arrives, so neighbouring requests merge
// and those at either end of the text vanish. Counters of open preformatted elements and lists go
// up on entry and must come down on exit, since they change how text and inner lists are laid out.
enum class Role : unsigned char { Inline, Line, Paragraph, Cell, Skipped };

// Tags not listed fall to Inline, so an unknown element still gives its text. br and img land
// there too, but the walk handles both before that role is used.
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
        case GUMBO_TAG_AUDIO:
        case GUMBO_TAG_VIDEO:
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

// Tests single bytes, which works on UTF-8 because all five are ASCII. A no-break space or a
// vertical tab is not among them and is written as text.
bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

class Writer {
public:
    // The larger request wins instead of adding up: a closing p (2) followed by an opening div (1)
    // leaves 2, not 3.
    void request_break(int level) {
        pending_break_ = std::max(pending_break_, level);
        pending_space_ = false;
    }

    // Ignored at the start of the output and right after a written newline, so a collapsed space
    // cannot begin a line.
    void request_space() {
        if (!out_.empty() && trailing_newlines_ == 0)
            pending_space_ = true;
    }

    // Unlike a requested break, this newline is written at once and does not merge: two in a row
    // leave a blank line.
    void line_break() {
        flush();
        if (out_.empty())
            return;
        out_ += '\n';
        ++trailing_newlines_;
    }

    // The pending space outlives the call, so white space split between two text nodes still
    // collapses to one space.
    void flowing(std::string_view text) {
        for (char c : text) {
            if (is_html_space(c)) {
                request_space();
                continue;
            }
            flush();
            out_ += c;
            trailing_newlines_ = 0;
        }
    }

    void preformatted(std::string_view text) {
        for (char c : text) {
            if (c == '\n') {
                line_break();
                continue;
            }
            flush();
            out_ += c;
            trailing_newlines_ = 0;
        }
    }

    // Requests still pending are simply not written; the loop removes newlines already in the
    // output, such as that of a final br.
    std::string finish() && {
        while (!out_.empty() && out_.back() == '\n')
            out_.pop_back();
        // Gumbo decodes a numeric character reference too large for an int into a stray byte.
        return utf8::decode_lossy(out_);
    }

private:
    void flush() {
        if (pending_break_ > 0) {
            if (!out_.empty()) {
                // Tops up to the requested level: after "one" and a br, a level 1 break adds
                // nothing and a level 2 break adds one newline.
                while (trailing_newlines_ < pending_break_) {
                    out_ += '\n';
                    ++trailing_newlines_;
                }
            }
            pending_break_ = 0;
            // A cell opening after a row's end asks for a space while the row's break still waits.
            // The break wins, so the new line does not start with a space.
            pending_space_ = false;
        } else if (pending_space_) {
            out_ += ' ';
            pending_space_ = false;
        }
    }

    std::string out_;
    int pending_break_ = 0;
    bool pending_space_ = false;
    // Newlines at the end of out_. Code that appends anything else must reset it, except for the
    // space in flush, which is only requested while this is 0.
    int trailing_newlines_ = 0;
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

struct Frame {
    const GumboNode* node;
    unsigned next = 0;
    // The role applied on entry, which for a nested list is not what role_of gives, so that the
    // exit asks for the same break.
    Role role = Role::Inline;
};

}  // namespace

std::string gumbo_text(std::string_view html) {
    const GumboTree tree(html);
    if (tree.document() == nullptr)
        return {};
    Writer writer;
    int preformatted = 0;
    int lists = 0;
    std::vector<Frame> stack{Frame{tree.document()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector* children = children_of(frame.node);
        if (children == nullptr || frame.next >= children->length) {
            if (frame.node->type == GUMBO_NODE_ELEMENT) {
                const GumboTag tag = frame.node->v.element.tag;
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
        // The index advances before the child is pushed, so the walk resumes at the next sibling
        // once the child's frame is popped.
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
                const GumboTag tag = node->v.element.tag;
                Role role = role_of(tag);
                // Leaving before a frame is pushed or a counter raised passes over the whole
                // subtree, with nothing to undo.
                if (role == Role::Skipped)
                    break;
                if (tag == GUMBO_TAG_BR) {
                    writer.line_break();
                    break;
                }
                if (tag == GUMBO_TAG_IMG) {
                    const GumboAttribute* alt =
                        gumbo_get_attribute(&node->v.element.attributes, "alt");
                    if (alt != nullptr)
                        writer.flowing(alt->value);
                    break;
                }
                // Has to precede the increment of lists, or the outermost list would count as
                // nested. A ul inside an ol drops from 2 to 1, so its items follow the outer item
                // without a blank line.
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
                stack.push_back(Frame{node, 0, role});  // `frame` may dangle after this
                break;
            }
            default:
                break;
        }
    }
    return std::move(writer).finish();
}

}  // namespace vantrel::html::testing
