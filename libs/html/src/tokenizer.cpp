// The HTML5 tokenizer, after the tokenization chapter of the WHATWG HTML Standard (13.2.5).
//
// The whole document is in memory, so the tokenizer works on a pointer into it rather than on a
// stream of characters:
// - The input is preprocessed once (see `prepare`): ill-formed UTF-8 becomes U+FFFD and CR
//   becomes LF. Only then does the input contain no CR, which every state relies on. Well-formed
//   input without CR is tokenized where it lies.
// - Everything the standard's states look at is ASCII, so the states work on bytes; the bytes of
//   a non-ASCII character are "anything else" one after the other, which is what appending the
//   character would do.
// - Character tokens are not emitted one by one: `text` extends a pending view of the input while
//   the emitted characters are contiguous there, and `flush` hands the view to the sink before
//   any other token. Runs of plain text are found with `find_any` (16 bytes at a time).
// - Lookahead replaces the states that only buffer characters to give them back: the RCDATA,
//   RAWTEXT and script data "less-than sign", "end tag open" and "end tag name" states are
//   `appropriate_end_tag`, and the character reference states are `character_reference`.
//
// States (one `case` each in `run`; "reconsume" means the position is not advanced):
//   Data, Rcdata, Rawtext, ScriptData, Plaintext  plain text with their own stop characters
//   TagOpen, EndTagOpen, TagName                  "<", "</", the tag name
//   BeforeAttributeName .. SelfClosingStartTag    attributes; `emit_tag` asks the sink for the
//                                                 state that follows a start tag
//   ScriptDataEscape* / ScriptDataDoubleEscape*   "<!--" inside script data
//   MarkupDeclarationOpen, Comment*, BogusComment comments
//   Doctype .. BogusDoctype                       DOCTYPE
//   CdataSection*                                 only as an initial state (no foreign content)
#include "vantrel/html/tokenizer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "vantrel/base/siphash.h"
#include "vantrel/base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::html {

Sink::~Sink() = default;

namespace {

struct NamedReference {
    std::string_view name;   // without the "&", with the ";" when it has one
    std::string_view value;  // UTF-8
};

constexpr NamedReference kNamedReferences[] = {
#include "named_refs.inc"
};

constexpr std::size_t kLongestName = [] {
    std::size_t n = 0;
    for (const auto& r : kNamedReferences)
        n = std::max(n, r.name.size());
    return n;
}();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Character classes of bytes. ASCII whitespace is the standard's: tab, LF, FF, space (CR never
// reaches the states).
enum : std::uint8_t { kSpace = 1, kUpper = 2, kLower = 4, kDigit = 8, kHex = 16 };

constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    t['\t'] = t['\n'] = t['\f'] = t[' '] = kSpace;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = kUpper;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = kLower;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = kDigit | kHex;
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] |= kHex;
    return t;
}();

inline std::uint8_t class_of(char c) {
    return kClass[static_cast<unsigned char>(c)];
}

inline bool is_space(char c) {
    return class_of(c) & kSpace;
}

inline bool is_alpha(char c) {
    return class_of(c) & (kUpper | kLower);
}

inline bool is_alnum(char c) {
    return class_of(c) & (kUpper | kLower | kDigit);
}

inline char to_lower(char c) {
    return (class_of(c) & kUpper) ? static_cast<char>(c + 32) : c;
}

// A table of stop bytes for the scanning loops that look for more than four of them.
struct StopSet {
    std::array<bool, 256> stop{};

    constexpr explicit StopSet(std::string_view bytes) {
        for (char c : bytes)
            stop[static_cast<unsigned char>(c)] = true;
    }

    bool operator()(char c) const { return stop[static_cast<unsigned char>(c)]; }

    const char* find(const char* p, const char* end) const {
        while (p < end && !(*this)(*p))
            ++p;
        return p;
    }
};

using namespace std::string_view_literals;
constexpr StopSet kTagNameStop{"\t\n\f />\0ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv};
constexpr StopSet kAttributeNameStop{"\t\n\f />=\0\"'<ABCDEFGHIJKLMNOPQRSTUVWXYZ"sv};
constexpr StopSet kUnquotedValueStop{"\t\n\f &>\0\"'<=`"sv};

// The first byte in [p, end) equal to one of a, b, c, d (repeat one to look for fewer), or end.
inline const char* find_any(const char* p, const char* end, char a, char b, char c, char d) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    const __m128i vd = _mm_set1_epi8(d);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                         _mm_or_si128(_mm_cmpeq_epi8(x, vc), _mm_cmpeq_epi8(x, vd)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != a && *p != b && *p != c && *p != d)
        ++p;
    return p;
}

// True when [p, end) starts with the ASCII word, compared case-insensitively (word in lower case).
bool starts_with_ignoring_case(const char* p, const char* end, std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (to_lower(p[i]) != word[i])
            return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// "Numeric character reference end state": the code points 0x80 to 0x9F that Windows-1252 maps
// elsewhere, and 0 where it does not.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The longest name in the table that the input at [p, end) starts with, or nullptr. The table is
// sorted by bytes, so the names sharing a prefix form a range that narrows with each character;
// within it a name that ends right there sorts first.
const NamedReference* longest_named_reference(const char* p, const char* end) {
    const NamedReference* lo = std::begin(kNamedReferences);
    const NamedReference* hi = std::end(kNamedReferences);
    const NamedReference* best = nullptr;
    for (std::size_t i = 0; i < kLongestName && p + i < end; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        // Names of length i (the one equal to the prefix) sort before every longer one.
        auto char_at = [i](const NamedReference& r) {
            return r.name.size() > i ? static_cast<int>(static_cast<unsigned char>(r.name[i])) : -1;
        };
        lo = std::partition_point(lo, hi, [&](const NamedReference& r) { return char_at(r) < c; });
        hi = std::partition_point(lo, hi, [&](const NamedReference& r) { return char_at(r) == c; });
        if (lo == hi)
            break;
        if (lo->name.size() == i + 1)
            best = lo;
    }
    return best;
}

enum class S : std::uint8_t {
    Data,
    Rcdata,
    Rawtext,
    ScriptData,
    Plaintext,
    TagOpen,
    EndTagOpen,
    TagName,
    ScriptDataEscapeStart,
    ScriptDataEscapeStartDash,
    ScriptDataEscaped,
    ScriptDataEscapedDash,
    ScriptDataEscapedDashDash,
    ScriptDataEscapedLessThanSign,
    ScriptDataDoubleEscapeStart,
    ScriptDataDoubleEscaped,
    ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash,
    ScriptDataDoubleEscapedLessThanSign,
    ScriptDataDoubleEscapeEnd,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueQuoted,  // double- or single-quoted, by `quote_`
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThanSign,
    CommentLessThanSignBang,
    CommentLessThanSignBangDash,
    CommentLessThanSignBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicIdentifier,
    DoctypePublicIdentifierQuoted,
    AfterDoctypePublicIdentifier,
    BetweenDoctypePublicAndSystemIdentifiers,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemIdentifier,
    DoctypeSystemIdentifierQuoted,
    AfterDoctypeSystemIdentifier,
    BogusDoctype,
    CdataSection,
    CdataSectionBracket,
    CdataSectionEnd,
};

S initial_state(State s) {
    switch (s) {
        case State::Data:
            return S::Data;
        case State::Rcdata:
            return S::Rcdata;
        case State::Rawtext:
            return S::Rawtext;
        case State::ScriptData:
            return S::ScriptData;
        case State::Plaintext:
            return S::Plaintext;
        case State::CdataSection:
            return S::CdataSection;
    }
    return S::Data;
}

// Input stream preprocessing: lossy UTF-8 decoding when the bytes are ill-formed, CR LF and lone
// CR to LF. Returns the text to tokenize: the input itself, or `storage` when it had to change.
std::string_view prepare(std::string_view bytes, std::string& storage) {
    const bool valid = utf8::is_valid(bytes);
    const bool has_cr = !bytes.empty() && std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
    if (valid && !has_cr)
        return bytes;
    storage = valid ? std::string(bytes) : utf8::decode_lossy(bytes);
    if (has_cr) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < storage.size(); ++i) {
            if (storage[i] == '\r') {
                storage[out++] = '\n';
                if (i + 1 < storage.size() && storage[i + 1] == '\n')
                    ++i;
            } else {
                storage[out++] = storage[i];
            }
        }
        storage.resize(out);
    }
    return storage;
}

