// One pass over the text that copies runs of plain bytes whole and stops only at a byte that
// needs a reference, a control character and the start of a multi-byte sequence.
#include "retrieval/escape.h"

#include <optional>

#include "vantrel/base/utf8.h"

namespace vantrel::markup {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// What an ASCII byte is written as: nothing when it stays as it is, an empty text when it is
// dropped.
std::optional<std::string_view> ascii_replacement(char byte, Escape escape) {
    switch (byte) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            if (escape == Escape::Text)
                return std::nullopt;
            return "&quot;";
        case '\'':
            if (escape != Escape::Xml)
                return std::nullopt;
            return "&apos;";
        case '\t':
        case '\n':
        case '\r':
            return std::nullopt;
        case '\f':
            return " ";
        default:
            if (static_cast<unsigned char>(byte) < 0x20)
                return std::string_view();
            return std::nullopt;
    }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, Escape escape) {
    out.reserve(out.size() + text.size());
    std::size_t copied = 0;  // text[copied, pos) is still to be copied as it is
    std::size_t pos = 0;
    auto replace = [&](std::size_t end, std::string_view with) {
        out.append(text.substr(copied, pos - copied));
        out.append(with);
        copied = end;
        pos = end;
    };
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            if (const std::optional<std::string_view> with = ascii_replacement(text[pos], escape))
                replace(pos + 1, *with);
            else
                ++pos;
            continue;
        }
        std::size_t end = pos;
        const char32_t c = utf8::next(text, end);
        if (c == U'\uFFFE' || c == U'\uFFFF')
            replace(end, {});
        else if (c == utf8::kReplacement && text.substr(pos, end - pos) != kReplacementUtf8)
            replace(end, kReplacementUtf8);  // an ill-formed sequence
        else
            pos = end;
    }
    out.append(text.substr(copied));
}

std::string escape_attribute(std::string_view text) {
    std::string out;
    append_escaped(out, text, Escape::Attribute);
    return out;
}

}  // namespace vantrel::markup
