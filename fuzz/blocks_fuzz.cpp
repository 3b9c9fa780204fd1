// libFuzzer target for text::blocks. Besides crashes, hangs, over-reads and deep recursion, it
// traps when a block breaks its contract: text that is not valid UTF-8 or is empty; runs out of
// order, overlapping, empty, past the text or inside a character; a link that is not http,
// https or mailto; an image, audio or card address that is not http or https.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "article/text.h"
#include "vantrel/base/utf8.h"

namespace {

namespace text = vantrel::text;
namespace utf8 = vantrel::utf8;

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

bool web(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

void check(const std::vector<text::Block>& blocks) {
    std::vector<const std::vector<text::Block>*> pending = {&blocks};
    while (!pending.empty()) {
        const std::vector<text::Block>& list = *pending.back();
        pending.pop_back();
        for (const text::Block& block : list) {
            if (const auto* paragraph = block.get<text::Block::Text>()) {
                const std::string_view body = paragraph->text;
                require(!body.empty() && utf8::is_valid(body));
                std::size_t previous = 0;
                for (const text::Run& run : paragraph->runs) {
                    require(run.range.start >= previous && run.range.start < run.range.end);
                    require(run.range.end <= body.size());
                    require(utf8::floor_boundary(body, run.range.start) == run.range.start);
                    require(utf8::floor_boundary(body, run.range.end) == run.range.end);
                    require(!run.link || web(*run.link) || run.link->starts_with("mailto:"));
                    previous = run.range.end;
                }
            } else if (const auto* image = block.get<text::Block::Image>()) {
                require(web(image->url));
            } else if (const auto* audio = block.get<text::Block::Audio>()) {
                require(web(audio->url));
            } else if (const auto* card = block.get<text::Embed>()) {
                require(!card->url || web(*card->url));
                pending.push_back(&card->body);
            } else if (const auto* post = block.get<text::Post>()) {
                require(post->url.empty() || web(post->url));
                pending.push_back(&post->text);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(text::blocks(input));
    check(text::blocks(input, "https://example.com/a/b?c#d"));
    return 0;
}
