// Byte-level clean-up before XML parsing. See prepare.h for what each step is for.
#include "prepare.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include <iconv.h>
#include <libxml/HTMLparser.h>

#include "vantrel/base/utf8.h"

namespace vantrel::feed::detail {
namespace {

enum class Wide : std::uint8_t { None, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

unsigned char byte(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Byte-order marks, else the zero bytes around the first character ('<' or white space).
Wide detect_wide(std::string_view s, std::size_t& bom) {
    bom = 0;
    if (s.size() >= 4) {
        if (byte(s, 0) == 0 && byte(s, 1) == 0 && byte(s, 2) == 0xFE && byte(s, 3) == 0xFF) {
            bom = 4;
            return Wide::Utf32Be;
        }
        if (byte(s, 0) == 0xFF && byte(s, 1) == 0xFE && byte(s, 2) == 0 && byte(s, 3) == 0) {
            bom = 4;
            return Wide::Utf32Le;
        }
        if (byte(s, 0) == 0 && byte(s, 1) == 0 && byte(s, 2) == 0 && byte(s, 3) != 0)
            return Wide::Utf32Be;
        if (byte(s, 0) != 0 && byte(s, 1) == 0 && byte(s, 2) == 0 && byte(s, 3) == 0)
            return Wide::Utf32Le;
    }
    if (s.size() >= 2) {
        if (byte(s, 0) == 0xFE && byte(s, 1) == 0xFF) {
            bom = 2;
            return Wide::Utf16Be;
        }
        if (byte(s, 0) == 0xFF && byte(s, 1) == 0xFE) {
            bom = 2;
            return Wide::Utf16Le;
        }
        if (byte(s, 0) == 0 && byte(s, 1) != 0)
            return Wide::Utf16Be;
        if (byte(s, 0) != 0 && byte(s, 1) == 0)
            return Wide::Utf16Le;
    }
    return Wide::None;
}

// UTF-16 or UTF-32 to UTF-8; unpaired surrogates, values past U+10FFFF and a trailing partial
// unit become U+FFFD.
std::string decode_wide(std::string_view s, Wide wide) {
    std::string out;
    out.reserve(s.size());
    const bool is32 = wide == Wide::Utf32Le || wide == Wide::Utf32Be;
    const bool big = wide == Wide::Utf16Be || wide == Wide::Utf32Be;
    const std::size_t unit = is32 ? 4 : 2;
    auto read = [&](std::size_t i) -> std::uint32_t {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            const std::uint32_t b = byte(s, i + (big ? k : unit - 1 - k));
            v = (v << 8) | b;
        }
        return v;
    };
    std::size_t i = 0;
    for (; i + unit <= s.size(); i += unit) {
        std::uint32_t c = read(i);
        if (!is32 && c >= 0xD800 && c <= 0xDBFF && i + 2 * unit <= s.size()) {
            const std::uint32_t low = read(i + unit);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += unit;
            }
        }
        utf8::append(out, static_cast<char32_t>(c));  // surrogates and out-of-range: U+FFFD
    }
    if (i < s.size())
        utf8::append(out, utf8::kReplacement);
    return out;
}

// windows-1252, the superset of ISO-8859-1 that documents labelled Latin-1 are written in.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::string decode_windows_1252(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else if (b < 0xA0)
            utf8::append(out, kWindows1252High[b - 0x80]);
        else
            utf8::append(out, b);
    }
    return out;
}

bool has_non_ascii(std::string_view s) {
    for (const char ch : s) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            return true;
    }
    return false;
}

// True when the text holds at least one well-formed multi-byte UTF-8 sequence.
bool has_utf8_sequence(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = utf8::next(s, pos);
        if (c != utf8::kReplacement || s.substr(start, pos - start) == "\xEF\xBF\xBD")
            return true;
    }
    return false;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Drops what comes before the document: anything before the first '<', and anything before