class Tokenizer {
public:
    Tokenizer(std::string_view text, Sink& sink, const Options& options)
        : p_(text.data()),
          end_(text.data() + text.size()),
          sink_(sink),
          state_(initial_state(options.initial)),
          last_start_tag_(options.last_start_tag) {}

    // Tokenizes to the end of the input and reports that end to the sink.
    void run();

private:
    // Character tokens.
    void text(const char* b, const char* e) {
        if (b == e)
            return;
        if (b == run_end_) {
            run_end_ = e;
        } else {
            flush();
            run_begin_ = b;
            run_end_ = e;
        }
    }

    void text_owned(std::string_view s) {
        flush();
        sink_.characters(s);
    }

    void flush() {
        if (run_begin_ != run_end_) {
            sink_.characters(
                std::string_view(run_begin_, static_cast<std::size_t>(run_end_ - run_begin_)));
        }
        run_begin_ = run_end_ = nullptr;
    }

    // Emits the character at p_ and moves past it.
    void emit_current() {
        text(p_, p_ + 1);
        ++p_;
    }

    void error(ParseError e) { sink_.parse_error(e); }

    void emit_eof() {
        flush();
        sink_.end_of_file();
    }

    // Tags.
    void start_tag(bool end) {
        end_tag_ = end;
        self_closing_ = false;
        tag_name_.clear();
        attribute_count_ = 0;
        drop_attribute_ = false;
    }

    void begin_attribute();
    void end_attribute_name();

    // The duplicate check of tags with many attributes (see `end_attribute_name`).
    void index_names();
    bool index_name(std::size_t index);

    void finish_attribute() {
        if (drop_attribute_) {
            --attribute_count_;
            drop_attribute_ = false;
        }
    }

    Attribute& attribute() { return attributes_[attribute_count_ - 1]; }

    void emit_tag();
    bool appropriate_end_tag();

    // Comments and DOCTYPEs.
    void emit_comment() {
        flush();
        sink_.comment(comment_);
    }

    void new_doctype() {
        doctype_name_.clear();
        public_id_.clear();
        system_id_.clear();
        has_name_ = has_public_id_ = has_system_id_ = false;
        force_quirks_ = false;
    }

    void emit_doctype();

    // Character references. p_ is just past the "&".
    void character_reference(bool in_attribute);

    const char* p_;  // the next input character; end_ is the end of the input
    const char* end_;
    Sink& sink_;
    S state_;

    const char* run_begin_ = nullptr;  // pending character run, a view of the input
    const char* run_end_ = nullptr;

    bool end_tag_ = false;
    bool self_closing_ = false;
    bool stopped_ = false;  // a sink answered Next::Stop
    std::string tag_name_;
    std::string last_start_tag_;
    // Attribute slots are reused from tag to tag so their strings keep their capacity; the
    // current attribute is always the last counted one.
    std::vector<Attribute> attributes_;
    std::size_t attribute_count_ = 0;
    bool drop_attribute_ = false;  // the current attribute repeats an earlier name
    // The names of the current tag's attributes, once it has more than a few: an open-addressing
    // hash table (linear probing, at most half full) whose slots hold the name's 32-bit hash
    // above the attribute's index + 1, or 0 when empty. The names stay in `attributes_`, so
    // nothing is allocated per attribute; each tag with many attributes starts on a small
    // table, so a huge tag earlier costs the tags after it nothing.
    std::vector<std::uint64_t> names_;
    std::size_t named_ = 0;  // attributes in `names_`
    char quote_ = '"';

    std::string comment_;
    std::string doctype_name_, public_id_, system_id_;
    bool has_name_ = false, has_public_id_ = false, has_system_id_ = false;
    bool force_quirks_ = false;

    std::string temp_;       // the temporary buffer of the script data double-escape states
    std::string reference_;  // a decoded character reference
};

namespace {

// Attributes whose index + 1 fits in the 32 bits of a table slot.
constexpr std::size_t kMaxIndexed = 0xFFFFFFFE;

// A 32-bit hash of an attribute name under a key drawn once per process, so that no markup can
// be made of names that all land on one spot of the table.
std::uint32_t name_hash(std::string_view name) {
    static const SipKey key = [] {
        SipKey drawn;
        try {
            std::random_device random;
            drawn.k0 = std::uint64_t{random()} << 32 | random();
            drawn.k1 = std::uint64_t{random()} << 32 | random();
        } catch (...) {
            // No source of randomness: the clock and where this process was loaded.
            drawn.k0 = static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count());
            drawn.k1 = reinterpret_cast<std::uintptr_t>(&drawn);
        }
        return drawn;
    }();
    return static_cast<std::uint32_t>(siphash(name, key, 1, 3));
}

}  // namespace

