// text::blocks and the tag, text and paragraph rules of the block builder.
//
// The builder sees each token once and never revisits a block it has appended (a video card
// still waiting for its source address is the one exception). Tag names are mapped to a small
// enum once per tag; everything else is counters and two small stacks.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "article/builder.h"
#include "vantrel/base/utf8.h"

namespace vantrel::text {
namespace {

enum class TagId : std::uint8_t {
    Other,
    A,
    Img,
    Br,
    Hr,
    Italic,  // i, em, cite
    Bold,    // b, strong
    Code,    // code, samp, kbd, tt
    Cell,    // td, th
    Heading,
    Ul,
    Ol,
    Li,
    Pre,
    Blockquote,
    P,
    Div,
    Block,  // the other elements that only close the paragraph
    Title,
    Textarea,
    Style,
    Iframe,
    Noframes,
    Noembed,
    Script,
    Svg,
    Math,
    Head,
    Template,
    Video,
    Audio,
    Source,
};

// The element a tag name stands for. Names are lower case; the ones of interest fit in eight
// bytes except two, so a name is packed into an integer and looked up in a small hash table.
constexpr std::uint64_t pack(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    return key;
}

struct TagEntry {
    std::uint64_t key;
    TagId id;
};

constexpr auto kTagTable = [] {
    constexpr std::pair<std::string_view, TagId> kNames[] = {
        {"a", TagId::A},
        {"img", TagId::Img},
        {"br", TagId::Br},
        {"hr", TagId::Hr},
        {"i", TagId::Italic},
        {"em", TagId::Italic},
        {"cite", TagId::Italic},
        {"b", TagId::Bold},
        {"strong", TagId::Bold},
        {"code", TagId::Code},
        {"samp", TagId::Code},
        {"kbd", TagId::Code},
        {"tt", TagId::Code},
        {"td", TagId::Cell},
        {"th", TagId::Cell},
        {"h1", TagId::Heading},
        {"h2", TagId::Heading},
        {"h3", TagId::Heading},
        {"h4", TagId::Heading},
        {"h5", TagId::Heading},
        {"h6", TagId::Heading},
        {"ul", TagId::Ul},
        {"ol", TagId::Ol},
        {"li", TagId::Li},
        {"pre", TagId::Pre},
        {"p", TagId::P},
        {"div", TagId::Div},
        {"section", TagId::Block},
        {"article", TagId::Block},
        {"header", TagId::Block},
        {"footer", TagId::Block},
        {"main", TagId::Block},
        {"aside", TagId::Block},
        {"nav", TagId::Block},
        {"figure", TagId::Block},
        {"address", TagId::Block},
        {"dl", TagId::Block},
        {"dt", TagId::Block},
        {"dd", TagId::Block},
        {"table", TagId::Block},
        {"thead", TagId::Block},
        {"tbody", TagId::Block},
        {"tfoot", TagId::Block},
        {"tr", TagId::Block},
        {"caption", TagId::Block},
        {"details", TagId::Block},
        {"summary", TagId::Block},
        {"center", TagId::Block},
        {"form", TagId::Block},
        {"fieldset", TagId::Block},
        {"title", TagId::Title},
        {"textarea", TagId::Textarea},
        {"style", TagId::Style},
        {"iframe", TagId::Iframe},
        {"noframes", TagId::Noframes},
        {"noembed", TagId::Noembed},
        {"script", TagId::Script},
        {"svg", TagId::Svg},
        {"math", TagId::Math},
        {"head", TagId::Head},
        {"template", TagId::Template},
        {"video", TagId::Video},
        {"audio", TagId::Audio},
        {"source", TagId::Source},
    };
    std::array<TagEntry, std::size(kNames)> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {pack(kNames[i].first), kNames[i].second};
    return table;
}();

// A collision-free hash of the packed names into 512 slots: a multiplier found at compile time.
constexpr int kSlotBits = 9;

constexpr std::uint64_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
    return (key * multiplier) >> (64 - kSlotBits);
}

constexpr std::uint64_t kMultiplier = [] {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (;;) {
        // splitmix64 for candidate multipliers
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        const std::uint64_t candidate = (z ^ (z >> 31)) | 1;
        std::array<bool, (1 << kSlotBits)> used{};
        bool clash = false;
        for (const TagEntry& entry : kTagTable) {
            const std::uint64_t slot = slot_of(entry.key, candidate);
            clash = clash || used[slot];
            used[slot] = true;
        }
        if (!clash)
            return candidate;
    }
}();

// Each slot holds 1 + the index of its entry in kTagTable, or 0.
constexpr auto kSlots = [] {
    std::array<std::uint8_t, (1 << kSlotBits)> slots{};
    for (std::size_t i = 0; i < kTagTable.size(); ++i)
        slots[slot_of(kTagTable[i].key, kMultiplier)] = static_cast<std::uint8_t>(i + 1);
    return slots;
}();

TagId identify(std::string_view name) {
    if (name.empty())
        return TagId::Other;
    if (name.size() > 8) {
        if (name == "blockquote")
            return TagId::Blockquote;
        if (name == "figcaption")
            return TagId::Block;
        return TagId::Other;
    }
    // The same key as `pack`. Byte by byte: copying the name into an integer through memory
    // stalls on the reload.
    std::uint64_t key = 0;
    for (const char c : name)
        key = (key << 8) | static_cast<unsigned char>(c);
    key <<= 8 * (8 - name.size());
    const std::uint8_t slot = kSlots[slot_of(key, kMultiplier)];
    if (slot == 0 || kTagTable[slot - 1].key != key)
        return TagId::Other;
    return kTagTable[slot - 1].id;
}

void decrement(std::size_t& count) {
    if (count > 0)
        --count;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The length in bytes of the White_Space character at text[pos] (valid UTF-8), or 0. Beyond
// ASCII these are U+0085 and U+00A0 (C2 xx), U+1680 (E1 9A 80), U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F (E2 80 xx, E2 81 9F) and U+3000 (E3 80 80).
inline std::size_t white_space_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80)
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D) ? 1 : 0;
    if (pos + 1 >= text.size())
        return 0;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (byte == 0xC2)
        return second == 0x85 || second == 0xA0 ? 2 : 0;
    if (byte < 0xE1 || byte > 0xE3 || pos + 2 >= text.size())
        return 0;
    const auto third = static_cast<unsigned char>(text[pos + 2]);
    switch (byte) {
        case 0xE1:
            return second == 0x9A && third == 0x80 ? 3 : 0;
        case 0xE2:
            if (second == 0x80)
                return third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF ? 3 : 0;
            return second == 0x81 && third == 0x9F ? 3 : 0;
        default:
            return second == 0x80 && third == 0x80 ? 3 : 0;
    }
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p that is ASCII white space.
inline unsigned ascii_white_space(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // 0x09 to 0x0D: subtract 0x89 so that they land on -128..-124, the lowest signed bytes.
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x89)));
    const __m128i controls = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-123)));
    const __m128i spaces = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(controls, spaces)));
}

