// libFuzzer target for the plain-text helpers and the article's selection units. Besides
// crashes, hangs and over-reads, it traps when a helper breaks its contract: plain text that is
// not valid UTF-8, holds an empty paragraph or outer white space; a snippet past 201 characters
// (unless its first word alone is longer); article spans and slices that cut a character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "article/article_selection.h"
#include "article/plain_text.h"
#include "vantrel/base/utf8.h"

namespace {

namespace utf8 = vantrel::utf8;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

bool on_boundary(std::string_view text, std::size_t offset) {
    return offset <= text.size() && utf8::floor_boundary(text, offset) == offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string body = vantrel::text::plain_text(input);
    require(utf8::is_valid(body));
    require(body.find("\n\n") == std::string::npos);
    require(utf8::trim(body) == body);

    const std::string line = vantrel::text::snippet(input);
    require(utf8::is_valid(line));
    require(line.find('\n') == std::string::npos);
    const std::vector<std::string_view> words = utf8::split_white_space(line);
    require(utf8::count(line) <= 201 || words.size() == 1 ||
            (words.size() == 2 && words[1] == "\u2026"));

    // The input itself as an article piece (made valid first, as the article's texts are).
    const std::string text = utf8::decode_lossy(input);
    using namespace vantrel::article_selection;
    const std::vector<Piece> pieces = {{0, text}};
    const std::size_t offset = size > 0 ? data[0] * 7 % (text.size() + 2) : 0;
    for (auto unit : {SelectUnit::Char, SelectUnit::Word, SelectUnit::Line}) {
        const Span span = unit_at(pieces, 0, offset, unit);
        require(on_boundary(text, span.start.offset) && on_boundary(text, span.end.offset));
        require(span.start.offset <= span.end.offset);
    }
    const Selection selection{{{0, offset / 2}, {0, offset / 2}}, {{0, offset}, {0, offset}}};
    for (std::string_view slice : slices(pieces, selection))
        require(utf8::is_valid(slice));
    return 0;
}