void Tokenizer::begin_attribute() {
    finish_attribute();
    if (attribute_count_ == attributes_.size())
        attributes_.emplace_back();
    ++attribute_count_;
    attribute().name.clear();
    attribute().value.clear();
}

// "When the user agent leaves the attribute name state (and before emitting the tag token, if
// appropriate), the complete attribute's name must be compared to the other attributes on the
// same token; if there is already an attribute on the token with the exact same name, then this
// is a duplicate-attribute parse error and the new attribute must be removed from the token."
//
// The attributes kept so far are attributes_[0, attribute_count_ - 1) (a removed one's slot is
// taken by the next), the current one is the last. A few are compared one by one; past that a
// hash table of their names keeps the check constant per attribute.
void Tokenizer::end_attribute_name() {
    constexpr std::size_t kLinear = 16;
    const std::size_t earlier = attribute_count_ - 1;
    bool duplicate = false;
    if (earlier <= kLinear) {
        const std::string& name = attribute().name;
        for (std::size_t i = 0; i < earlier && !duplicate; ++i)
            duplicate = attributes_[i].name == name;
        if (earlier == kLinear && !duplicate)
            index_names();
    } else if (earlier < kMaxIndexed) {
        duplicate = !index_name(earlier);
    } else {
        // Past what the table's 32-bit indices reach (a tag of some 256 GB of attributes).
        const std::string& name = attribute().name;
        for (std::size_t i = 0; i < earlier && !duplicate; ++i)
            duplicate = attributes_[i].name == name;
    }
    if (duplicate) {
        error(ParseError::DuplicateAttribute);
        drop_attribute_ = true;
    }
}

// Starts the table over with the names of every attribute of the tag so far, the current one
// included (all distinct).
void Tokenizer::index_names() {
    named_ = 0;
    names_.assign(64, 0);
    for (std::size_t i = 0; i < attribute_count_; ++i)
        index_name(i);
}

// Adds the name of attributes_[index] to the table, unless an attribute in it has that name
// already: then false.
bool Tokenizer::index_name(std::size_t index) {
    const std::string& name = attributes_[index].name;
    const std::uint32_t hash = name_hash(name);
    std::size_t mask = names_.size() - 1;
    std::size_t slot = hash & mask;
    for (; names_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t entry = names_[slot];
        if (entry >> 32 == hash && attributes_[(entry & 0xFFFFFFFF) - 1].name == name)
            return false;
    }
    names_[slot] = std::uint64_t{hash} << 32 | (static_cast<std::uint64_t>(index) + 1);
    if (++named_ * 2 > names_.size()) {
        // Twice the room; each entry's hash says where it goes.
        std::vector<std::uint64_t> before(names_.size() * 2, 0);
        names_.swap(before);
        mask = names_.size() - 1;
        for (const std::uint64_t entry : before) {
            if (entry == 0)
                continue;
            std::size_t free = (entry >> 32) & mask;
            while (names_[free] != 0)
                free = (free + 1) & mask;
            names_[free] = entry;
        }
    }
    return true;
}

void Tokenizer::emit_tag() {
    flush();
    finish_attribute();
    state_ = S::Data;
    if (end_tag_) {
        if (attribute_count_ > 0)
            error(ParseError::EndTagWithAttributes);
        if (self_closing_)
            error(ParseError::EndTagWithTrailingSolidus);
        sink_.tag(Tag{true, tag_name_, false, {}});
        return;
    }
    last_start_tag_ = tag_name_;
    const Next next =
        sink_.tag(Tag{false, tag_name_, self_closing_,
                      std::span<const Attribute>(attributes_.data(), attribute_count_)});
    switch (next) {
        case Next::Continue:
            break;
        case Next::Rcdata:
            state_ = S::Rcdata;
            break;
        case Next::Rawtext:
            state_ = S::Rawtext;
            break;
        case Next::ScriptData:
            state_ = S::ScriptData;
            break;
        case Next::Plaintext:
            state_ = S::Plaintext;
            break;
        case Next::Stop:
            stopped_ = true;  // seen in the data state, where this leaves the tokenizer
            break;
    }
}

// The "less-than sign", "end tag open" and "end tag name" states of RCDATA, RAWTEXT, script data
// and escaped script data, as lookahead. p_ is just past a "<". When "/", ASCII letters and then
// whitespace, "/" or ">" follow, and the letters name the last start tag, this is an appropriate
// end tag: the end tag token is started, p_ moves past the terminating character and the state
// is the one that character leads to; the result is true. Otherwise nothing is consumed, and the
// caller emits the "<" and reads on as text, as the standard's "anything else" branches do.
bool Tokenizer::appropriate_end_tag() {
    if (last_start_tag_.empty() || p_ == end_ || *p_ != '/')
        return false;
    const char* name = p_ + 1;
    const char* q = name;
    // Letters beyond the length of the last start tag cannot match; don't scan them.
    while (q < end_ && is_alpha(*q) && static_cast<std::size_t>(q - name) <= last_start_tag_.size())
        ++q;
    if (q == name || q == end_ || static_cast<std::size_t>(q - name) != last_start_tag_.size()) {
        return false;
    }
    if (!is_space(*q) && *q != '/' && *q != '>')
        return false;
    for (std::size_t i = 0; i < last_start_tag_.size(); ++i) {
        if (to_lower(name[i]) != last_start_tag_[i])
            return false;
    }
    start_tag(true);
    tag_name_ = last_start_tag_;
    p_ = q + 1;
    if (*q == '>') {
        emit_tag();
    } else if (*q == '/') {
        state_ = S::SelfClosingStartTag;
    } else {
        state_ = S::BeforeAttributeName;
    }
    return true;
}