#endif

// The position after the run of ASCII white space that starts at pos.
inline std::size_t skip_ascii_white_space(std::string_view text, std::size_t pos) {
    const std::size_t size = text.size();
#if defined(__SSE2__)
    while (pos + 16 <= size) {
        const unsigned other = ~ascii_white_space(text.data() + pos) & 0xFFFF;
        if (other != 0)
            return pos + static_cast<std::size_t>(__builtin_ctz(other));
        pos += 16;
    }
#endif
    // Eight bytes at a time, in a word: the indentation between tags is mostly short.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr auto repeat = [](std::uint64_t byte) {
        return byte * 0x0101010101010101ULL;
    };
    if constexpr (std::endian::native == std::endian::little) {
        while (pos + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, 8);
            // 0x80 in each byte equal to 0x20 ...
            const std::uint64_t spaced = word ^ repeat(0x20);
            const std::uint64_t space = ~(((spaced & kLow7) + kLow7) | spaced) & kHigh;
            // ... or in 0x09..0x0D: below 0x80, and 0x80..0x84 once 0x77 is added.
            const std::uint64_t shifted = (word & kLow7) + repeat(0x77);
            const std::uint64_t control =
                shifted & ~((shifted & kLow7) + repeat(0x7B)) & ~word & kHigh;
            const std::uint64_t other = ~(space | control) & kHigh;
            if (other != 0)
                return pos + static_cast<std::size_t>(__builtin_ctzll(other)) / 8;
            pos += 8;
        }
    }
    while (pos < size) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte != ' ' && (byte < 0x09 || byte > 0x0D))
            break;
        ++pos;
    }
    return pos;
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p where collapsing has to look closer: a control
// character, the first two bytes of a possible non-ASCII white space character, or a space
// after white space. Reads p[0..16].
inline unsigned stops(const char* p, bool after_space) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const auto is = [](__m128i v, int c) {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
    };
    const __m128i control = _mm_andnot_si128(_mm_cmplt_epi8(bytes, _mm_setzero_si128()),
                                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    const __m128i wide = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(is(bytes, 0xC2), _mm_or_si128(is(next, 0x85), is(next, 0xA0))),
                     _mm_and_si128(is(bytes, 0xE1), is(next, 0x9A))),
        _mm_or_si128(
            _mm_and_si128(is(bytes, 0xE2),
                          is(_mm_and_si128(next, _mm_set1_epi8(static_cast<char>(0xFE))), 0x80)),
            _mm_and_si128(is(bytes, 0xE3), is(next, 0x80))));
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, wide)));
    const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(is(bytes, ' ')));
    return special | (spaces & ((spaces << 1) | (after_space ? 1 : 0)));
}
#endif

