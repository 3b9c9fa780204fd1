/*
 * Turns a list of article blocks into stable text for tests to compare, and separately checks the
 * rules such a list has to keep. dump writes a line per block through dump_into, which calls
 * itself for the blocks inside embeds and posts and marks them with a deeper indent.
 * invariant_violations walks the same nesting with a stack of its own and gathers messages instead
 * of stopping at the first problem. The two share quoted, so a text looks alike in both.
 */
#include "block_dump.h"

#include <utility>

namespace vantrel::text::testing {
namespace {

// Escaping newlines keeps a block on one line of the dump, and escaping quotes keeps the end of
// the text visible. Other bytes, multi-byte UTF-8 included, pass through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

// Tries the kinds one after another and falls back to "P", so a kind without a branch here would
// be printed as a paragraph. A list item with marker "-" at depth 1 gives LI(-,1).
std::string kind_name(const Kind& kind) {
    if (const auto* item = kind.get<Kind::ListItem>())
        return "LI(" + item->marker + "," + std::to_string(item->depth) + ")";
    if (const auto* continuation = kind.get<Kind::ListContinuation>())
        return "LC(" + std::to_string(continuation->depth) + ")";
    if (const auto* heading = kind.get<Kind::Heading>())
        return "H" + std::to_string(heading->level);
    if (kind.is<Kind::Preformatted>())
        return "PRE";
    return "P";
}

// An absent value prints nothing, while a present but empty one prints " name=", so the dump tells
// the two apart.
void optional_field(std::string& out, const char* name, const std::optional<std::string>& value) {
    if (value)
        out += std::string(" ") + name + "=" + *value;
}

// Goes by presence, not by value: a count of 0 prints as " likes=0", an unknown one is left out.
void optional_count(std::string& out, const char* name, const std::optional<std::uint64_t>& value) {
    if (value)
        out += std::string(" ") + name + "=" + std::to_string(*value);
}

// Appends each block as its indent, its description and a newline. A quoted paragraph "ab" whose
// first byte is bold gives: > P "ab" [0,1 b]. Offsets are in bytes of the text, with the end
// excluded.
void dump_into(std::string& out, const std::vector<Block>& blocks, const std::string& indent) {
    for (const Block& block : blocks) {
        out += indent;
        if (const auto* text = block.get<Block::Text>()) {
            out += (text->quote ? "> " : "") + kind_name(text->kind) + " " + quoted(text->text);
            for (const Run& run : text->runs) {
                out += " [" + std::to_string(run.range.start) + "," + std::to_string(run.range.end);
                out += run.bold ? " b" : "";
                out += run.italic ? " i" : "";
                out += run.code ? " c" : "";
                if (run.link)
                    out += " ->" + *run.link;
                out += "]";
            }
        } else if (const auto* image = block.get<Block::Image>()) {
            out += "IMG " + image->url + " alt=" + quoted(image->alt);
            if (image->link)
                out += " ->" + *image->link;
            if (image->width)
                out += " w=" + std::to_string(*image->width);
        } else if (const auto* audio = block.get<Block::Audio>()) {
            out += "AUDIO " + audio->url;
        } else if (block.is<Block::Rule>()) {
            out += "HR";
        } else if (const auto* embed = block.get<Embed>()) {
            out += "EMBED " + quoted(embed->title) + " " + quoted(embed->action);
            optional_field(out, "url", embed->url);
            optional_field(out, "image", embed->image);
            optional_field(out, "source", embed->source);
            out += embed->video ? " video" : "";
            if (!embed->body.empty()) {
                out += "\n";
                // The nested call ends its last line with a newline, and so does this loop for the
                // outer block. Dropping one avoids a blank line. The body is not empty here, so
                // there is a newline to drop.
                dump_into(out, embed->body, indent + "  | ");
                out.pop_back();
            }
        } else if (const auto* post = block.get<Post>()) {
            out += "POST name=" + post->name;
            optional_field(out, "handle", post->handle);
            optional_field(out, "date", post->date);
            // Printed even when empty, unlike the optional fields around it, so a post without an
            // address shows " url=".
            out += " url=" + post->url;
            optional_field(out, "avatar", post->avatar);
            optional_field(out, "image", post->image);
            out += post->video ? " video" : "";
            out += post->source == PostSource::X ? " X" : " Bluesky";
            optional_count(out, "views", post->views);
            optional_count(out, "replies", post->replies);
            optional_count(out, "reposts", post->reposts);
            optional_count(out, "likes", post->likes);
            if (!post->text.empty()) {
                out += "\n";
                dump_into(out, post->text, indent + "  | ");
                out.pop_back();
            }
        }
        out += "\n";
    }
}

bool is_continuation_byte(char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é", bytes C3 A9, offset 1 holds A9, and
    // A9 & C0 is 80, so a run may not start or end there.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool web_address(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

}  // namespace

std::string dump(const std::vector<Block>& blocks) {
    std::string out;
    dump_into(out, blocks, "");
    // Drops the last line's newline, so expected texts need none at the end; an empty list gives
    // an empty string.
    if (!out.empty())
        out.pop_back();
    return out;
}

// An empty result means that the checked rules hold. Nested lists are visited after the rest of
// the list that holds them, last one first, so messages do not follow document order. The stack
// points into the caller's blocks, which must stay unchanged during the walk.
std::vector<std::string> invariant_violations(const std::vector<Block>& blocks) {
    std::vector<std::string> problems;
    // Posts hold blocks of their own: walk with an explicit stack.
    std::vector<const std::vector<Block>*> pending = {&blocks};
    while (!pending.empty()) {
        const std::vector<Block>& list = *pending.back();
        // Removes the pointer alone; `list` refers to the caller's vector, so it stays valid, also
        // when more pointers are pushed below.
        pending.pop_back();
        for (const Block& block : list) {
            if (const auto* text = block.get<Block::Text>()) {
                std::size_t previous_end = 0;
                for (const Run& run : text->runs) {
                    const auto [start, end] = std::pair(run.range.start, run.range.end);
                    // Cuts the text to 40 bytes to keep messages short; the offsets still refer to
                    // the full text.
                    const std::string where = quoted(text->text.substr(0, 40)) + " run [" +
                                              std::to_string(start) + "," + std::to_string(end) +
                                              ")";
                    if (start >= end)
                        problems.push_back("empty run in " + where);
                    if (end > text->text.size())
                        problems.push_back("run past the text in " + where);
                    // Runs may touch but not overlap: [0,3) then [3,5) passes, [0,3) then [2,5) is
                    // reported because 2 is below 3.
                    if (start < previous_end)
                        problems.push_back("overlapping or unordered run in " + where);
                    // The size checks guard the indexing. An end equal to the text's size is
                    // allowed and has no byte to look at, and runs already reported as too long
                    // come through here as well.
                    if ((start < text->text.size() && is_continuation_byte(text->text[start])) ||
                        (end < text->text.size() && is_continuation_byte(text->text[end])))
                        problems.push_back("run inside a character in " + where);
                    if (run.link && !web_address(*run.link) && !run.link->starts_with("mailto:"))
                        problems.push_back("link scheme " + *run.link);
                    previous_end = end;
                }
                // Stands outside the run loop because an empty text may have no runs at all.
                if (text->text.empty())
                    problems.push_back("empty text block");
            } else if (const auto* image = block.get<Block::Image>()) {
                // The picture itself must be a web address; mailto is accepted just for the link
                // around it.
                if (!web_address(image->url))
                    problems.push_back("image address " + image->url);
                if (image->link && !web_address(*image->link) &&
                    !image->link->starts_with("mailto:"))
                    problems.push_back("image link " + *image->link);
            } else if (const auto* audio = block.get<Block::Audio>()) {
                if (!web_address(audio->url))
                    problems.push_back("audio address " + audio->url);
            } else if (const auto* embed = block.get<Embed>()) {
                // An absent address is fine, but one that is present and empty is reported. For a
                // post below it is the reverse: its address is a plain string, and empty means
                // that there is none.
                if (embed->url && !web_address(*embed->url))
                    problems.push_back("card address " + *embed->url);
                pending.push_back(&embed->body);
            } else if (const auto* post = block.get<Post>()) {
                if (!post->url.empty() && !web_address(post->url))
                    problems.push_back("post address " + post->url);
                pending.push_back(&post->text);
            }
        }
    }
    return problems;
}

}  // namespace vantrel::text::testing