// an XML declaration that follows only comments, white space or junk (no element yet).
std::string_view skip_junk(std::string_view s) {
    const std::size_t lt = s.find('<');
    if (lt == std::string_view::npos)
        return s;
    s.remove_prefix(lt);
    if (s.starts_with("<?xml"))
        return s;
    const std::size_t decl = s.substr(0, 4096).find("<?xml");
    if (decl == std::string_view::npos || decl + 5 >= s.size() || !is_space(s[decl + 5]))
        return s;
    for (std::size_t i = 0; i + 1 < decl; ++i) {
        const char next = s[i + 1];
        if (s[i] == '<' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')))
            return s;  // an element started: the declaration is not the document's
    }
    return s.substr(decl);
}

enum class Label : std::uint8_t { None, Utf8, Wide, Latin1, Other };

Label classify(std::string_view name) {
    if (name.empty())
        return Label::None;
    const std::string n = lower_copy(name);
    if (n == "utf-8" || n == "utf8")
        return Label::Utf8;
    if (n.starts_with("utf-16") || n.starts_with("utf-32") || n.starts_with("ucs-2") ||
        n.starts_with("ucs-4") || n == "utf16" || n == "utf32" || n == "unicode")
        return Label::Wide;
    if (n == "iso-8859-1" || n == "iso8859-1" || n == "iso_8859-1" || n == "latin1" ||
        n == "latin-1" || n == "l1" || n == "us-ascii" || n == "ascii" || n == "windows-1252" ||
        n == "cp1252" || n == "x-cp1252" || n == "cp819" || n == "ibm819")
        return Label::Latin1;
    return Label::Other;
}

// Converts from a declared encoding with iconv (the C library's converters, the ones libxml2
// would use): a byte sequence it cannot convert becomes U+FFFD and conversion goes on after
// it. Nothing when iconv does not know the name.
std::optional<std::string> decode_with_iconv(std::string_view name, std::string_view s) {
    const std::string from(name);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    out.resize(s.size() * 2 + 16);
    char* in = const_cast<char*>(s.data());
    std::size_t in_left = s.size();
    std::size_t used = 0;
    while (in_left > 0) {
        if (out.size() - used < 16)
            out.resize(out.size() * 2);
        char* dst = out.data() + used;
        std::size_t dst_left = out.size() - used;
        const std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
        used = out.size() - dst_left;
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            // Written in place: shrinking and regrowing the buffer here would zero-fill it
            // at every bad byte, quadratic over a document made of them.
            if (out.size() - used < 3)
                out.resize(out.size() * 2);
            std::memcpy(out.data() + used, "\xEF\xBF\xBD", 3);  // U+FFFD
            used += 3;
            ++in;
            --in_left;
        } else {  // EINVAL: a sequence cut off by the end
            out.resize(used);
            utf8::append(out, utf8::kReplacement);
            used = out.size();
            break;
        }
    }
    iconv_close(cd);
    out.resize(used);
    // A converter that passes bytes through unchanged must not let broken UTF-8 out.
    if (!utf8::is_valid(out))
        out = utf8::decode_lossy(out);
    return out;
}

// Bytes labelled (or defaulting to) UTF-8: valid ones as they are; without a single UTF-8
// sequence, windows-1252; otherwise UTF-8 with U+FFFD for what is broken.
void settle_utf8(std::string_view s, Prepared& p) {
    if (utf8::is_valid(s)) {
        p.text = s;
    } else if (!has_utf8_sequence(s)) {
        p.storage = decode_windows_1252(s);
        p.text = p.storage;
    } else {
        p.storage = utf8::decode_lossy(s);
        p.text = p.storage;
    }
}

}  // namespace

std::string_view declared_encoding(std::string_view text) {
    if (!text.starts_with("<?xml"))
        return {};
    const std::size_t end = text.find("?>");
    const std::string_view decl = text.substr(0, end == std::string_view::npos ? 256 : end);
    const std::size_t key = decl.find("encoding");
    if (key == std::string_view::npos)
        return {};
    std::size_t pos = key + 8;
    while (pos < decl.size() && is_space(decl[pos]))
        ++pos;
    if (pos >= decl.size() || decl[pos] != '=')
        return {};
    ++pos;
    while (pos < decl.size() && is_space(decl[pos]))
        ++pos;
    if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\''))
        return {};
    const char quote = decl[pos];
    const std::size_t close = decl.find(quote, pos + 1);
    if (close == std::string_view::npos)
        return {};
    return decl.substr(pos + 1, close - pos - 1);
}