// `utf8::trim`, answered at once for the usual attribute value or address that starts and
// ends with a printable ASCII character (none of which is White_Space).
std::string_view trim(std::string_view text) {
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        if (first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F)
            return text;
    }
    return utf8::trim(text);
}

// True when non-empty UTF-8 text ends in a White_Space character.
bool ends_in_white_space(std::string_view text) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80)
        return white_space_at(text, text.size() - 1) > 0;
    std::size_t pos = text.size();
    return utf8::is_white_space(utf8::previous(text, pos));
}

// Whether a decimal number that from_chars found out of a double's range lies above it rather
// than below: the power of ten of its first significant digit says which ("0.000…01" without
// an exponent can be too small, "0.000…01e5" too).
bool above_range(std::string_view number) {
    if (number.starts_with('-'))
        number.remove_prefix(1);
    const std::size_t mark = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, mark);
    std::int64_t exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view digits = number.substr(mark + 1);
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+'))
            digits.remove_prefix(1);
        for (const char c : digits)
            exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    // A mantissa of zeros is never out of range, so a significant digit exists.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    const auto power = first < point ? static_cast<std::int64_t>(point - first - 1)
                                     : -static_cast<std::int64_t>(first - point);
    return power + exponent > 0;
}

// A width or height attribute: "px" suffixes removed, the rest a decimal floating-point number.
std::optional<double> dimension(std::optional<std::string_view> value) {
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    while (text.ends_with("px"))
        text.remove_suffix(2);
    // One leading sign, as from_chars takes only "-".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-'))
            return std::nullopt;
    }
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large a magnitude is infinite, too small a one zero (from_chars reports neither).
        if (!above_range(text))
            return 0.0;
        return (text.starts_with('-') ? -1 : 1) * std::numeric_limits<double>::infinity();
    }
    if (error != std::errc())
        return std::nullopt;
    return number;
}

// A width rounded half away from zero and clamped to what 32 bits hold (not-a-number gives 0).
std::uint32_t rounded_width(double width) {
    const double rounded = std::round(width);
    if (!(rounded > 0))
        return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

// False for a div that neither a tweet component nor a media card can come from: most divs,
// which then skip the attribute reading and JSON parsing of both.
bool may_be_card(const html::Tag& tag) {
    const std::string_view component = attribute(tag, "data-component-name").value_or("");
    if (!component.empty())
        return true;
    const std::string_view cls = attribute(tag, "class").value_or("");
    // Each of the class names below has "-embed" or "-wrap" in it; one look for the hyphens
    // settles most divs before four searches would.
    bool hyphened = false;
    for (std::size_t pos = cls.find('-'); pos != std::string_view::npos && !hyphened;
         pos = cls.find('-', pos + 1)) {
        const std::string_view rest = cls.substr(pos + 1);
        hyphened = rest.starts_with("embed") || rest.starts_with("wrap");
    }
    return hyphened && (contains(cls, "twitter-embed") || contains(cls, "youtube-wrap") ||
                        contains(cls, "native-video-embed") || contains(cls, "poll-embed"));
}

// Elements whose content never shows: raw text (scripts, styles, titles, text areas, frames
// and their fallbacks), images drawn by markup (svg, math), the head, and a template's content,
// which is inert until a script clones it.
bool hides_content(TagId id) {
    switch (id) {
        case TagId::Title:
        case TagId::Textarea:
        case TagId::Style:
        case TagId::Iframe:
        case TagId::Noembed:
        case TagId::Noframes:
        case TagId::Script:
        case TagId::Svg:
        case TagId::Math:
        case TagId::Head:
        case TagId::Template:
            return true;
        default:
            return false;
    }
}

// A blockquote that holds a pasted tweet or Bluesky post.
bool post_quotation(const html::Tag& tag) {
    const std::string_view cls = attribute(tag, "class").value_or("");
    return contains(cls, "twitter-tweet") || contains(cls, "bluesky-embed");
}

}  // namespace

