// The elements of an HTML document as the HTML5 tree builder opens and closes them, followed
// over the tokenizer in one pass without building a tree.
//
// A tokenizer alone says little about structure: "<ul><li>a<li>b</ul>" has one end tag for three
// elements, "<p>a<div>" closes the p without saying so, "</span>" may close nothing, and only
// the tree builder knows that the content of a script is script data while the content of an
// svg style is markup. `ElementStream` sits between the tokenizer and a consumer and models the
// tree builder's stack of open elements and its insertion modes (head, body, tables, select,
// frameset, foreign content, templates), so that the consumer sees:
// - `start` for every element the tree builder inserts, including the ones it makes without a
//   tag (html, head, body, tbody, tr, colgroup, the p of an orphan "</p>"), and for every void
//   element (br, img, ...), which never gets an `end`;
// - `end` for every element it closes, by its own end tag, by an implied end (a p closed by a
//   block, an li by the next li, the head by the first body content, a cell by the next cell),
//   by an end tag that closes everything inside it, or at the end of the input. Start and end
//   events of these elements nest properly, with one exception: a form's end tag takes the
//   form off the stack but leaves what is open inside it open, so its `end` comes when the
//   last of those closes;
// - the tags of the formatting elements (a, b, big, code, em, font, i, nobr, s, small, strike,
//   strong, tt, u) as they come, start and end, except where the tree builder ignores them: a
//   formatting element closed with the block it is in is opened again in the next one, so a
//   consumer that counts these tags sees what the tree has. The end tag of one closes the
//   ordinary elements opened inside it (a span, an svg, an audio: the adoption agency's simple
//   case), and an `a` start tag while an `a` is still open first ends that one;
// - text where the tree builder inserts it, without the line feed it drops after pre, listing
//   and textarea start tags; tags and text it ignores (a second body, a td outside a table,
//   text in a frameset, ...) never arrive.
// The stream also makes the tokenizer switches the tree builder makes: RCDATA for title and
// textarea, RAWTEXT for style, xmp, iframe, noembed and noframes, script data for script,
// PLAINTEXT for plaintext, none of them in foreign content (svg, math). Scripting is off, as in
// a reader that runs no scripts: the content of noscript is markup.
//
// Formatting elements are kept beside the stack rather than on it: where one of them is the
// current node, the tree builder sometimes decides differently (a second form, ruby text), and
// when an end tag of one has a block open inside it (the adoption agency's hard case), that
// block stays open here. One more difference: content that the tree builder moves in front of
// a table ("foster parenting": text or a div directly inside a table, outside its cells) arrives
// where it is, inside the table. `fostered()` says whether that happened.
//
// Cost: linear in the input. The stack is searched only near its top (the innermost few hundred
// elements), so unmatched end tags in a document nested a million deep stay cheap; such a
// document may then close elements a little differently from the tree builder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/html/tokenizer.h"

namespace vantrel::html {

// The elements the tree builder has rules for, and a few more that renderers care about. Any
// other name is `Other`.
enum class Element : std::uint8_t {
    Other,
    A,
    Address,
    AnnotationXml,
    Applet,
    Area,
    Article,
    Aside,
    Audio,
    B,
    Base,
    Basefont,
    Bgsound,
    Big,
    Blockquote,
    Body,
    Br,
    Button,
    Caption,
    Center,
    Cite,
    Code,
    Col,
    Colgroup,
    Dd,
    Desc,
    Details,
    Dialog,
    Dir,
    Div,
    Dl,
    Dt,
    Em,
    Embed,
    Fieldset,
    Figcaption,
    Figure,
    Font,
    Footer,
    ForeignObject,
    Form,
    Frame,
    Frameset,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Head,
    Header,
    Hgroup,
    Hr,
    Html,
    I,
    Iframe,
    Image,
    Img,
    Input,
    Kbd,
    Keygen,
    Legend,
    Li,
    Link,
    Listing,
    Main,
    Malignmark,
    Marquee,
    Math,
    Menu,
    Meta,
    Mglyph,
    Mi,
    Mn,
    Mo,
    Ms,
    Mtext,
    Nav,
    Nobr,
    Noembed,
    Noframes,
    Noscript,
    Object,
    Ol,
    Optgroup,
    Option,
    P,
    Param,
    Plaintext,
    Pre,
    Rb,
    Rp,
    Rt,
    Rtc,
    Ruby,
    S,
    Samp,
    Script,
    Section,
    Select,
    Small,
    Source,
    Span,
    Strike,
    Strong,
    Style,
    Summary,
    Svg,
    Table,
    Tbody,
    Td,
    Template,
    Textarea,
    Tfoot,
    Th,
    Thead,
    Title,
    Tr,
    Track,
    Tt,
    U,
    Ul,
    Video,
    Wbr,
    Xmp,
};

inline constexpr std::size_t kElementCount = static_cast<std::size_t>(Element::Xmp) + 1;

// The element of a lower-case tag name.
Element element_of(std::string_view name);

// The lower-case tag name of a known element (empty for `Other`).
std::string_view name_of(Element element);

// The namespace an element lives in.
enum class Namespace : std::uint8_t { Html, Svg, MathMl };

// The receiver of an `ElementStream`.
class ElementSink {
public:
    virtual ~ElementSink();

    // An element opened, or a void element. `tag` is the start tag as the tokenizer read it
    // (attributes, self-closing flag; its name is the element's), or, when `implied`, a tag
    // without attributes for an element the tree builder makes on its own (html, head, body,
    // tbody, tr, colgroup, the p of an orphan "</p>"). An `image` start tag arrives as `img`,
    // as the tree builder reads it.
    virtual void start(Element element, Namespace space, const Tag& tag, bool implied) = 0;

