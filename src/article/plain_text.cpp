// Plain-text helpers: paragraphs through the HTML-to-text renderer, then word-level collapsing.
#include "article/plain_text.h"

#include <array>
#include <limits>

#include "article/builder.h"
#include "article/text.h"
#include "vantrel/base/utf8.h"
#include "vantrel/html/to_text.h"
#include "vantrel/url/url.h"

namespace vantrel::text {
namespace {

// Turns item HTML into plain strings and picks image and audio addresses out of articles.
// paragraphs cuts the renderer's output at blank lines, and the other text forms join its result
// with a separator of their own. The one-line forms then go through collapse_whitespace, which
// splits the text into words again and applies the length limit. The image functions work on
// display blocks, the audio test on a parsed URL.
constexpr std::size_t kSnippetLimit = 200;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

// Text, audio and rule blocks add nothing, and the text blocks held by a post are not searched.
void collect_sources(const std::vector<Block>& blocks, std::vector<std::string>& out) {
    for (const Block& block : blocks) {
        if (const auto* image = block.get<Block::Image>()) {
            out.push_back(image->url);
        } else if (const auto* post = block.get<Block::Post>()) {
            if (post->avatar)
                out.push_back(*post->avatar);
            if (post->image)
                out.push_back(*post->image);
        } else if (const auto* embed = block.get<Block::Embed>()) {
            if (embed->image)
                out.push_back(*embed->image);
            collect_sources(embed->body, out);
        }
    }
}

}  // namespace

std::vector<std::string> paragraphs(std::string_view html) {
    const std::string plain = html::to_text(html);

    std::vector<std::string> result;
    std::string current;
    std::string_view rest = plain;
    // Each pass takes one line. For "a\nb\n\n\nc" the first blank line stores "a\nb", the second
    // finds current empty and stores nothing, and "c" is left over when the input ends.
    while (true) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = utf8::trim(line);
        if (!line.empty()) {
            if (!current.empty())
                current += '\n';
            current += line;
        } else if (!current.empty()) {
            result.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // paragraph is built in it.
            current.clear();
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    // The last paragraph often has no blank line after it to store it.
    if (!current.empty())
        result.push_back(std::move(current));
    return result;
}

std::string plain_text(std::string_view html) {
    // Line breaks inside a paragraph and breaks between paragraphs look the same in the result.
    return join(paragraphs(html), "\n");
}

std::string snippet(std::string_view html) {
    return collapse_whitespace(join(paragraphs(html), " "), kSnippetLimit);
}

std::string inline_text(std::string_view text) {
    // Plain titles skip the renderer: only markup or a character reference needs it.
    if (text.find_first_of("&<") == std::string_view::npos)
        return collapse_whitespace(text, std::numeric_limits<std::size_t>::max());
    return collapse_whitespace(join(paragraphs(text), " "),
                               std::numeric_limits<std::size_t>::max());
}

std::string collapse_whitespace(std::string_view text, std::size_t limit) {
    // Titles and feed text reach here without the HTML renderer's decoding: the words are
    // copied as bytes, so ill-formed UTF-8 is made well-formed first.
    std::string decoded;
    // text may be pointed at decoded below, so decoded is declared outside this branch to outlive
    // the view.
    if (!utf8::is_valid(text)) {
        decoded = utf8::decode_lossy(text);
        text = decoded;
    }
    std::string out;
    std::size_t count = 0;  // characters written
    bool first = true;
    std::size_t pos = 0;
    while (true) {
        // Skip the white space before the next word, then measure the word.
        while (pos < text.size()) {
            // Decoding moves a copy of the position, so the character that ends a run is left for
            // the next loop to read.
            std::size_t after = pos;
            if (!utf8::is_white_space(utf8::next(text, after)))
                break;
            pos = after;
        }
        if (pos >= text.size())
            break;
        std::size_t word_start = pos;
        std::size_t length = 0;
        while (pos < text.size()) {
            std::size_t after = pos;
            if (utf8::is_white_space(utf8::next(text, after)))
                break;
            pos = after;
            ++length;
        }
        std::string_view word = text.substr(word_start, pos - word_start);
        // The first word skips the limit test, so a long text without white space comes back
        // whole, whatever the limit.
        if (first) {
            out += word;
            count = length;
            first = false;
            continue;
        }
        // count + 1 + length > limit, written so that it cannot overflow.
        if (length >= limit || count > limit - 1 - length) {
            // With limit 10, "hello brave" has count 5 and length 5; 5 > 10 - 1 - 5 holds, so the
            // result is "hello…". With limit 11 both words fit. Testing length >= limit first
            // keeps the subtraction from wrapping below zero.
            out += "\u2026";
            break;
        }
        out += ' ';
        out += word;
        count += 1 + length;
    }
    return out;
}

std::optional<std::string> first_image(std::string_view html, const url::Url* base) {
    std::optional<std::string_view> base_href;
    if (base != nullptr)
        base_href = base->href();
    return first_picture(html, base_href);
}

std::vector<std::string> image_sources(const std::vector<Block>& blocks) {
    std::vector<std::string> out;
    collect_sources(blocks, out);
    return out;
}

bool is_audio_url(std::string_view url) {
    auto parsed = url::parse(url);
    if (!parsed)
        return false;
    std::string_view path = parsed->path();
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    // Only the path is looked at, so a query after "a.mp3" does no harm. A dot in a directory, as
    // in "/v1.0/file", gives "0/file", which matches no entry.
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::string_view, 8> kAudio = {"mp3", "m4a", "aac",  "ogg",
                                                               "oga", "wav", "opus", "flac"};
    for (std::string_view audio : kAudio) {
        if (extension == audio)
            return true;
    }
    return false;
}

}  // namespace vantrel::text