std::optional<std::string_view> attribute(const html::Tag& tag, std::string_view name) {
    for (const html::Attribute& attribute : tag.attributes) {
        if (attribute.name == name) {
            const std::string_view value = trim(attribute.value);
            if (value.empty())
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Builder::Builder(std::optional<url::Url> base, int nesting)
    : base_(std::move(base)), nesting_(nesting) {}

Builder Builder::make(std::optional<std::string_view> base, int nesting) {
    std::optional<url::Url> parsed;
    if (base) {
        if (auto result = url::parse(*base))
            parsed = std::move(*result);
    }
    return Builder(std::move(parsed), nesting);
}

Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

void Builder::tag(const html::Tag& tag, bool implied) {
    if (!capture_) {
        own_tag(tag, 0);
        return;
    }

    // The tag belongs to the open capture. Follow the chain of captures down to the builder
    // that handles it; each step is one capture level, so this is a loop, not recursion.
    const TagId id = identify(tag.name);
    Builder* builder = this;
    std::size_t depth = 0;
    while (builder->capture_) {
        Capture& capture = *builder->capture_;
        ++depth;
        if (capture.paragraphs == 0) {
            // A post pasted into this one outside its text is collected by a capture of the
            // capture's builder, which then takes everything until it closes.
            if (capture.builder.capture_) {
                builder = &capture.builder;
                continue;
            }
            if (id == TagId::Blockquote && !tag.end && capture.hidden == 0 &&
                depth < kMaxCaptureDepth && post_quotation(tag)) {
                builder = &capture.builder;
                break;
            }
        }
        if (id == TagId::Blockquote) {
            if (!tag.end) {
                ++capture.depth;
            } else {
                decrement(capture.depth);
                if (capture.depth == 0) {
                    std::unique_ptr<Capture> closed = std::move(builder->capture_);
                    Capture::finish(std::move(*closed), builder->blocks_);
                    return;
                }
            }
        } else if (id == TagId::P && !implied && capture.hidden == 0) {
            // The paragraphs of the post are the ones its markup writes out; a paragraph the
            // tree builder closes or opens on its own does not move the byline's bounds. One
            // inside hidden content (an svg's foreignObject, a video's fallback) is as hidden
            // as the rest of it: it holds no text of the post and no post pasted into it.
            if (!tag.end) {
                ++capture.paragraphs;
            } else {
                // The capture's builder sees the end tag, then the paragraph count drops.
                decrement(capture.paragraphs);
                builder = &capture.builder;
                continue;
            }
        }
        if (capture.paragraphs > 0) {
            builder = &capture.builder;
            continue;
        }
        // Outside the paragraphs: the byline. Scripts and the like give it no text, nor do
        // the fallback contents of audio and video (unless written as empty elements).
        if (hides_content(id)) {
            tag.end ? decrement(capture.hidden) : void(++capture.hidden);
            return;
        }
        if (id == TagId::Video || id == TagId::Audio) {
            if (!tag.end) {
                capture.media_hides.push_back(!tag.self_closing);
                if (!tag.self_closing)
                    ++capture.hidden;
            } else if (!capture.media_hides.empty()) {
                if (capture.media_hides.back())
                    decrement(capture.hidden);
                capture.media_hides.pop_back();
            }
            return;
        }
        if (id == TagId::A && !tag.end)
            capture.links.emplace_back(attribute(tag, "href").value_or(""));
        return;
    }
    builder->own_tag(tag, depth);
}

void Builder::own_tag(const html::Tag& tag, std::size_t capture_depth) {
    const TagId id = identify(tag.name);

    // Cards.
    if (!tag.end && hidden_ == 0) {
        if (id == TagId::Blockquote && capture_depth < kMaxCaptureDepth && post_quotation(tag)) {
            flush();
            const std::string_view cls = attribute(tag, "class").value_or("");
            capture_ = std::make_unique<Capture>(
                *this, contains(cls, "twitter-tweet") ? PostSource::X : PostSource::Bluesky);
            return;
        }
        if ((id == TagId::Div && may_be_card(tag)) || id == TagId::Video || id == TagId::Iframe) {
            if (auto found = post(tag.name, tag)) {
                flush();
                blocks_.emplace_back(std::move(*found));
            } else if (auto card = embed(tag.name, tag)) {
                append_embed(std::move(*card));
            }
        }
    }

    // Media elements, even inside hidden content. The content of audio and video is fallback
    // for players that cannot play them and stays hidden; an element written as empty
    // ("<audio ... />") hides nothing. Which ones hide is remembered per open element, as the
    // element stream closes each exactly once.
    switch (id) {
        case TagId::Video:
            if (!tag.end) {
                media_ = Media::Video;
                media_hides_.push_back(!tag.self_closing);
                if (!tag.self_closing)
                    ++hidden_;
            } else {
                if (media_ == Media::Video)
                    media_ = Media::None;
                end_media();
            }
            return;
        case TagId::Audio:
            if (!tag.end) {
                const bool hides = !tag.self_closing && hidden_ == 0;
                media_hides_.push_back(hides);
                if (hides) {
                    std::optional<std::string> src;
                    if (auto value = attribute(tag, "src"))
                        src = resolve(*value, Schemes::Web);
                    media_ = src ? Media::Audio : Media::AudioWithoutSource;
                    flush();
                    if (src)
                        blocks_.emplace_back(Block::Audio{std::move(*src)});
                    ++hidden_;
                }
            } else if (end_media() &&
                       (media_ == Media::Audio || media_ == Media::AudioWithoutSource)) {
                media_ = Media::None;
            }
            return;
        case TagId::Source:
            if (!tag.end && (media_ == Media::AudioWithoutSource || media_ == Media::Video)) {
                std::optional<std::string> src;
                if (auto value = attribute(tag, "src"))
                    src = resolve(*value, Schemes::Web);
                if (src && media_ == Media::AudioWithoutSource) {
                    blocks_.emplace_back(Block::Audio{std::move(*src)});
                    media_ = Media::Audio;
                } else if (src && !blocks_.empty()) {
                    Embed* card = blocks_.back().get<Embed>();
                    if (card && card->video && !card->url)
                        card->url = std::move(*src);
                }
            }
            break;
        default:
            break;
    }

    // Hidden elements. The element stream ends each of them exactly once (a self-closing svg
    // at once, a head at the first content of the body) and switches the tokenizer into the
    // raw text of scripts, styles and the like.
    if (hides_content(id)) {
        tag.end ? decrement(hidden_) : void(++hidden_);
        return;
    }
    if (hidden_ > 0)
        return;

    // Structure and style.
    switch (id) {
        case TagId::A:
            if (!tag.end) {
                // Resolved when something inside the link first needs its target.
                Link link;
                link.href_begin = hrefs_.size();
                if (auto href = attribute(tag, "href"))
                    hrefs_.append(*href);
                else
                    link.resolved = true;
                links_.push_back(std::move(link));
            } else if (!links_.empty()) {
                hrefs_.resize(links_.back().href_begin);
                links_.pop_back();
            }
            break;
        case TagId::Img:
            if (!tag.end)
                image(tag);
            break;
        case TagId::Br:
            line_break();
            break;
        case TagId::Hr:
            if (!tag.end) {
                flush();
                blocks_.emplace_back(Block::Rule{});
            }
            break;
        case TagId::Italic:
            tag.end ? decrement(italic_) : void(++italic_);
            break;
        case TagId::Bold:
            tag.end ? decrement(bold_) : void(++bold_);
            break;
        case TagId::Code:
            tag.end ? decrement(code_) : void(++code_);
            break;
        case TagId::Cell:
            if (!tag.end)
                own_text(" ");
            break;
        case TagId::Heading:
            flush();
            if (tag.end)
                heading_.reset();
            else
                heading_ = static_cast<std::uint8_t>(tag.name[1] - '0');
            kind_ = kind_rule();
            break;
        case TagId::Ul:
        case TagId::Ol:
            flush();
            if (tag.end) {
                if (!lists_.empty())
                    lists_.pop_back();
            } else if (id == TagId::Ul) {
                lists_.emplace_back(std::nullopt);
            } else {
                std::uint64_t start = 1;
                if (auto value = attribute(tag, "start"))
                    start = parse_unsigned(*value).value_or(1);
                lists_.emplace_back(start);
            }
            kind_ = kind_rule();
            break;
        case TagId::Li:
            flush();
            if (tag.end) {
                decrement(item_);
                kind_ = kind_rule();
            } else {
                ++item_;
                kind_ = Kind::ListItem{next_marker(), std::max<std::size_t>(lists_.size(), 1)};
            }
            break;
        case TagId::Pre:
            flush();
            tag.end ? decrement(pre_) : void(++pre_);
            kind_ = kind_rule();
            break;
        case TagId::Blockquote:
            flush();
            tag.end ? decrement(quote_) : void(++quote_);
            break;
        case TagId::P:
        case TagId::Div:
        case TagId::Block:
            flush();
            break;
        default:
            break;
    }
}

void Builder::text(std::string_view text) {
    Builder* builder = this;
    while (builder->capture_) {
        Capture& capture = *builder->capture_;
        if (capture.paragraphs == 0 && !capture.builder.capture_) {
            if (capture.hidden == 0)
                capture.byline.append(text);
            return;
        }
        builder = &capture.builder;
    }
    builder->own_text(text);
}

bool Builder::end_media() {
    if (media_hides_.empty())
        return false;
    const bool hid = media_hides_.back();
    media_hides_.pop_back();
    if (hid)
        decrement(hidden_);
    return hid;
}

void Builder::own_text(std::string_view text) {
    if (hidden_ > 0 || text.empty())
        return;
    if (pre_ > 0) {
        // CR LF to LF. The tokenizer already does this for the markup, but a character
        // reference can still produce a CR, and the pair may arrive split over two pieces.
        std::string converted;
        if (text.find('\r') != std::string_view::npos) {
            converted.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n')
                    converted.push_back(text[i]);
            }
            text = converted;
        }
        if (text.starts_with('\n') && text_.ends_with('\r')) {
            text_.pop_back();
            clamp_runs();
        }
        // Line feeds at the very start of a preformatted paragraph go.
        if (text_.empty())
            text.remove_prefix(std::min(text.find_first_not_of('\n'), text.size()));
        push(text);
        return;
    }

    // Runs of white space become one space after a character that is not white space and
    // vanish otherwise. Text is copied in spans: only where a white space character has to go
    // or change does the span end.
    const std::size_t start = text_.size();
    bool after_space = text_.empty() || ends_in_white_space(text_);
    const std::size_t size = text.size();
    // After white space, leading white space vanishes: the indentation between tags mostly
    // ends here.
    std::size_t pos = after_space ? skip_ascii_white_space(text, 0) : 0;
    if (pos == size)
        return;
    std::size_t copied = pos;
    while (pos < size) {
#if defined(__SSE2__)
        if (pos + 17 <= size) {
            const unsigned stop = stops(text.data() + pos, after_space);
            if (stop == 0) {
                after_space = text[pos + 15] == ' ';
                pos += 16;
                continue;
            }
            const int skip = __builtin_ctz(stop);
            if (skip > 0) {
                after_space = text[pos + static_cast<std::size_t>(skip) - 1] == ' ';
                pos += static_cast<std::size_t>(skip);
            }
        }
#endif
        const std::size_t length = white_space_at(text, pos);
        if (length == 0) {
            after_space = false;
            ++pos;
            continue;
        }
        if (text[pos] == ' ' && !after_space) {
            after_space = true;
            ++pos;
            continue;
        }
        // A white space character to drop, or one to replace by a space; the white space
        // after it goes too.
        text_.append(text.substr(copied, pos - copied));
        if (!after_space)
            text_.push_back(' ');
        after_space = true;
        pos += length;
        while (pos < size) {
            pos = skip_ascii_white_space(text, pos);
            const std::size_t more = pos < size ? white_space_at(text, pos) : 0;
            if (more == 0)
                break;
            pos += more;
        }
        copied = pos;
    }
    text_.append(text.substr(copied));
    if (text_.size() > start)
        mark(start, text_.size());
}

void Builder::push(std::string_view text) {
    if (text.empty())
        return;
    const std::size_t start = text_.size();
    text_.append(text);
    mark(start, text_.size());
}

void Builder::mark(std::size_t start, std::size_t end) {
    const bool bold = bold_ > 0 || heading_.has_value();
    const bool italic = italic_ > 0;
    const bool code = code_ > 0 && pre_ == 0;
    const std::optional<std::string>* link = nullptr;
    if (!links_.empty()) {
        if (const std::optional<std::string>& target = link_target(); target)
            link = &target;
    }
    if (!italic && !code && !link && (bold_ == 0 || heading_))
        return;
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.bold == bold && last.italic == italic && last.code == code &&
            last.range.end == start && (link ? last.link == *link : !last.link)) {
            last.range.end = end;
            return;
        }
    }
    runs_.push_back(Run{link ? *link : std::nullopt, bold, italic, code, {start, end}});
}

