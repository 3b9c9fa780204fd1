// An HTML5 tokenizer: the tokenization stage of the WHATWG HTML Standard, without tree building.
//
// `tokenize` reads a whole document (UTF-8 bytes, one chunk) and hands every token to a `Sink`
// as it is recognised. There is no tree builder behind it, so the decisions a tree builder would
// take about the tokenizer's state are the sink's: after each start tag it answers whether the
// element's content is read normally, as RCDATA (title, textarea), as RAWTEXT (style, xmp,
// iframe, noembed, noframes, noscript), as script data, or as PLAINTEXT. The switch applies from
// the character after the tag; only an appropriate end tag (one whose name is that of the last
// start tag) leaves RCDATA, RAWTEXT and script data, and nothing leaves PLAINTEXT.
//
// Input stream preprocessing, as the standard describes it for a UTF-8 document:
// - one leading U+FEFF is skipped (unless `Options::skip_byte_order_mark` is false);
// - ill-formed UTF-8 is decoded lossily, each maximal ill-formed subpart becoming U+FFFD
//   (well-formed input is tokenized in place and never copied);
// - CR LF and lone CR become LF.
//
// Foreign content (svg, math) is not tracked: "<![CDATA[" in the markup is a bogus comment, as
// it is in HTML content. `State::CdataSection` exists as an initial state only.
//
// Views handed to the sink (tag names, attribute spans, character runs, comment data, DOCTYPE
// fields) point into the input or into the tokenizer's buffers and are valid only for the
// duration of the callback. Copy what you keep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::html {

// One attribute of a tag. The name is lower-cased (ASCII only, as the standard does); the value
// has its character references decoded. Attributes come in document order; a repeated name is a
// parse error and only its first occurrence is kept.
struct Attribute {
    std::string name;
    std::string value;
};

// A start or end tag. `name` is lower-cased. End tags carry no attributes (they are parsed, then
// dropped, as the standard says) and their self-closing flag is always false.
struct Tag {
    bool end = false;
    std::string_view name;
    bool self_closing = false;
    std::span<const Attribute> attributes;
};

// A DOCTYPE token. Each identifier is absent (not merely empty) when the markup does not give it.
struct Doctype {
    std::optional<std::string_view> name;
    std::optional<std::string_view> public_id;
    std::optional<std::string_view> system_id;
    bool force_quirks = false;
};

// States a tokenizer can start in (the states a tree builder switches it to, and the CDATA
// section state a conformance test may ask for).
enum class State : std::uint8_t { Data, Rcdata, Rawtext, ScriptData, Plaintext, CdataSection };

// A sink's answer to a start tag: how the content after it is to be read. `Stop`: not at all;
// the tokenizer ends there as at the end of the input (with `end_of_file`).
enum class Next : std::uint8_t { Continue, Rcdata, Rawtext, ScriptData, Plaintext, Stop };

// The tokenization parse errors of the standard, named after its error codes
// (`to_string(ParseError::EofInTag)` is "eof-in-tag"). Errors about the input stream itself
// (control characters, noncharacters, surrogates) are not reported.
enum class ParseError : std::uint8_t {
    AbruptClosingOfEmptyComment,
    AbruptDoctypePublicIdentifier,
    AbruptDoctypeSystemIdentifier,
    AbsenceOfDigitsInNumericCharacterReference,
    CdataInHtmlContent,
    CharacterReferenceOutsideUnicodeRange,
    ControlCharacterReference,
    DuplicateAttribute,
    EndTagWithAttributes,
    EndTagWithTrailingSolidus,
    EofBeforeTagName,
    EofInCdata,
    EofInComment,
    EofInDoctype,
    EofInScriptHtmlCommentLikeText,
    EofInTag,
    IncorrectlyClosedComment,
    IncorrectlyOpenedComment,
    InvalidCharacterSequenceAfterDoctypeName,
    InvalidFirstCharacterOfTagName,
    MissingAttributeValue,
    MissingDoctypeName,
    MissingDoctypePublicIdentifier,
    MissingDoctypeSystemIdentifier,
    MissingEndTagName,
    MissingQuoteBeforeDoctypePublicIdentifier,
    MissingQuoteBeforeDoctypeSystemIdentifier,
    MissingSemicolonAfterCharacterReference,
    MissingWhitespaceAfterDoctypePublicKeyword,
    MissingWhitespaceAfterDoctypeSystemKeyword,
    MissingWhitespaceBeforeDoctypeName,
    MissingWhitespaceBetweenAttributes,
    MissingWhitespaceBetweenDoctypePublicAndSystemIdentifiers,
    NestedComment,
    NoncharacterCharacterReference,
    NullCharacterReference,
    SurrogateCharacterReference,
    UnexpectedCharacterAfterDoctypeSystemIdentifier,
    UnexpectedCharacterInAttributeName,
    UnexpectedCharacterInUnquotedAttributeValue,
    UnexpectedEqualsSignBeforeAttributeName,
    UnexpectedNullCharacter,
    UnexpectedQuestionMarkInsteadOfTagName,
    UnexpectedSolidusInTag,
    UnknownNamedCharacterReference,
};

// The standard's code for the error, e.g. "unexpected-null-character".
std::string_view to_string(ParseError error);

// The receiver of tokens. Only `tag` must be implemented.
class Sink {
public:
    virtual ~Sink();

    // A start or end tag. For a start tag the answer says how the following content is read;
    // the answer to an end tag is ignored.
    virtual Next tag(const Tag& tag) = 0;

    // Character data, valid UTF-8, never empty. Adjacent runs may be split anywhere between
    // characters or delivered together: a consumer must not assume one call per text node.
    virtual void characters(std::string_view /*utf8*/) {}

    // A U+0000 character that the standard emits as is (in the data state and in CDATA
    // sections). Everywhere else U+0000 becomes U+FFFD and arrives through `characters`.
    virtual void null_character() {}

    // The data of a comment (also of a bogus comment such as "<?php ... >" or "<![CDATA[x]]>").
    virtual void comment(std::string_view /*data*/) {}

    virtual void doctype(const Doctype& /*doctype*/) {}

    virtual void parse_error(ParseError /*error*/) {}

    // The end of the input; always the last call.
    virtual void end_of_file() {}
};

struct Options {
    State initial = State::Data;
    // The name of "the last start tag emitted" before the input starts (lower case), for an
    // initial state of RCDATA, RAWTEXT or script data. Empty: none was emitted.
    std::string_view last_start_tag;
    // Skip one U+FEFF at the very start (the byte-order mark of a UTF-8 document).
    bool skip_byte_order_mark = true;
};

// Tokenizes the whole input, calling the sink for each token, and finally `end_of_file`. Never
// fails: any byte sequence is a document.
void tokenize(std::string_view utf8_bytes, Sink& sink, const Options& options = {});

}  // namespace vantrel::html