Prepared settle_encoding(std::string_view bytes) {
    Prepared p;
    std::size_t bom = 0;
    const Wide wide = detect_wide(bytes, bom);
    if (wide != Wide::None) {
        p.storage = decode_wide(bytes.substr(bom), wide);
        const std::string_view doc = skip_junk(p.storage);
        p.text = doc;
        return p;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        settle_utf8(skip_junk(bytes.substr(3)), p);
        return p;
    }
    const std::string_view doc = skip_junk(bytes);
    const std::string_view label = declared_encoding(doc);
    switch (classify(label)) {
        case Label::None:
        case Label::Utf8:
        case Label::Wide:  // declared wide, but the bytes are not
            settle_utf8(doc, p);
            return p;
        case Label::Latin1:
            if (!has_non_ascii(doc) || utf8::is_valid(doc)) {
                p.text = doc;
            } else {
                p.storage = decode_windows_1252(doc);
                p.text = p.storage;
            }
            return p;
        case Label::Other:
            if (auto decoded = decode_with_iconv(label, doc)) {
                p.storage = std::move(*decoded);
                p.text = p.storage;
                return p;
            }
            settle_utf8(doc, p);
            return p;
    }
    return p;
}

namespace {

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of a markup declaration that may carry an internal subset: "<!DOCTYPE x [ ... ]>".
std::size_t end_of_declaration(std::string_view s, std::size_t pos) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = pos; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

std::size_t end_after(std::string_view s, std::size_t from, std::string_view terminator) {
    const std::size_t at = s.find(terminator, from);
    return at == std::string_view::npos ? s.size() : at + terminator.size();
}

// Where the markup construct at s[pos] == '<' ends, when it is one whose text must not be
// touched; npos for tags.
std::size_t end_of_verbatim(std::string_view s, std::size_t pos) {
    const std::string_view rest = s.substr(pos);
    if (rest.starts_with("<![CDATA["))
        return end_after(s, pos + 9, "]]>");
    if (rest.starts_with("<!--"))
        return end_after(s, pos + 4, "-->");
    if (rest.starts_with("<?"))
        return end_after(s, pos + 2, "?>");
    if (rest.starts_with("<!"))
        return end_of_declaration(s, pos + 2);
    return std::string_view::npos;
}

// The replacement of the reference at s[pos] == '&', and where it ends; empty when it is a
// character reference that stays.
std::string_view replace_reference(std::string_view s, std::size_t pos, std::size_t& end,
                                   std::array<char, 16>& scratch) {
    std::size_t i = pos + 1;
    if (i < s.size() && s[i] == '#') {
        ++i;
        const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digits = i;
        while (i < s.size() && (hex ? is_hex(s[i]) : (s[i] >= '0' && s[i] <= '9')))
            ++i;
        if (i > digits && i < s.size() && s[i] == ';') {
            end = i + 1;
            if (!hex || s[pos + 2] == 'x')
                return {};
            // HTML's "&#X41;": XML knows only the lower-case x.
            const std::string_view digits_text = s.substr(digits, i - digits);
            if (digits_text.size() + 4 > scratch.size())
                return "&#38;";
            scratch[0] = '&';
            scratch[1] = '#';
            scratch[2] = 'x';
            std::memcpy(scratch.data() + 3, digits_text.data(), digits_text.size());
            scratch[3 + digits_text.size()] = ';';
            return std::string_view(scratch.data(), digits_text.size() + 4);
        }
        end = pos + 1;
        return "&#38;";
    }
    const std::size_t name_start = i;
    while (i < s.size() && i - name_start < 32 && is_name_char(s[i]))
        ++i;
    if (i == name_start || i >= s.size() || s[i] != ';' || !is_name_start(s[name_start])) {
        end = pos + 1;
        return "&#38;";
    }
    const std::string_view name = s.substr(name_start, i - name_start);
    end = i + 1;
    if (name == "amp")
        return "&#38;";
    if (name == "lt")
        return "&#60;";
    if (name == "gt")
        return "&#62;";
    if (name == "quot")
        return "&#34;";
    if (name == "apos")
        return "&#39;";
    std::array<char, 33> zname{};
    std::memcpy(zname.data(), name.data(), name.size());
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(zname.data()));
    if (entity == nullptr) {
        end = pos + 1;  // unknown: keep the name as text
        return "&#38;";
    }
    const int n = std::snprintf(scratch.data(), scratch.size(), "&#%u;", entity->value);
    return std::string_view(scratch.data(), static_cast<std::size_t>(n));
}

bool is_xml_name_start(char c) {
    return is_name_start(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_xml_name_char(char c) {
    return is_xml_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Just past the '>' that ends the start tag whose name ends at `pos`, with quoted attribute
// values skipped; npos when the tag never ends.
std::size_t end_of_start_tag(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == '>')
            return pos + 1;
        ++pos;
        if (c != '=')
            continue;
        while (pos < s.size() && is_space(s[pos]))
            ++pos;
        if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
            const std::size_t close = s.find(s[pos], pos + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            pos = close + 1;
        }
    }
    return std::string_view::npos;
}

// Deeper than libxml2 reads without XML_PARSE_HUGE (256), with room to spare.
constexpr std::size_t kMaxOpenElements = 512;

}  // namespace