void Builder::flush() {
    if (text_.empty()) {
        runs_.clear();
        return;
    }
    if (pre_ > 0) {
        while (!text_.empty() && text_.back() == '\n')
            text_.pop_back();
    } else if (ends_in_white_space(text_)) {
        text_.resize(utf8::trim_end(text_).size());
    }
    if (text_.empty() || (white_space_at(text_, 0) > 0 && utf8::trim_start(text_).empty())) {
        text_.clear();
        runs_.clear();
        return;
    }
    clamp_runs();
    // The text is copied, so that the paragraph buffer keeps its capacity for the next
    // paragraph; the runs move into a list of their exact size, their links with them.
    std::vector<Run> runs;
    if (!runs_.empty()) {
        runs.reserve(runs_.size());
        std::move(runs_.begin(), runs_.end(), std::back_inserter(runs));
    }
    blocks_.emplace_back(Block::Text{text_, std::move(runs), std::move(kind_), quote_ > 0});
    text_.clear();
    runs_.clear();
    kind_ = kind_rule();
}

void Builder::line_break() {
    if (text_.empty())
        return;
    while (!text_.empty() && text_.back() == ' ')
        text_.pop_back();
    text_.push_back('\n');
    // Removing spaces inside pre can leave a run reaching past the line feed; cut it back so
    // that the next run cannot overlap it.
    clamp_runs();
}