// The character reference states (13.2.5.72 to 13.2.5.80). p_ is just past the "&"; the return
// state is an attribute value state when in_attribute, else data or RCDATA. "Flushing code points
// consumed as a character reference" appends them to the attribute value or emits them.
void Tokenizer::character_reference(bool in_attribute) {
    const char* amp = p_ - 1;
    auto flush_raw = [&](const char* e) {
        if (in_attribute) {
            attribute().value.append(amp, static_cast<std::size_t>(e - amp));
        } else {
            text(amp, e);
        }
        p_ = e;
    };
    auto flush_decoded = [&](std::string_view decoded, const char* e) {
        if (in_attribute) {
            attribute().value.append(decoded);
        } else {
            text_owned(decoded);
        }
        p_ = e;
    };

    if (p_ == end_ || (!is_alnum(*p_) && *p_ != '#')) {
        flush_raw(p_);  // just the "&"; the current character is reconsumed
        return;
    }

    if (*p_ != '#') {
        // Named character reference state.
        const NamedReference* match = longest_named_reference(p_, end_);
        if (match == nullptr) {
            // Ambiguous ampersand state: the alphanumerics after the "&" are plain characters
            // of the return state, so they are left for it to read.
            const char* q = p_;
            while (q < end_ && is_alnum(*q))
                ++q;
            if (q < end_ && *q == ';')
                error(ParseError::UnknownNamedCharacterReference);
            flush_raw(p_);
            return;
        }
        const char* after = p_ + match->name.size();
        const bool semicolon = match->name.back() == ';';
        // "If the character reference was consumed as part of an attribute, and the last character
        // matched is not a ";", and the next input character is either a "=" or an ASCII
        // alphanumeric, then, for historical reasons, flush code points consumed as a character
        // reference and switch to the return state."
        if (in_attribute && !semicolon && after < end_ && (*after == '=' || is_alnum(*after))) {
            flush_raw(after);
            return;
        }
        if (!semicolon)
            error(ParseError::MissingSemicolonAfterCharacterReference);
        flush_decoded(match->value, after);
        return;
    }

    // Numeric character reference state.
    const char* q = p_ + 1;
    const bool hex = q < end_ && (*q == 'x' || *q == 'X');
    if (hex)
        ++q;
    const char* digits = q;
    char32_t code = 0;
    while (q < end_) {
        const std::uint8_t cls = class_of(*q);
        unsigned digit;
        if (cls & kDigit) {
            digit = static_cast<unsigned>(*q - '0');
        } else if (hex && (cls & kHex)) {
            digit = static_cast<unsigned>(to_lower(*q) - 'a' + 10);
        } else {
            break;
        }
        // Past U+10FFFF the exact value no longer matters; saturating keeps it from overflowing.
        code = std::min<char32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
        ++q;
    }
    if (q == digits) {
        error(ParseError::AbsenceOfDigitsInNumericCharacterReference);
        flush_raw(digits);  // "&#" or "&#x"; the current character is reconsumed
        return;
    }
    if (q < end_ && *q == ';') {
        ++q;
    } else {
        error(ParseError::MissingSemicolonAfterCharacterReference);
    }
    // Numeric character reference end state.
    if (code == 0) {
        error(ParseError::NullCharacterReference);
        code = 0xFFFD;
    } else if (code > 0x10FFFF) {
        error(ParseError::CharacterReferenceOutsideUnicodeRange);
        code = 0xFFFD;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
        error(ParseError::SurrogateCharacterReference);
        code = 0xFFFD;
    } else if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
        error(ParseError::NoncharacterCharacterReference);
    } else if (code == 0x0D || ((code < 0x20 || (code >= 0x7F && code <= 0x9F)) && code != '\t' &&
                                code != '\n' && code != '\f')) {
        error(ParseError::ControlCharacterReference);
        if (code >= 0x80 && code <= 0x9F && kWindows1252[code - 0x80] != 0) {
            code = kWindows1252[code - 0x80];
        }
    }
    reference_.clear();
    append_utf8(reference_, code);
    flush_decoded(reference_, q);
}

void Tokenizer::emit_doctype() {
    flush();
    Doctype d;
    if (has_name_)
        d.name = doctype_name_;
    if (has_public_id_)
        d.public_id = public_id_;
    if (has_system_id_)
        d.system_id = system_id_;
    d.force_quirks = force_quirks_;
    sink_.doctype(d);
}

