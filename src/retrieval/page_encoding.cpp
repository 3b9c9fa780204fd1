// Downloaded pages to UTF-8 text.
//
// The encoding is found the way the WHATWG HTML Standard sniffs one: a byte-order mark first,
// then the charset of the HTTP Content-Type header, then a <meta charset> or
// <meta http-equiv="content-type" content="...; charset=..."> within the first 1024 bytes
// ("prescan a byte stream to determine its encoding", simplified: comments are skipped, other
// tags are read up to their '>'). Labels are mapped as the WHATWG Encoding Standard maps them
// where it differs from ICU's names (latin1 and ascii mean windows-1252, a <meta> cannot declare
// UTF-16, ...). The bytes are converted through ICU; without a usable label they are read as
// UTF-8. Invalid sequences and unmapped bytes become U+FFFD either way (ICU's own substitute is
// U+001A for converters with a one-byte substitution character, such as Shift_JIS and EUC-JP).
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include "retrieval/http.h"
#include "retrieval/page.h"
#include "vantrel/base/utf8.h"

namespace vantrel::page {
namespace {

constexpr std::size_t kPrescanBytes = 1024;

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool is_ascii_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_white_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_white_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// "text/html; charset=windows-1252" -> "windows-1252" (HTML's "extracting a character encoding
// from a meta element").
std::optional<std::string> charset_in_content(std::string_view content) {
    std::string low = lower(content);
    std::size_t pos = 0;
    for (;;) {
        pos = low.find("charset", pos);
        if (pos == std::string::npos)
            return std::nullopt;
        pos += 7;
        while (pos < low.size() && is_ascii_white_space(low[pos]))
            ++pos;
        if (pos < low.size() && low[pos] == '=')
            break;
    }
    ++pos;
    while (pos < low.size() && is_ascii_white_space(low[pos]))
        ++pos;
    if (pos >= low.size())
        return std::nullopt;
    char quote = low[pos];
    if (quote == '"' || quote == '\'') {
        std::size_t end = low.find(quote, pos + 1);
        if (end == std::string::npos)
            return std::nullopt;
        return low.substr(pos + 1, end - pos - 1);
    }
    std::size_t end = pos;
    while (end < low.size() && !is_ascii_white_space(low[end]) && low[end] != ';')
        ++end;
    return low.substr(pos, end - pos);
}

// The charset a <meta> element declares within the first bytes of the page.
std::optional<std::string> declared_charset(std::string_view head) {
    std::string low = lower(head);
    std::size_t pos = 0;
    while ((pos = low.find('<', pos)) != std::string::npos) {
        if (low.compare(pos, 4, "<!--") == 0) {
            std::size_t end = low.find("-->", pos + 4);
            if (end == std::string::npos)
                return std::nullopt;
            pos = end + 3;
            continue;
        }
        std::size_t end = low.find('>', pos);
        if (end == std::string::npos)
            end = low.size();
        if (low.compare(pos, 5, "<meta") == 0 && pos + 5 < low.size() &&
            (is_ascii_white_space(low[pos + 5]) || low[pos + 5] == '/')) {
            fetch::Attributes attributes = fetch::attributes(head.substr(pos + 5, end - pos - 5));
            if (auto charset = fetch::attribute(attributes, "charset"))
                return std::string(trim_ascii(*charset));
            auto equiv = fetch::attribute(attributes, "http-equiv");
            auto content = fetch::attribute(attributes, "content");
            if (equiv && content && lower(trim_ascii(*equiv)) == "content-type") {
                if (auto charset = charset_in_content(*content))
                    return charset;
            }
        }
        pos = end;
    }
    return std::nullopt;
}

// The ICU converter name for a label, as the Encoding Standard reads it; "" for UTF-8.
std::string converter_for(std::string_view label) {
    struct Alias {
        std::string_view label;
        std::string_view name;
    };

    static constexpr Alias kAliases[] = {
        {"utf-8", ""},
        {"utf8", ""},
        {"unicode-1-1-utf-8", ""},
        // A <meta> cannot declare UTF-16: a page that says so is read as UTF-8.
        {"utf-16", ""},
        {"utf-16le", ""},
        {"utf-16be", ""},
        {"unicode", ""},
        {"ucs-2", ""},
        {"ansi_x3.4-1968", "windows-1252"},
        {"ascii", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"cp1252", "windows-1252"},
        {"cp819", "windows-1252"},
        {"csisolatin1", "windows-1252"},
        {"ibm819", "windows-1252"},
        {"iso-8859-1", "windows-1252"},
        {"iso-ir-100", "windows-1252"},
        {"iso8859-1", "windows-1252"},
        {"iso88591", "windows-1252"},
        {"iso_8859-1", "windows-1252"},
        {"iso_8859-1:1987", "windows-1252"},
        {"l1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"windows-1252", "windows-1252"},
        {"x-cp1252", "windows-1252"},
        {"x-user-defined", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"iso8859-9", "windows-1254"},
        {"iso88599", "windows-1254"},
        {"iso_8859-9", "windows-1254"},
        {"latin5", "windows-1254"},
        {"l5", "windows-1254"},
        {"iso-8859-11", "windows-874"},
        {"tis-620", "windows-874"},
        {"dos-874", "windows-874"},
        {"gb2312", "GB18030"},
        {"gbk", "GB18030"},
        {"x-gbk", "GB18030"},
        {"chinese", "GB18030"},
        {"csgb2312", "GB18030"},
        {"euc-kr", "windows-949"},
        {"ks_c_5601-1987", "windows-949"},
        {"korean", "windows-949"},
        {"shift_jis", "windows-31j"},
        {"sjis", "windows-31j"},
        {"ms_kanji", "windows-31j"},
        {"x-sjis", "windows-31j"},
    };
    std::string low = lower(trim_ascii(label));
    for (const Alias& alias : kAliases) {
        if (alias.label == low)
            return std::string(alias.name);
    }
    return low;
}

struct ConverterDeleter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Writes U+FFFD for each sequence the converter cannot map.
extern "C" void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*,
                                       int32_t, UConverterCallbackReason reason,
                                       UErrorCode* error) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;  // reset, close or clone: nothing to write
    static const UChar kReplacement = 0xFFFD;
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

// The bytes converted from the named encoding to UTF-8, or nothing when ICU has no converter.
std::optional<std::string> convert(std::string_view bytes, const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterDeleter> converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), substitute_replacement, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Each byte gives at most two UTF-16 units (GB18030's four-byte sequences give two).
    std::u16string units(bytes.size() * 2 + 1, u'\0');
    int32_t length =
        ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out(static_cast<std::size_t>(length) * 3, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length,
                       0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// True when the encoding reads the printable ASCII characters, tab, line feed and carriage return
// as themselves. The prescan reads the <meta> as ASCII, so it cannot declare an encoding that
// does not (UTF-32, EBCDIC, UTF-7, BOCU-1, ...); the Encoding Standard knows none of them.
bool reads_ascii_as_ascii(const std::string& name) {
    std::string ascii = "\t\n\r";
    for (char c = ' '; c <= '~'; ++c)
        ascii.push_back(c);
    auto text = convert(ascii, name);
    return text && *text == ascii;
}

// The bytes in the encoding an HTTP header names; nothing when the label names none that
// can be used, so that the page's own declaration is looked at next. Unlike a <meta>, the
// header can name UTF-16 (the Encoding Standard reads its bare labels as little-endian).
std::optional<std::string> decode_as_header_says(std::string_view bytes, std::string_view label) {
    const std::string low = lower(trim_ascii(label));
    if (low == "utf-16be")
        return convert(bytes, "UTF-16BE");
    if (low == "utf-16le" || low == "utf-16" || low == "unicode" || low == "ucs-2")
        return convert(bytes, "UTF-16LE");
    const std::string name = converter_for(label);
    if (name.empty())
        return utf8::decode_lossy(bytes);
    if (!reads_ascii_as_ascii(name))
        return std::nullopt;
    return convert(bytes, name);
}

}  // namespace

std::string decode(std::string_view bytes, std::optional<std::string_view> http_charset) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return utf8::decode_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
        const char* name = bytes[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE";
        if (auto text = convert(bytes.substr(2), name))
            return std::move(*text);
    }
    if (bytes.size() <= static_cast<std::size_t>(INT32_MAX / 2)) {
        if (http_charset) {
            if (auto text = decode_as_header_says(bytes, *http_charset))
                return std::move(*text);
        }
        if (auto label = declared_charset(bytes.substr(0, kPrescanBytes))) {
            std::string name = converter_for(*label);
            if (!name.empty() && reads_ascii_as_ascii(name)) {
                if (auto text = convert(bytes, name))
                    return std::move(*text);
            }
        }
    }
    return utf8::decode_lossy(bytes);
}

}  // namespace vantrel::page