const std::optional<std::string>& Builder::link_target() {
    Link& link = links_.back();
    if (!link.resolved) {
        link.target = resolve(std::string_view(hrefs_).substr(link.href_begin), Schemes::Link);
        link.resolved = true;
    }
    return link.target;
}

void Builder::clamp_runs() {
    // Runs are in order and do not overlap, so those reaching past the end are the last few:
    // a line break does not walk every run of its paragraph.
    const std::size_t size = text_.size();
    while (!runs_.empty() && runs_.back().range.end > size) {
        Run& last = runs_.back();
        last.range.end = size;
        if (last.range.start < last.range.end)
            break;
        runs_.pop_back();
    }
}

Kind Builder::kind_rule() const {
    if (pre_ > 0)
        return Kind::Preformatted{};
    if (heading_)
        return Kind::Heading{*heading_};
    if (item_ > 0)
        return Kind::ListContinuation{std::max<std::size_t>(lists_.size(), 1)};
    return Kind::Paragraph{};
}

std::string Builder::next_marker() {
    if (lists_.empty() || !lists_.back())
        return "\u2022";
    std::uint64_t& number = *lists_.back();
    std::string marker = std::to_string(number) + ".";
    if (number < std::numeric_limits<std::uint64_t>::max())
        ++number;
    return marker;
}