void Tokenizer::run() {
    for (;;) {
        switch (state_) {
            case S::Data: {
                if (stopped_)
                    return emit_eof();
                const char* q = find_any(p_, end_, '<', '&', '\0', '<');
                text(p_, q);
                p_ = q;
                if (p_ == end_)
                    return emit_eof();
                const char c = *p_++;
                if (c == '<') {
                    state_ = S::TagOpen;
                } else if (c == '&') {
                    character_reference(false);
                } else {
                    error(ParseError::UnexpectedNullCharacter);
                    flush();
                    sink_.null_character();
                }
                break;
            }
            case S::Rcdata: {
                const char* q = find_any(p_, end_, '<', '&', '\0', '<');
                text(p_, q);
                p_ = q;
                if (p_ == end_)
                    return emit_eof();
                const char c = *p_++;
                if (c == '<') {
                    if (!appropriate_end_tag())
                        text(p_ - 1, p_);
                } else if (c == '&') {
                    character_reference(false);
                } else {
                    error(ParseError::UnexpectedNullCharacter);
                    text_owned(kReplacement);
                }
                break;
            }
            case S::Rawtext:
            case S::ScriptData: {
                const char* q = find_any(p_, end_, '<', '\0', '<', '\0');
                text(p_, q);
                p_ = q;
                if (p_ == end_)
                    return emit_eof();
                const char c = *p_++;
                if (c == '\0') {
                    error(ParseError::UnexpectedNullCharacter);
                    text_owned(kReplacement);
                } else if (!appropriate_end_tag()) {
                    // Script data less-than sign state: "<!" may open an escape.
                    if (state_ == S::ScriptData && p_ < end_ && *p_ == '!') {
                        text(p_ - 1, p_ + 1);
                        ++p_;
                        state_ = S::ScriptDataEscapeStart;
                    } else {
                        text(p_ - 1, p_);
                    }
                }
                break;
            }
            case S::Plaintext: {
                const char* q = p_ == end_ ? nullptr
                                           : static_cast<const char*>(std::memchr(
                                                 p_, '\0', static_cast<std::size_t>(end_ - p_)));
                if (q == nullptr)
                    q = end_;
                text(p_, q);
                p_ = q;
                if (p_ == end_)
                    return emit_eof();
                ++p_;
                error(ParseError::UnexpectedNullCharacter);
                text_owned(kReplacement);
                break;
            }

            // 13.2.5.6 Tag open state. p_ is just past the "<".
            case S::TagOpen: {
                if (p_ == end_) {
                    error(ParseError::EofBeforeTagName);
                    text(p_ - 1, p_);
                    return emit_eof();
                }
                const char c = *p_;
                if (c == '!') {
                    ++p_;
                    state_ = S::MarkupDeclarationOpen;
                } else if (c == '/') {
                    ++p_;
                    state_ = S::EndTagOpen;
                } else if (is_alpha(c)) {
                    start_tag(false);
                    state_ = S::TagName;
                } else if (c == '?') {
                    error(ParseError::UnexpectedQuestionMarkInsteadOfTagName);
                    comment_.clear();
                    state_ = S::BogusComment;
                } else {
                    error(ParseError::InvalidFirstCharacterOfTagName);
                    text(p_ - 1, p_);
                    state_ = S::Data;
                }
                break;
            }
            // 13.2.5.7 End tag open state. p_ is just past the "</".
            case S::EndTagOpen: {
                if (p_ == end_) {
                    error(ParseError::EofBeforeTagName);
                    text(p_ - 2, p_);
                    return emit_eof();
                }
                const char c = *p_;
                if (is_alpha(c)) {
                    start_tag(true);
                    state_ = S::TagName;
                } else if (c == '>') {
                    ++p_;
                    error(ParseError::MissingEndTagName);
                    state_ = S::Data;
                } else {
                    error(ParseError::InvalidFirstCharacterOfTagName);
                    comment_.clear();
                    state_ = S::BogusComment;
                }
                break;
            }
            case S::TagName: {
                const char* q = kTagNameStop.find(p_, end_);
                tag_name_.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    error(ParseError::EofInTag);
                    return emit_eof();
                }
                const char c = *p_++;
                if (is_space(c)) {
                    state_ = S::BeforeAttributeName;
                } else if (c == '/') {
                    state_ = S::SelfClosingStartTag;
                } else if (c == '>') {
                    emit_tag();
                } else if (c == '\0') {
                    error(ParseError::UnexpectedNullCharacter);
                    tag_name_ += kReplacement;
                } else {
                    tag_name_ += to_lower(c);
                }
                break;
            }

            // 13.2.5.32 Before attribute name state.
            case S::BeforeAttributeName: {
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ == end_ || *p_ == '/' || *p_ == '>') {
                    state_ = S::AfterAttributeName;
                } else if (*p_ == '=') {
                    error(ParseError::UnexpectedEqualsSignBeforeAttributeName);
                    begin_attribute();
                    attribute().name += '=';
                    ++p_;
                    state_ = S::AttributeName;
                } else {
                    begin_attribute();
                    state_ = S::AttributeName;
                }
                break;
            }
            case S::AttributeName: {
                const char* q = kAttributeNameStop.find(p_, end_);
                attribute().name.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    end_attribute_name();
                    state_ = S::AfterAttributeName;
                    break;
                }
                const char c = *p_;
                if (is_space(c) || c == '/' || c == '>') {
                    end_attribute_name();
                    state_ = S::AfterAttributeName;
                } else if (c == '=') {
                    ++p_;
                    end_attribute_name();
                    state_ = S::BeforeAttributeValue;
                } else if (c == '\0') {
                    ++p_;
                    error(ParseError::UnexpectedNullCharacter);
                    attribute().name += kReplacement;
                } else if (c == '"' || c == '\'' || c == '<') {
                    ++p_;
                    error(ParseError::UnexpectedCharacterInAttributeName);
                    attribute().name += c;
                } else {
                    ++p_;
                    attribute().name += to_lower(c);
                }
                break;
            }
            case S::AfterAttributeName: {
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ == end_) {
                    error(ParseError::EofInTag);
                    return emit_eof();
                }
                const char c = *p_;
                if (c == '/') {
                    ++p_;
                    state_ = S::SelfClosingStartTag;
                } else if (c == '=') {
                    ++p_;
                    state_ = S::BeforeAttributeValue;
                } else if (c == '>') {
                    ++p_;
                    emit_tag();
                } else {
                    begin_attribute();
                    state_ = S::AttributeName;
                }
                break;
            }
            case S::BeforeAttributeValue: {
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) {
                    quote_ = *p_++;
                    state_ = S::AttributeValueQuoted;
                } else if (p_ < end_ && *p_ == '>') {
                    ++p_;
                    error(ParseError::MissingAttributeValue);
                    emit_tag();
                } else {
                    state_ = S::AttributeValueUnquoted;
                }
                break;
            }
            case S::AttributeValueQuoted: {
                const char* q = find_any(p_, end_, quote_, '&', '\0', quote_);
                attribute().value.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    error(ParseError::EofInTag);
                    return emit_eof();
                }
                const char c = *p_++;
                if (c == quote_) {
                    state_ = S::AfterAttributeValueQuoted;
                } else if (c == '&') {
                    character_reference(true);
                } else {
                    error(ParseError::UnexpectedNullCharacter);
                    attribute().value += kReplacement;
                }
                break;
            }
            case S::AttributeValueUnquoted: {
                const char* q = kUnquotedValueStop.find(p_, end_);
                attribute().value.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    error(ParseError::EofInTag);
                    return emit_eof();
                }
                const char c = *p_++;
                if (is_space(c)) {
                    state_ = S::BeforeAttributeName;
                } else if (c == '&') {
                    character_reference(true);
                } else if (c == '>') {
                    emit_tag();
                } else if (c == '\0') {
                    error(ParseError::UnexpectedNullCharacter);
                    attribute().value += kReplacement;
                } else {
                    error(ParseError::UnexpectedCharacterInUnquotedAttributeValue);
                    attribute().value += c;
                }
                break;
            }
            case S::AfterAttributeValueQuoted: {
                if (p_ == end_) {
                    error(ParseError::EofInTag);
                    return emit_eof();
                }
                const char c = *p_;
                if (is_space(c)) {
                    ++p_;
                    state_ = S::BeforeAttributeName;
                } else if (c == '/') {
                    ++p_;
                    state_ = S::SelfClosingStartTag;
                } else if (c == '>') {
                    ++p_;
                    emit_tag();
                } else {
                    error(ParseError::MissingWhitespaceBetweenAttributes);
                    state_ = S::BeforeAttributeName;
                }
                break;
            }
            case S::SelfClosingStartTag: {
                if (p_ == end_) {
                    error(ParseError::EofInTag);
                    return emit_eof();
                }
                if (*p_ == '>') {
                    ++p_;
                    self_closing_ = true;
                    emit_tag();
                } else {
                    error(ParseError::UnexpectedSolidusInTag);
                    state_ = S::BeforeAttributeName;
                }
                break;
            }

            // Script data escapes: "<!--" inside a script, and "<script>" inside that.
            case S::ScriptDataEscapeStart:
            case S::ScriptDataEscapeStartDash: {
                if (p_ < end_ && *p_ == '-') {
                    emit_current();
                    state_ = state_ == S::ScriptDataEscapeStart ? S::ScriptDataEscapeStartDash
                                                                : S::ScriptDataEscapedDashDash;
                } else {
                    state_ = S::ScriptData;
                }
                break;
            }
            case S::ScriptDataEscaped:
            case S::ScriptDataDoubleEscaped: {
                const char* q = find_any(p_, end_, '-', '<', '\0', '-');
                text(p_, q);
                p_ = q;
                [[fallthrough]];
            }
            case S::ScriptDataEscapedDash:
            case S::ScriptDataEscapedDashDash:
            case S::ScriptDataDoubleEscapedDash:
            case S::ScriptDataDoubleEscapedDashDash: {
                const bool escaped = state_ == S::ScriptDataEscaped ||
                                     state_ == S::ScriptDataEscapedDash ||
                                     state_ == S::ScriptDataEscapedDashDash;
                if (p_ == end_) {
                    error(ParseError::EofInScriptHtmlCommentLikeText);
                    return emit_eof();
                }
                const char c = *p_;
                if (c == '-') {
                    emit_current();
                    if (state_ == S::ScriptDataEscaped) {
                        state_ = S::ScriptDataEscapedDash;
                    } else if (state_ == S::ScriptDataEscapedDash) {
                        state_ = S::ScriptDataEscapedDashDash;
                    } else if (state_ == S::ScriptDataDoubleEscaped) {
                        state_ = S::ScriptDataDoubleEscapedDash;
                    } else if (state_ == S::ScriptDataDoubleEscapedDash) {
                        state_ = S::ScriptDataDoubleEscapedDashDash;
                    }
                } else if (c == '<') {
                    if (escaped) {
                        ++p_;  // emitted by the less-than sign state, which may not emit it
                        state_ = S::ScriptDataEscapedLessThanSign;
                    } else {
                        emit_current();
                        state_ = S::ScriptDataDoubleEscapedLessThanSign;
                    }
                } else if (c == '>' && (state_ == S::ScriptDataEscapedDashDash ||
                                        state_ == S::ScriptDataDoubleEscapedDashDash)) {
                    emit_current();
                    state_ = S::ScriptData;
                } else if (c == '\0') {
                    ++p_;
                    error(ParseError::UnexpectedNullCharacter);
                    text_owned(kReplacement);
                    state_ = escaped ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
                } else {
                    emit_current();
                    state_ = escaped ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
                }
                break;
            }
            // p_ is just past the "<", which is not emitted yet.
            case S::ScriptDataEscapedLessThanSign: {
                if (appropriate_end_tag())
                    break;
                text(p_ - 1, p_);
                if (p_ < end_ && is_alpha(*p_)) {
                    temp_.clear();
                    state_ = S::ScriptDataDoubleEscapeStart;
                } else {
                    state_ = S::ScriptDataEscaped;
                }
                break;
            }
            case S::ScriptDataDoubleEscapeStart:
            case S::ScriptDataDoubleEscapeEnd: {
                const bool start = state_ == S::ScriptDataDoubleEscapeStart;
                const S otherwise = start ? S::ScriptDataEscaped : S::ScriptDataDoubleEscaped;
                if (p_ == end_) {
                    state_ = otherwise;
                    break;
                }
                const char c = *p_;
                if (is_space(c) || c == '/' || c == '>') {
                    const S then = start ? S::ScriptDataDoubleEscaped : S::ScriptDataEscaped;
                    state_ = temp_ == "script" ? then : otherwise;
                    emit_current();
                } else if (is_alpha(c)) {
                    temp_ += to_lower(c);
                    emit_current();
                } else {
                    state_ = otherwise;
                }
                break;
            }
            case S::ScriptDataDoubleEscapedLessThanSign: {
                if (p_ < end_ && *p_ == '/') {
                    temp_.clear();
                    emit_current();
                    state_ = S::ScriptDataDoubleEscapeEnd;
                } else {
                    state_ = S::ScriptDataDoubleEscaped;
                }
                break;
            }

            // 13.2.5.41 Bogus comment state.
            case S::BogusComment: {
                const char* q = find_any(p_, end_, '>', '\0', '>', '\0');
                comment_.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    emit_comment();
                    return emit_eof();
                }
                if (*p_++ == '>') {
                    emit_comment();
                    state_ = S::Data;
                } else {
                    error(ParseError::UnexpectedNullCharacter);
                    comment_ += kReplacement;
                }
                break;
            }
            // 13.2.5.42 Markup declaration open state. p_ is just past the "<!".
            case S::MarkupDeclarationOpen: {
                const auto left = static_cast<std::size_t>(end_ - p_);
                comment_.clear();
                if (left >= 2 && p_[0] == '-' && p_[1] == '-') {
                    p_ += 2;
                    state_ = S::CommentStart;
                } else if (starts_with_ignoring_case(p_, end_, "doctype")) {
                    p_ += 7;
                    state_ = S::Doctype;
                } else if (left >= 7 && std::string_view(p_, 7) == "[CDATA[") {
                    // Without foreign content, a CDATA section is a bogus comment.
                    error(ParseError::CdataInHtmlContent);
                    comment_ = "[CDATA[";
                    p_ += 7;
                    state_ = S::BogusComment;
                } else {
                    error(ParseError::IncorrectlyOpenedComment);
                    state_ = S::BogusComment;
                }
                break;
            }
            case S::CommentStart: {
                if (p_ < end_ && *p_ == '-') {
                    ++p_;
                    state_ = S::CommentStartDash;
                } else if (p_ < end_ && *p_ == '>') {
                    ++p_;
                    error(ParseError::AbruptClosingOfEmptyComment);
                    emit_comment();
                    state_ = S::Data;
                } else {
                    state_ = S::Comment;
                }
                break;
            }
            case S::CommentStartDash: {
                if (p_ == end_) {
                    error(ParseError::EofInComment);
                    emit_comment();
                    return emit_eof();
                }
                if (*p_ == '-') {
                    ++p_;
                    state_ = S::CommentEnd;
                } else if (*p_ == '>') {
                    ++p_;
                    error(ParseError::AbruptClosingOfEmptyComment);
                    emit_comment();
                    state_ = S::Data;
                } else {
                    comment_ += '-';
                    state_ = S::Comment;
                }
                break;
            }
            case S::Comment: {
                const char* q = find_any(p_, end_, '<', '-', '\0', '<');
                comment_.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    error(ParseError::EofInComment);
                    emit_comment();
                    return emit_eof();
                }
                const char c = *p_++;
                if (c == '<') {
                    comment_ += '<';
                    state_ = S::CommentLessThanSign;
                } else if (c == '-') {
                    state_ = S::CommentEndDash;
                } else {
                    error(ParseError::UnexpectedNullCharacter);
                    comment_ += kReplacement;
                }
                break;
            }
            case S::CommentLessThanSign: {
                if (p_ < end_ && *p_ == '!') {
                    comment_ += *p_++;
                    state_ = S::CommentLessThanSignBang;
                } else if (p_ < end_ && *p_ == '<') {
                    comment_ += *p_++;
                } else {
                    state_ = S::Comment;
                }
                break;
            }
            case S::CommentLessThanSignBang: {
                if (p_ < end_ && *p_ == '-') {
                    ++p_;
                    state_ = S::CommentLessThanSignBangDash;
                } else {
                    state_ = S::Comment;
                }
                break;
            }
            case S::CommentLessThanSignBangDash: {
                if (p_ < end_ && *p_ == '-') {
                    ++p_;
                    state_ = S::CommentLessThanSignBangDashDash;
                } else {
                    state_ = S::CommentEndDash;
                }
                break;
            }
            case S::CommentLessThanSignBangDashDash: {
                if (p_ < end_ && *p_ != '>')
                    error(ParseError::NestedComment);
                state_ = S::CommentEnd;
                break;
            }
            case S::CommentEndDash: {
                if (p_ == end_) {
                    error(ParseError::EofInComment);
                    emit_comment();
                    return emit_eof();
                }
                if (*p_ == '-') {
                    ++p_;
                    state_ = S::CommentEnd;
                } else {
                    comment_ += '-';
                    state_ = S::Comment;
                }
                break;
            }
            case S::CommentEnd: {
                if (p_ == end_) {
                    error(ParseError::EofInComment);
                    emit_comment();
                    return emit_eof();
                }
                const char c = *p_;
                if (c == '>') {
                    ++p_;
                    emit_comment();
                    state_ = S::Data;
                } else if (c == '!') {
                    ++p_;
                    state_ = S::CommentEndBang;
                } else if (c == '-') {
                    ++p_;
                    comment_ += '-';
                } else {
                    comment_ += "--";
                    state_ = S::Comment;
                }
                break;
            }
            case S::CommentEndBang: {
                if (p_ == end_) {
                    error(ParseError::EofInComment);
                    emit_comment();
                    return emit_eof();
                }
                if (*p_ == '-') {
                    ++p_;
                    comment_ += "--!";
                    state_ = S::CommentEndDash;
                } else if (*p_ == '>') {
                    ++p_;
                    error(ParseError::IncorrectlyClosedComment);
                    emit_comment();
                    state_ = S::Data;
                } else {
                    comment_ += "--!";
                    state_ = S::Comment;
                }
                break;
            }

            // 13.2.5.53 DOCTYPE state and the states after it.
            case S::Doctype: {
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    new_doctype();
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                if (is_space(*p_)) {
                    ++p_;
                } else if (*p_ != '>') {
                    error(ParseError::MissingWhitespaceBeforeDoctypeName);
                }
                state_ = S::BeforeDoctypeName;
                break;
            }
            case S::BeforeDoctypeName: {
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                new_doctype();
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                const char c = *p_++;
                if (c == '>') {
                    error(ParseError::MissingDoctypeName);
                    force_quirks_ = true;
                    emit_doctype();
                    state_ = S::Data;
                    break;
                }
                has_name_ = true;
                if (c == '\0') {
                    error(ParseError::UnexpectedNullCharacter);
                    doctype_name_ += kReplacement;
                } else {
                    doctype_name_ += to_lower(c);
                }
                state_ = S::DoctypeName;
                break;
            }
            case S::DoctypeName: {
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                const char c = *p_++;
                if (is_space(c)) {
                    state_ = S::AfterDoctypeName;
                } else if (c == '>') {
                    emit_doctype();
                    state_ = S::Data;
                } else if (c == '\0') {
                    error(ParseError::UnexpectedNullCharacter);
                    doctype_name_ += kReplacement;
                } else {
                    doctype_name_ += to_lower(c);
                }
                break;
            }
            case S::AfterDoctypeName: {
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                if (*p_ == '>') {
                    ++p_;
                    emit_doctype();
                    state_ = S::Data;
                } else if (starts_with_ignoring_case(p_, end_, "public")) {
                    p_ += 6;
                    state_ = S::AfterDoctypePublicKeyword;
                } else if (starts_with_ignoring_case(p_, end_, "system")) {
                    p_ += 6;
                    state_ = S::AfterDoctypeSystemKeyword;
                } else {
                    error(ParseError::InvalidCharacterSequenceAfterDoctypeName);
                    force_quirks_ = true;
                    state_ = S::BogusDoctype;
                }
                break;
            }
            // The keyword states and the "before identifier" states differ only in that the
            // former want whitespace first.
            case S::AfterDoctypePublicKeyword:
            case S::BeforeDoctypePublicIdentifier:
            case S::AfterDoctypeSystemKeyword:
            case S::BeforeDoctypeSystemIdentifier: {
                const bool is_public = state_ == S::AfterDoctypePublicKeyword ||
                                       state_ == S::BeforeDoctypePublicIdentifier;
                const bool keyword = state_ == S::AfterDoctypePublicKeyword ||
                                     state_ == S::AfterDoctypeSystemKeyword;
                if (keyword && p_ < end_ && is_space(*p_)) {
                    state_ = is_public ? S::BeforeDoctypePublicIdentifier
                                       : S::BeforeDoctypeSystemIdentifier;
                    break;
                }
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                const char c = *p_;
                if (c == '"' || c == '\'') {
                    ++p_;
                    if (keyword) {
                        error(is_public ? ParseError::MissingWhitespaceAfterDoctypePublicKeyword
                                        : ParseError::MissingWhitespaceAfterDoctypeSystemKeyword);
                    }
                    quote_ = c;
                    if (is_public) {
                        has_public_id_ = true;
                        public_id_.clear();
                        state_ = S::DoctypePublicIdentifierQuoted;
                    } else {
                        has_system_id_ = true;
                        system_id_.clear();
                        state_ = S::DoctypeSystemIdentifierQuoted;
                    }
                } else if (c == '>') {
                    ++p_;
                    error(is_public ? ParseError::MissingDoctypePublicIdentifier
                                    : ParseError::MissingDoctypeSystemIdentifier);
                    force_quirks_ = true;
                    emit_doctype();
                    state_ = S::Data;
                } else {
                    error(is_public ? ParseError::MissingQuoteBeforeDoctypePublicIdentifier
                                    : ParseError::MissingQuoteBeforeDoctypeSystemIdentifier);
                    force_quirks_ = true;
                    state_ = S::BogusDoctype;
                }
                break;
            }
            case S::DoctypePublicIdentifierQuoted:
            case S::DoctypeSystemIdentifierQuoted: {
                const bool is_public = state_ == S::DoctypePublicIdentifierQuoted;
                std::string& id = is_public ? public_id_ : system_id_;
                const char* q = find_any(p_, end_, quote_, '>', '\0', quote_);
                id.append(p_, q);
                p_ = q;
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                const char c = *p_++;
                if (c == quote_) {
                    state_ = is_public ? S::AfterDoctypePublicIdentifier
                                       : S::AfterDoctypeSystemIdentifier;
                } else if (c == '>') {
                    error(is_public ? ParseError::AbruptDoctypePublicIdentifier
                                    : ParseError::AbruptDoctypeSystemIdentifier);
                    force_quirks_ = true;
                    emit_doctype();
                    state_ = S::Data;
                } else {
                    error(ParseError::UnexpectedNullCharacter);
                    id += kReplacement;
                }
                break;
            }
            case S::AfterDoctypePublicIdentifier:
            case S::BetweenDoctypePublicAndSystemIdentifiers: {
                const bool after = state_ == S::AfterDoctypePublicIdentifier;
                if (after && p_ < end_ && is_space(*p_)) {
                    state_ = S::BetweenDoctypePublicAndSystemIdentifiers;
                    break;
                }
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                const char c = *p_;
                if (c == '>') {
                    ++p_;
                    emit_doctype();
                    state_ = S::Data;
                } else if (c == '"' || c == '\'') {
                    ++p_;
                    if (after) {
                        error(
                            ParseError::MissingWhitespaceBetweenDoctypePublicAndSystemIdentifiers);
                    }
                    quote_ = c;
                    has_system_id_ = true;
                    system_id_.clear();
                    state_ = S::DoctypeSystemIdentifierQuoted;
                } else {
                    error(ParseError::MissingQuoteBeforeDoctypeSystemIdentifier);
                    force_quirks_ = true;
                    state_ = S::BogusDoctype;
                }
                break;
            }
            case S::AfterDoctypeSystemIdentifier: {
                while (p_ < end_ && is_space(*p_))
                    ++p_;
                if (p_ == end_) {
                    error(ParseError::EofInDoctype);
                    force_quirks_ = true;
                    emit_doctype();
                    return emit_eof();
                }
                if (*p_ == '>') {
                    ++p_;
                    emit_doctype();
                    state_ = S::Data;
                } else {
                    // Unlike the other bogus DOCTYPE paths, this one keeps the quirks flag.
                    error(ParseError::UnexpectedCharacterAfterDoctypeSystemIdentifier);
                    state_ = S::BogusDoctype;
                }
                break;
            }
            case S::BogusDoctype: {
                for (;;) {
                    const char* q = find_any(p_, end_, '>', '\0', '>', '\0');
                    p_ = q;
                    if (p_ == end_) {
                        emit_doctype();
                        return emit_eof();
                    }
                    if (*p_++ == '>')
                        break;
                    error(ParseError::UnexpectedNullCharacter);
                }
                emit_doctype();
                state_ = S::Data;
                break;
            }

            // 13.2.5.69 CDATA section state and its bracket states.
            case S::CdataSection: {
                const char* q = find_any(p_, end_, ']', '\0', ']', '\0');
                text(p_, q);
                p_ = q;
                if (p_ == end_) {
                    error(ParseError::EofInCdata);
                    return emit_eof();
                }
                if (*p_++ == ']') {
                    state_ = S::CdataSectionBracket;
                } else {
                    flush();
                    sink_.null_character();
                }
                break;
            }
            case S::CdataSectionBracket: {
                // p_ is just past a "]" not emitted yet.
                if (p_ < end_ && *p_ == ']') {
                    ++p_;
                    state_ = S::CdataSectionEnd;
                } else {
                    text(p_ - 1, p_);
                    state_ = S::CdataSection;
                }
                break;
            }
            case S::CdataSectionEnd: {
                // p_ is just past "]]", neither emitted yet.
                if (p_ < end_ && *p_ == ']') {
                    text(p_ - 2, p_ - 1);  // the first of three "]"s; the last two stay pending
                    ++p_;
                } else if (p_ < end_ && *p_ == '>') {
                    ++p_;
                    state_ = S::Data;
                } else {
                    text(p_ - 2, p_);
                    state_ = S::CdataSection;
                }
                break;
            }
        }
    }
}

}  // namespace

