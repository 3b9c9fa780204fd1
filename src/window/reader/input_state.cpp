// Text field state: making a field and hit-testing its painted line.
#include "window/reader/input_state.h"

#include <algorithm>
#include <atomic>

#include <QTextLayout>
#include <QTextLine>

namespace vantrel {

namespace {

std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

InputState InputState::make(InputKind kind, std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    buffer::Buffer buffer(std::vector<std::string>{std::move(line)});
    buffer.select_all();
    return InputState{std::move(buffer), std::move(kind), std::nullopt, false, next_generation()};
}

std::string InputState::text() const {
    std::string out;
    for (const std::string& line : buffer.lines()) {
        if (&line != &buffer.lines().front())
            out += '\n';
        out += line;
    }
    return out;
}

std::optional<selection::Position> InputState::pos_at(qreal x) const {
    if (!cache || !cache->layout || cache->layout->lineCount() == 0)
        return std::nullopt;
    const QTextLine line = cache->layout->lineAt(0);
    const int offset = line.xToCursor(x - cache->origin_x(), QTextLine::CursorBetweenCharacters);
    // The line may be older than the text (painted before the last edit): the column is clamped
    // to the text as it is now.
    const auto u16 = static_cast<std::size_t>(std::max(offset, 0));
    return selection::Position{0, buffer.cols_of_utf16({u16, u16}).first};
}

}  // namespace vantrel