void Builder::image(const html::Tag& tag) {
    std::optional<std::string> url;
    for (std::string_view name : {"src", "data-src", "data-lazy-src", "data-original"}) {
        if (auto value = attribute(tag, name)) {
            if ((url = resolve(*value, Schemes::Web)))
                break;
        }
    }
    if (!url) {
        if (auto srcset = attribute(tag, "srcset")) {
            // The first white-space-separated token; the value is already trimmed.
            std::size_t end = 0;
            while (end < srcset->size()) {
                std::size_t next = end;
                if (utf8::is_white_space(utf8::next(*srcset, next)))
                    break;
                end = next;
            }
            url = resolve(srcset->substr(0, end), Schemes::Web);
        }
    }
    if (!url)
        return;

    const std::optional<double> width = dimension(attribute(tag, "width"));
    const std::optional<double> height = dimension(attribute(tag, "height"));
    if (width || height) {
        // Tracking pixels vanish; icons and emoji become their alt text.
        if ((width ? *width : *height) <= 2)
            return;
        if (!(width && *width > 32) && !(height && *height > 32)) {
            if (auto alt = attribute(tag, "alt"))
                own_text(*alt);
            return;
        }
    }
    if (!seen_.insert(*url).second)
        return;
    flush();
    Block::Image image{std::move(*url), std::string(attribute(tag, "alt").value_or("")),
                       std::nullopt, std::nullopt};
    if (!links_.empty())
        image.link = link_target();
    if (width)
        image.width = rounded_width(*width);
    blocks_.emplace_back(std::move(image));
}