std::string_view to_string(ParseError error) {
    static constexpr std::string_view kCodes[] = {
        "abrupt-closing-of-empty-comment",
        "abrupt-doctype-public-identifier",
        "abrupt-doctype-system-identifier",
        "absence-of-digits-in-numeric-character-reference",
        "cdata-in-html-content",
        "character-reference-outside-unicode-range",
        "control-character-reference",
        "duplicate-attribute",
        "end-tag-with-attributes",
        "end-tag-with-trailing-solidus",
        "eof-before-tag-name",
        "eof-in-cdata",
        "eof-in-comment",
        "eof-in-doctype",
        "eof-in-script-html-comment-like-text",
        "eof-in-tag",
        "incorrectly-closed-comment",
        "incorrectly-opened-comment",
        "invalid-character-sequence-after-doctype-name",
        "invalid-first-character-of-tag-name",
        "missing-attribute-value",
        "missing-doctype-name",
        "missing-doctype-public-identifier",
        "missing-doctype-system-identifier",
        "missing-end-tag-name",
        "missing-quote-before-doctype-public-identifier",
        "missing-quote-before-doctype-system-identifier",
        "missing-semicolon-after-character-reference",
        "missing-whitespace-after-doctype-public-keyword",
        "missing-whitespace-after-doctype-system-keyword",
        "missing-whitespace-before-doctype-name",
        "missing-whitespace-between-attributes",
        "missing-whitespace-between-doctype-public-and-system-identifiers",
        "nested-comment",
        "noncharacter-character-reference",
        "null-character-reference",
        "surrogate-character-reference",
        "unexpected-character-after-doctype-system-identifier",
        "unexpected-character-in-attribute-name",
        "unexpected-character-in-unquoted-attribute-value",
        "unexpected-equals-sign-before-attribute-name",
        "unexpected-null-character",
        "unexpected-question-mark-instead-of-tag-name",
        "unexpected-solidus-in-tag",
        "unknown-named-character-reference",
    };
    static_assert(std::size(kCodes) ==
                  static_cast<std::size_t>(ParseError::UnknownNamedCharacterReference) + 1);
    return kCodes[static_cast<std::size_t>(error)];
}

void tokenize(std::string_view utf8_bytes, Sink& sink, const Options& options) {
    std::string storage;
    std::string_view text = prepare(utf8_bytes, storage);
    if (options.skip_byte_order_mark && text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    Tokenizer(text, sink, options).run();
}

}  // namespace vantrel::html