bool close_unclosed_elements(std::string_view s, std::string& out) {
    std::vector<std::string_view> open;  // names of the open elements, outermost first
    // How many of each name are open, so that an end tag naming none costs no search: the
    // search below then only ever passes elements it closes, and the pass stays linear.
    std::unordered_map<std::string_view, std::size_t> open_names;
    auto close_down_to = [&](std::size_t size) {
        while (open.size() > size) {
            --open_names[open.back()];
            open.pop_back();
        }
    };
    std::string fixed;
    bool changed = false;
    std::size_t copied = 0;  // s[0, copied) is already in `fixed` (when changed)
    auto copy_to = [&](std::size_t end) {
        if (!changed) {
            fixed.reserve(s.size() + 64);
            changed = true;
        }
        fixed.append(s.substr(copied, end - copied));
    };
    std::size_t pos = s.find('<');
    while (pos != std::string_view::npos && pos + 1 < s.size()) {
        std::size_t next = end_of_verbatim(s, pos);
        if (next != std::string_view::npos) {
            // Comments, CDATA sections, processing instructions and declarations hold no tags.
        } else if (s[pos + 1] == '/') {
            std::size_t name_end = pos + 2;
            while (name_end < s.size() && is_xml_name_char(s[name_end]))
                ++name_end;
            const std::string_view name = s.substr(pos + 2, name_end - pos - 2);
            const std::size_t gt = s.find('>', name_end);
            next = gt == std::string_view::npos ? s.size() : gt + 1;
            const auto named = open_names.find(name);
            if (named == open_names.end() || named->second == 0) {
                copy_to(pos);  // closes nothing that is open: dropped
                copied = next;
            } else {
                std::size_t k = open.size();
                while (open[k - 1] != name)
                    --k;
                if (k < open.size()) {
                    copy_to(pos);
                    for (std::size_t i = open.size(); i-- > k;) {
                        fixed += "</";
                        fixed += open[i];
                        fixed += '>';
                    }
                    copied = pos;
                }
                close_down_to(k - 1);
            }
        } else if (is_xml_name_start(s[pos + 1])) {
            std::size_t name_end = pos + 2;
            while (name_end < s.size() && is_xml_name_char(s[name_end]))
                ++name_end;
            next = end_of_start_tag(s, name_end);
            if (next == std::string_view::npos)
                break;  // the rest is one broken tag: left to libxml2
            if (s[next - 2] != '/') {
                open.push_back(s.substr(pos + 1, name_end - pos - 1));
                ++open_names[open.back()];
                if (open.size() > kMaxOpenElements)
                    return false;
            }
        } else {
            next = pos + 1;  // a '<' that starts nothing
        }
        pos = next < s.size() ? s.find('<', next) : std::string_view::npos;
    }
    if (!changed)
        return false;
    fixed.append(s.substr(copied));
    out = std::move(fixed);
    return true;
}

bool rewrite_references(std::string_view s, std::string& out) {
    bool changed = false;
    std::size_t copied = 0;  // s[0, copied) is already in `out` (when changed)
    std::array<char, 16> scratch{};
    std::size_t amp = s.find('&');
    std::size_t lt = s.find('<');
    while (amp != std::string_view::npos) {
        std::size_t pos = 0;
        if (lt < amp) {
            const std::size_t verbatim = end_of_verbatim(s, lt);
            pos = verbatim == std::string_view::npos ? lt + 1 : verbatim;
        } else {
            std::size_t end = amp + 1;
            const std::string_view replacement = replace_reference(s, amp, end, scratch);
            if (!replacement.empty()) {
                if (!changed) {
                    out.clear();
                    out.reserve(s.size() + s.size() / 16);
                    changed = true;
                }
                out.append(s.substr(copied, amp - copied));
                out.append(replacement);
                copied = end;
            }
            pos = end;
        }
        if (amp < pos)
            amp = s.find('&', pos);
        if (lt < pos)
            lt = s.find('<', pos);
    }
    if (changed)
        out.append(s.substr(copied));
    return changed;
}

}  // namespace vantrel::feed::detail