std::optional<std::string> Builder::resolve(std::string_view address, Schemes schemes) const {
    auto parsed = url::parse(trim(address), base_ ? &*base_ : nullptr);
    if (!parsed)
        return std::nullopt;
    const std::string_view scheme = parsed->scheme();
    if (scheme != "http" && scheme != "https" && !(schemes == Schemes::Link && scheme == "mailto"))
        return std::nullopt;
    return std::move(*parsed).take_href();
}

void Builder::append_embed(Embed embed) {
    flush();
    if (!blocks_.empty()) {
        if (const Embed* last = blocks_.back().get<Embed>(); last && last->url == embed.url)
            return;
    }
    blocks_.emplace_back(std::move(embed));
}

std::vector<Block> Builder::finish() && {
    flush();
    if (capture_) {
        std::unique_ptr<Capture> open = std::move(capture_);
        Capture::finish(std::move(*open), blocks_);
    }
    return std::move(blocks_);
}

std::vector<Block> blocks_at(std::string_view html, std::optional<std::string_view> base,
                             int nesting) {
    std::string wrapped;
    std::string_view input = html;
    if (html.find('<') == std::string_view::npos) {
        // Plain text: paragraphs at blank lines. A byte-order mark would otherwise end up
        // inside the first paragraph, where the tokenizer no longer skips it.
        std::string_view plain = html;
        if (plain.starts_with("\xEF\xBB\xBF"))
            plain.remove_prefix(3);
        wrapped.reserve(plain.size() + 16);
        for (;;) {
            const std::size_t split = plain.find("\n\n");
            wrapped.append("<p>");
            wrapped.append(plain.substr(0, split));
            wrapped.append("</p>");
            if (split == std::string_view::npos)
                break;
            plain.remove_prefix(split + 2);
        }
        input = wrapped;
    }
    Sink sink(Builder::make(base, nesting));
    // Articles give roughly one block per kilobyte of markup; reserving that much saves the
    // block list most of its regrowth.
    sink.builder().reserve(std::min<std::size_t>(input.size() / 1024, 4096));
    html::ElementStream stream(sink);
    html::tokenize(input, stream);
    return std::move(sink.builder()).finish();
}

std::vector<Block> blocks(std::string_view html, std::optional<std::string_view> base) {
    return blocks_at(html, base, 0);
}

namespace {

// The picture a block shows first, for first_picture: an image's, or a media card's.
const std::string* picture_of(const Block& block) {
    if (const auto* image = block.get<Block::Image>())
        return &image->url;
    if (const auto* embed = block.get<Block::Embed>(); embed != nullptr && embed->image)
        return &*embed->image;
    return nullptr;
}

// An element stream's consumer that feeds a builder until it has made a block with a picture.
// Blocks are only ever appended, an image block never changes and a media card gets its
// picture when it is made, so the first such block then is the first of the whole conversion:
// the rest of the input is not read.
class FirstPictureSink final : public html::ElementSink {
public:
    explicit FirstPictureSink(Builder builder) : builder_(std::move(builder)) {}

    void start(html::Element, html::Namespace, const html::Tag& tag, bool implied) override {
        if (!found_) {
            builder_.tag(tag, implied);
            look();
        }
    }

    void end(html::Element, html::Namespace, std::string_view name, bool implied) override {
        if (!found_) {
            builder_.tag(html::Tag{true, name, false, {}}, implied);
            look();
        }
    }

    void text(std::string_view text) override {
        if (!found_) {
            builder_.text(text);
            look();
        }
    }

    bool finished() const override { return found_.has_value(); }

    std::optional<std::string> take() && {
        if (found_)
            return found_;
        // What the end of the input adds (the last paragraph, a pasted post left open) has no
        // picture of this kind, but looking costs nothing.
        for (const Block& block : std::move(builder_).finish()) {
            if (const std::string* picture = picture_of(block))
                return *picture;
        }
        return std::nullopt;
    }

private:
    void look() {
        const std::vector<Block>& made = builder_.blocks();
        for (; checked_ < made.size(); ++checked_) {
            if (const std::string* picture = picture_of(made[checked_])) {
                found_ = *picture;
                return;
            }
        }
    }

    Builder builder_;
    std::size_t checked_ = 0;
    std::optional<std::string> found_;
};

}  // namespace

std::optional<std::string> first_picture(std::string_view html,
                                         std::optional<std::string_view> base) {
    // Text without markup converts to paragraphs only.
    if (html.find('<') == std::string_view::npos)
        return std::nullopt;
    FirstPictureSink sink(Builder::make(base));
    html::ElementStream stream(sink);
    html::tokenize(html, stream);
    return std::move(sink).take();
}

}  // namespace vantrel::text