    // An element closed; `name` is its lower-case tag name. `implied` unless its own end tag
    // (for headings, any heading's) closed it.
    virtual void end(Element element, Namespace space, std::string_view name, bool implied) = 0;

    // Character data, valid UTF-8, never empty.
    virtual void text(std::string_view utf8) = 0;

    // The end of the input, after every open element has ended.
    virtual void end_of_file() {}

    // True once the consumer wants nothing more of the input: the stream then stops the
    // tokenizer at the next start tag, and ends the open elements as at the end of the input.
    virtual bool finished() const { return false; }
};

class ElementStream final : public Sink {
public:
    explicit ElementStream(ElementSink& out);
    ~ElementStream() override;
    ElementStream(const ElementStream&) = delete;
    ElementStream& operator=(const ElementStream&) = delete;

    // True when content went into a table outside its cells, where the tree builder would have
    // moved it in front of the table.
    bool fostered() const { return fostered_; }

    Next tag(const Tag& tag) override;
    void characters(std::string_view utf8) override;
    void null_character() override;
    void comment(std::string_view data) override;
    void doctype(const Doctype& doctype) override;
    void end_of_file() override;

private:
    enum class Mode : std::uint8_t {
        Initial,
        BeforeHtml,
        BeforeHead,
        InHead,
        InHeadNoscript,
        AfterHead,
        InBody,
        InTable,
        InCaption,
        InColumnGroup,
        InTableBody,
        InRow,
        InCell,
        InSelect,
        InSelectInTable,
        InTemplate,
        InFrameset,
        AfterFrameset,
    };

    enum class Scope : std::uint8_t { Default, ListItem, Button, Table, Select };

    struct Open {
        Element element;
        Namespace space;
        bool integration;           // an HTML or MathML text integration point
        bool removed;               // a form taken off the stack while elements inside it stay open
        bool form;                  // the form the form element pointer points to
        std::uint32_t name;         // where an `Other` element's name starts in `names_`
        std::uint32_t name_length;  // and its length
    };

    // Token handling, one function per group of insertion modes. A handler that answers
    // nothing has switched the insertion mode and wants the token handled again.
    Next start_tag(const Tag& tag, Element element);
    void end_tag(const Tag& tag, Element element);
    void end_tag_in_mode(const Tag& tag, Element element);
    std::optional<Next> in_head_start(const Tag& tag, Element element);
    Next in_body_start(const Tag& tag, Element element);
    void in_body_end(const Tag& tag, Element element);
    std::optional<Next> in_table_start(const Tag& tag, Element element);
    bool in_table_end(const Tag& tag, Element element);
    Next in_select_start(const Tag& tag, Element element);
    void in_select_end(const Tag& tag, Element element);
    void foreign_end(const Tag& tag, Element element);
    void any_other_end_tag(const Tag& tag, Element element);
    void body_text(std::string_view text);
    void formatting_start(const Tag& tag, Element element);
    void formatting_end(const Tag& tag, Element element, bool implied);
    std::size_t find_active(Element element) const;
    void adopt(std::size_t entry);
    void take_off_ordinary(std::size_t from, std::size_t to);
    void reconstruct();
    void after_pop(const Open& popped);
    bool is_special(const Open& open) const;
    void template_end();
    Next raw(Next next);

    // True when the token is handled by the rules of foreign content.
    bool in_foreign_content() const;
    bool breaks_out_of_foreign_content(const Tag& tag, Element element) const;

    // The implied elements before content: html, head, body as needed.
    void ensure_body();
    void ensure_html();

    // The stack of open elements.
    // Each pop tells the consumer the element ended; `own_end` when the token being handled is
    // the element's own end tag (for the last element popped, in the pop_until forms).
    void push(Element element, Namespace space, const Tag& tag, bool implied = false);
    void push_implied(Element element);
    void void_element(Element element, const Tag& tag);
    void pop(bool own_end = false);
    void pop_until(std::size_t index, bool own_end = false);
    void pop_until_element(Element element, bool own_end = false);
    void pop_until_heading(bool own_end = false);
    void generate_implied_end_tags(Element except = Element::Other, bool thoroughly = false);
    void close_p();
    void clear_to_table_context(std::initializer_list<Element> context);
    void close_cell();
    void reset_insertion_mode();

    bool is_current(Element element) const;
    Element current() const;
    std::size_t find_in_scope(Element element, Scope scope) const;
    bool in_scope(Element element, Scope scope) const;
    bool heading_in_scope() const;
    std::size_t lowest() const;
    std::string_view name_at(std::size_t index) const;

    ElementSink& out_;
    Mode mode_ = Mode::Initial;
    std::vector<Open> open_;
    std::string names_;
    std::array<std::uint32_t, kElementCount> counts_{};  // open HTML elements of each kind

    // The list of active formatting elements, without attributes: each entry is where its
    // element would sit on the stack (the stack's size when it opened), or a marker (a cell,
    // caption, applet, marquee, object or template, whose contents keep their own). An entry
    // whose place was closed dangles until the next inline content opens it again.
    struct Active {
        Element element;  // Other: a marker
        bool dangling;
        std::uint32_t depth;
    };

    std::vector<Active> active_;
    std::size_t dangling_ = 0;        // dangling entries
    std::uint32_t active_depth_ = 0;  // the deepest place of an entry that does not dangle
    bool head_made_ = false;
    bool form_pointer_ = false;  // the form element pointer is set
    bool frameset_ok_ = true;
    bool quirks_ = true;           // no DOCTYPE: quirks mode
    bool skip_line_feed_ = false;  // after pre, listing and textarea start tags
    bool raw_ = false;             // inside an element whose content the tokenizer reads raw
    bool fostered_ = false;
    Mode raw_return_ = Mode::InBody;
};

}  // namespace vantrel::html
