// HTML to plain text over the element stream: one pass over the tokens, no tree.
//
// The element stream says where the HTML tree builder opens and closes each element, so the
// layout rules below see the same structure a walk over the document tree would, in the same
// order. Text goes through a `Writer` that keeps the two pieces of layout state HTML rendering
// needs: a pending break (the strongest line break asked for by the blocks that ended or
// started since the last text) and a pending space (white space seen since the last text on
// this line). Both are resolved only when the next visible text arrives, so empty blocks and
// trailing white space leave no trace and the output never starts or ends with a line feed.
#include "vantrel/html/to_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "vantrel/html/elements.h"
#include "vantrel/html/tokenizer.h"

namespace vantrel::html {
namespace {

// How an element takes part in the layout.
enum class Role : unsigned char {
    Inline,     // its text flows with the surrounding text
    Line,       // starts and ends a line
    Paragraph,  // starts and ends a paragraph: a blank line before and after
    Cell,       // a table cell: flows on its row's line, one space from the previous cell
    Skipped,    // gives no text at all
};

Role role_of(Element element) {
    switch (element) {
        case Element::P:
        case Element::H1:
        case Element::H2:
        case Element::H3:
        case Element::H4:
        case Element::H5:
        case Element::H6:
        case Element::Blockquote:
        case Element::Pre:
        case Element::Listing:
        case Element::Xmp:
        case Element::Plaintext:
        case Element::Ul:
        case Element::Ol:
        case Element::Dl:
        case Element::Menu:
        case Element::Dir:
        case Element::Table:
        case Element::Figure:
        case Element::Hr:
        case Element::Address:
            return Role::Paragraph;
        case Element::Html:
        case Element::Body:
        case Element::Div:
        case Element::Li:
        case Element::Dt:
        case Element::Dd:
        case Element::Tr:
        case Element::Caption:
        case Element::Figcaption:
        case Element::Section:
        case Element::Article:
        case Element::Header:
        case Element::Footer:
        case Element::Nav:
        case Element::Aside:
        case Element::Main:
        case Element::Hgroup:
        case Element::Details:
        case Element::Summary:
        case Element::Center:
        case Element::Form:
        case Element::Fieldset:
        case Element::Legend:
        case Element::Option:
        case Element::Frameset:
            return Role::Line;
        case Element::Td:
        case Element::Th:
            return Role::Cell;
        case Element::Head:
        case Element::Title:
        case Element::Script:
        case Element::Style:
        case Element::Template:
        case Element::Noscript:
        case Element::Noembed:
        case Element::Noframes:
        case Element::Iframe:
        case Element::Svg:
        // The content of audio and video is fallback for players that cannot play them.
        case Element::Audio:
        case Element::Video:
            return Role::Skipped;
        default:
            return Role::Inline;
    }
}

bool is_preformatted(Element element) {
    return element == Element::Pre || element == Element::Listing || element == Element::Xmp ||
           element == Element::Plaintext;
}

bool is_list(Element element) {
    return element == Element::Ul || element == Element::Ol || element == Element::Dl ||
           element == Element::Menu || element == Element::Dir;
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

    // Text that flows: runs of white space become one space, and none starts a line. Runs of
    // other characters are copied whole.
    void flowing(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            if (is_html_space(text[pos])) {
                request_space();
                ++pos;
                continue;
            }
            std::size_t end = pos + 1;
            while (end < text.size() && !is_html_space(text[end]))
                ++end;
            flush();
            out_.append(text, pos, end - pos);
            trailing_newlines_ = 0;
            pos = end;
        }
    }

    // Preformatted text, kept as written; its line feeds end lines.
    void preformatted(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            if (text[pos] == '\n') {
                line_break();
                ++pos;
                continue;
            }
            std::size_t end = std::min(text.find('\n', pos), text.size());
            flush();
            out_.append(text, pos, end - pos);
            trailing_newlines_ = 0;
            pos = end;
        }
    }

    std::string finish() && {
        while (!out_.empty() && out_.back() == '\n')
            out_.pop_back();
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

// The layout rules, applied to the elements as the tree builder opens and closes them. The
// stream's events nest, so counters stand in for a stack: a list's role (a list inside a list
// is a line, not a paragraph) is the same at its end as at its start.
class Renderer final : public ElementSink {
public:
    std::string finish() && { return std::move(writer_).finish(); }

    void start(Element element, Namespace, const Tag& tag, bool) override {
        if (skipped_ > 0) {
            if (is_skipping(element, tag))
                ++skipped_;
            return;
        }
        if (element == Element::Br) {
            writer_.line_break();
            return;
        }
        if (element == Element::Img) {
            for (const Attribute& a : tag.attributes) {
                if (a.name == "alt") {
                    writer_.flowing(a.value);
                    break;
                }
            }
            return;
        }
        if (is_skipping(element, tag)) {
            ++skipped_;
            return;
        }
        Role role = role_of(element);
        if (is_list(element) && lists_ > 0)
            role = Role::Line;
        request(role);
        if (role == Role::Cell)
            writer_.request_space();
        if (is_preformatted(element))
            ++preformatted_;
        if (is_list(element))
            ++lists_;
    }

    void end(Element element, Namespace, std::string_view, bool) override {
        if (element == Element::Audio || element == Element::Video) {
            const bool skipping = media_.back();
            media_.pop_back();
            if (skipping)
                --skipped_;
            return;
        }
        if (skipped_ > 0) {
            if (role_of(element) == Role::Skipped)
                --skipped_;
            return;
        }
        if (is_list(element))
            --lists_;
        Role role = role_of(element);
        if (is_list(element) && lists_ > 0)
            role = Role::Line;
        request(role);
        if (is_preformatted(element))
            --preformatted_;
    }

    void text(std::string_view text) override {
        if (skipped_ > 0)
            return;
        if (preformatted_ > 0)
            writer_.preformatted(text);
        else
            writer_.flowing(text);
    }

private:
    // Whether the element's content is left out. An audio or video written as an empty
    // element ("<audio src=... />", as XML-minded feeds do) hides nothing, though the tree
    // builder leaves it open.
    bool is_skipping(Element element, const Tag& tag) {
        if (element == Element::Audio || element == Element::Video) {
            media_.push_back(!tag.self_closing);
            return !tag.self_closing;
        }
        return role_of(element) == Role::Skipped;
    }

    void request(Role role) {
        if (role == Role::Paragraph)
            writer_.request_break(2);
        else if (role == Role::Line)
            writer_.request_break(1);
    }

    Writer writer_;
    std::vector<bool> media_;  // per open audio or video: whether it hides its content
    int skipped_ = 0;          // open elements whose content is left out
    int preformatted_ = 0;     // open <pre>-like elements
    int lists_ = 0;            // open lists
};

}  // namespace

std::string to_text(std::string_view html) {
    Renderer renderer;
    ElementStream stream(renderer);
    tokenize(html, stream);
    return std::move(renderer).finish();
}

}  // namespace vantrel::html
