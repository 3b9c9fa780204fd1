// The text editing buffer of the window's text fields.
#include "window/reader/buffer.h"

#include <algorithm>
#include <utility>

#include "vantrel/base/utf8.h"

namespace vantrel::buffer {
namespace {

using selection::CharClass;
using selection::SelectUnit;

// Anchor and head are the same empty span, so the selection is empty and sits at `p`.
Selection caret_at(Position p) {
    return Selection{{p, p}, {p, p}, SelectUnit::Char};
}

// Line breaks become spaces: each CR LF pair one space, then each other CR or LF one space.
std::string normalise(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The bounds test lets a CR that ends the text fall through to the single-break case.
        // Skipping the LF here is what makes a pair one space: "a\r\n\nb" gives two spaces, one
        // for the pair and one for the second LF.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else if (c == '\r' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Characters above U+FFFF are written as a surrogate pair in UTF-16, everything else as one unit.
std::size_t utf16_units(char32_t c) {
    return c > 0xFFFF ? 2 : 1;
}

// The UTF-16 offset of the first `column` characters of the line.
std::size_t utf16_of_column(std::string_view line, std::size_t column) {
    std::size_t units = 0;
    std::size_t pos = 0;
    // `utf8::next` moves `pos` past the character it reads. A column beyond the line stops at its
    // end and gives the length of the whole line.
    for (std::size_t i = 0; i < column && pos < line.size(); ++i)
        units += utf16_units(utf8::next(line, pos));
    return units;
}

// The number of characters of the line that begin before a UTF-16 offset.
std::size_t column_of_utf16(std::string_view line, std::size_t offset) {
    std::size_t units = 0;
    std::size_t column = 0;
    std::size_t pos = 0;
    // The test comes before each character, so an offset inside a surrogate pair counts the whole
    // character. For the characters a, U+1F600, b, offset 1 gives column 1, and offsets 2 and 3
    // both give column 2.
    while (pos < line.size() && units < offset) {
        units += utf16_units(utf8::next(line, pos));
        ++column;
    }
    return column;
}

}  // namespace

Position end_of(Position position, std::string_view text) {
    const std::size_t last_break = text.rfind('\n');
    if (last_break == std::string_view::npos)
        return {position.line, position.column + utf8::count(text)};
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return {position.line + breaks, utf8::count(text.substr(last_break + 1))};
}

Buffer::Buffer(Clock clock) : Buffer(std::vector<std::string>{}, std::move(clock)) {}

Buffer::Buffer(std::vector<std::string> lines, Clock clock)
    : lines_(std::move(lines)), selection_(caret_at({0, 0})), clock_(std::move(clock)) {
    // Other methods compute `lines_.size() - 1` and read `lines_[0]` without a check, so the list
    // must hold a line from the start.
    if (lines_.empty())
        lines_.emplace_back();
    // `edit` calls the clock without testing it, and calling an empty `std::function` throws.
    if (!clock_)
        clock_ = [] {
            return std::chrono::steady_clock::now();
        };
}

void Buffer::select_all() {
    // The anchor goes at the start and the head at the end, so `caret()` gives the end of the text
    // and a later extending move keeps the start fixed.
    const Position end{lines_.size() - 1, utf8::count(lines_.back())};
    selection_ = Selection{{{0, 0}, {0, 0}}, {end, end}, selection::SelectUnit::Char};
    marked_.reset();
}

// Equal starts count as running forwards, so when anchor and head are the same word the caret is
// at the word's end.
Position Buffer::caret() const {
    return selection_.head.start < selection_.anchor.start ? selection_.head.start
                                                           : selection_.head.end;
}

std::string Buffer::text_between(Position from, Position to) const {
    std::string out;
    // The first line is cut at `from.column` and the last at `to.column`; lines between them are
    // taken whole. The "\n" put between lines is the separator that `splice` splits at, so removed
    // text can be put back by undo.
    for (std::size_t i = from.line; i <= to.line && i < lines_.size(); ++i) {
        const std::size_t first = i == from.line ? from.column : 0;
        const std::size_t last = i == to.line ? to.column : utf8::count(lines_[i]);
        out += selection::slice_chars(lines_[i], first, last);
        if (i < to.line)
            out += '\n';
    }
    return out;
}

Position Buffer::splice(Position from, Position to, std::string_view text) {
    // Positions past the last line fall on it, so a stale position cannot reach past the list.
    const std::size_t last_line = lines_.size() - 1;
    const std::size_t from_line = std::min(from.line, last_line);
    // The lower bound keeps the erased range from running backwards when `to` names an earlier
    // line than `from`.
    const std::size_t to_line = std::clamp(to.line, from_line, last_line);
    const std::string_view first = lines_[from_line];
    const std::string_view last = lines_[to_line];
    // Both remainders are copied into strings because `first` and `last` are views into lines that
    // are erased below.
    const std::string prefix(first.substr(0, utf8::byte_offset(first, from.column)));
    const std::string suffix(last.substr(utf8::byte_offset(last, to.column)));

    std::vector<std::string> pieces;
    std::size_t begin = 0;
    // The loop yields at least one piece, even for an empty text, so `front()` and `back()` exist
    // and the line list is never left empty.
    while (true) {
        const std::size_t end = text.find('\n', begin);
        pieces.emplace_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    // Without a line feed, front and back are the same piece: replacing columns 1 to 3 of "hello"
    // by "X" gives "hX" and then "hXlo". With "a\nb" the result is two lines, "ha" and "blo".
    pieces.front().insert(0, prefix);
    pieces.back() += suffix;

    const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(from_line);
    lines_.erase(at, lines_.begin() + static_cast<std::ptrdiff_t>(to_line) + 1);
    // The position is computed afresh because the erase invalidated `at`.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(from_line),
                  std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    return end_of(from, text);
}

void Buffer::edit(Position from, Position to, std::string_view text, EditKind kind) {
    if (to < from)
        std::swap(from, to);
    std::string inserted = normalise(text);
    // The old text has to be read before `splice` overwrites it; undo has no other source for it.
    std::string removed = text_between(from, to);
    if (removed.empty() && inserted.empty())
        return;

    // Saved before the caret moves, since undo brings this selection back.
    const Selection before = selection_;
    const Position end = splice(from, to, inserted);
    selection_ = caret_at(end);
    marked_.reset();
    // Undone steps hold positions in the text as it was before this edit, so replaying them now
    // would hit the wrong characters.
    redo_.clear();

    const auto now = clock_();
    if (!undo_.empty() && kind != EditKind::Insertion) {
        Change& last = undo_.back();
        // The cast drops fractions: a gap of 999 ms counts as 0 seconds and merges, 1000 ms does
        // not. Each merge renews `last.time`, so a step can span much longer than a second while
        // no single gap reaches one.
        const bool recent =
            std::chrono::duration_cast<std::chrono::seconds>(now - last.time).count() == 0;
        bool merged = false;
        if (last.kind == kind && recent) {
            if (kind == EditKind::Typing) {
                // If the step inserted "ab" at column 0, its end is column 2, and a character
                // typed there makes it "abc". Typing over a selection removes text and so starts a
                // step, which later characters may still join.
                if (removed.empty() && from == end_of(last.start, last.inserted)) {
                    last.inserted += inserted;
                    merged = true;
                }
            } else if (last.inserted.empty()) {
                // Backspace from the end of "abc" first removes "c" with start 2. The next one
                // removes columns 1 to 2, whose end is that start, so the step becomes "bc" with
                // start 1.
                if (to == last.start) {
                    // Deleting backwards: the new text came before the step's.
                    last.removed.insert(0, removed);
                    last.start = from;
                    merged = true;
                } else if (from == last.start) {
                    // The Delete key leaves the caret in place, so the start stays and the text is
                    // appended: "a" and then "b" give "ab".
                    last.removed += removed;
                    merged = true;
                }
            }
        }
        // `last.before` is left alone, so a single undo goes back past every edit merged into the
        // step.
        if (merged) {
            last.after = selection_;
            last.time = now;
            return;
        }
    }
    undo_.push_back(
        Change{std::move(removed), std::move(inserted), now, before, selection_, from, kind});
}

void Buffer::insert(std::string_view text) {
    // A composition in progress wins over the selection, so the text replaces what was being
    // composed. The count below is taken before line breaks are replaced: CR LF is two characters
    // and makes an insertion, though it becomes one space.
    const Span span = marked_ ? *marked_ : Span{selection_.start(), selection_.end()};
    edit(span.start, span.end, text,
         utf8::count(text) == 1 ? EditKind::Typing : EditKind::Insertion);
}

void Buffer::delete_text(Motion motion) {
    if (!selection_.empty()) {
        edit(selection_.start(), selection_.end(), "", EditKind::Deletion);
        return;
    }
    // A backward motion leads before the caret, hence the min and max in the call below. Where the
    // motion leads nowhere, as Left at the start of the text, the span is empty and `edit` records
    // nothing.
    const Position from = caret();
    Position to = target(from, motion);
    // From inside the leading blanks the line-start target lies ahead of the caret: deleting
    // "to the line start" must not eat the text after the caret.
    if (motion == Motion::LineStart)
        to = std::min(to, from);
    edit(std::min(from, to), std::max(from, to), "", EditKind::Deletion);
}

Position Buffer::target(Position position, Motion motion) const {
    const std::size_t line = std::min(position.line, lines_.size() - 1);
    // Decoding makes a column an index into `chars`. Line and column are clamped first, so a stale
    // position still gives a valid index.
    const std::u32string chars = utf8::decode(lines_[line]);
    const std::size_t length = chars.size();
    const std::size_t column = std::min(position.column, length);
    const auto is_space = [&](std::size_t i) {
        return utf8::is_white_space(chars[i]);
    };

    const auto left = [&]() -> Position {
        if (column > 0)
            return {line, column - 1};
        if (line > 0)
            return {line - 1, utf8::count(lines_[line - 1])};
        return {0, 0};
    };
    const auto right = [&]() -> Position {
        if (column < length)
            return {line, column + 1};
        if (line + 1 < lines_.size())
            return {line + 1, 0};
        return {line, column};
    };

    switch (motion) {
        case Motion::Left:
            return left();
        case Motion::Right:
            return right();
        case Motion::WordLeft: {
            // Only a caret already at column 0 crosses to the line above; otherwise the motion
            // stops within its line.
            if (column == 0)
                return left();
            std::size_t i = column;
            while (i > 0 && is_space(i - 1))
                --i;
            // Nothing but white space lay before the caret. Returning here also keeps `chars[i -
            // 1]` from reading before the start.
            if (i == 0)
                return {line, 0};
            const CharClass cls = selection::char_class(chars[i - 1]);
            while (i > 0 && selection::char_class(chars[i - 1]) == cls)
                --i;
            return {line, i};
        }
        case Motion::WordRight: {
            if (column == length)
                return right();
            // From column 3 of "foo bar" the blank is skipped to column 4 and the run of letters
            // ends at column 7.
            std::size_t i = column;
            while (i < length && is_space(i))
                ++i;
            if (i == length)
                return {line, length};
            const CharClass cls = selection::char_class(chars[i]);
            while (i < length && selection::char_class(chars[i]) == cls)
                ++i;
            return {line, i};
        }
        case Motion::LineStart: {
            std::size_t first = 0;
            while (first < length && is_space(first))
                ++first;
            // For "  abc", column 5 leads to 2, column 2 to 0, and column 0 forwards to 2. On a
            // line of blanks alone `first` is the line's length, so its end leads to 0 and any
            // other column to the end.
            return {line, column == first ? 0 : first};
        }
        case Motion::LineEnd:
            return {line, length};
    }
    // Each case above returns, so this is reached only by a value that is none of the enumerators.
    return {line, column};
}

Position Buffer::move_cursor(Motion motion, bool extend) {
    const Position start = selection_.start();
    const Position end = selection_.end();
    Position to;
    // Only Left and Right stop at the edge of the selection; the other motions set out from the
    // caret even when text is selected.
    if (!extend && start != end && motion == Motion::Left)
        to = start;
    else if (!extend && start != end && motion == Motion::Right)
        to = end;
    else
        to = target(caret(), motion);

    if (extend) {
        // With a word at columns 4 to 7 as the anchor and the head before it, column 7 stays
        // fixed; with the head after it, column 4 does. The word therefore stays selected
        // whichever way the head lies.
        const Position fixed = selection_.head.start < selection_.anchor.start
                                   ? selection_.anchor.end
                                   : selection_.anchor.start;
        selection_ = Selection{{fixed, fixed}, {to, to}, SelectUnit::Char};
    } else {
        selection_ = caret_at(to);
    }
    marked_.reset();
    return caret();
}

void Buffer::undo() {
    if (undo_.empty())
        return;
    Change change = std::move(undo_.back());
    undo_.pop_back();
    // The inserted text still occupies the span from the start to its computed end, so that span
    // is swapped for the removed text. `splice` is used because `edit` would record a new step and
    // clear the redo list.
    splice(change.start, end_of(change.start, change.inserted), change.removed);
    selection_ = change.before;
    marked_.reset();
    redo_.push_back(std::move(change));
}

void Buffer::redo() {
    if (redo_.empty())
        return;
    Change change = std::move(redo_.back());
    redo_.pop_back();
    // The mirror of `undo`: the removed text is back in place, so its length gives the span to
    // replace.
    splice(change.start, end_of(change.start, change.removed), change.inserted);
    selection_ = change.after;
    marked_.reset();
    undo_.push_back(std::move(change));
}

void Buffer::replace_input(std::optional<Utf16Range> range, std::string_view text,
                           std::optional<Mark> mark) {
    Span span;
    if (range) {
        // The offsets count within one line, so both ends of the span fall on the caret's line.
        const std::size_t line = std::min(caret().line, lines_.size() - 1);
        std::size_t from = column_of_utf16(lines_[line], range->start);
        std::size_t to = column_of_utf16(lines_[line], range->end);
        if (to < from)
            std::swap(from, to);
        span = Span{{line, from}, {line, to}};
    } else if (marked_) {
        span = *marked_;
    } else {
        span = Span{selection_.start(), selection_.end()};
    }
    // This has to come before the mark is set, because an edit clears the marked range and moves
    // the caret. A single character counts as typing and can join the previous undo step.
    edit(span.start, span.end, text,
         utf8::count(text) == 1 ? EditKind::Typing : EditKind::Insertion);
    if (!mark)
        return;

    // The inserted text is marked. (An empty replacement of nothing edits nothing and leaves the
    // caret where it was: there is no inserted text to mark then.)
    const std::string inserted = normalise(text);
    // Measured on the replaced form, since that is what the buffer holds: CR LF takes one column
    // there, not two.
    const Position end = end_of(span.start, inserted);
    if (span.start != end)
        marked_ = Span{span.start, end};
    if (mark->selected) {
        // Offsets relative to the inserted text, which holds no line feed.
        std::size_t from = column_of_utf16(inserted, mark->selected->start);
        std::size_t to = column_of_utf16(inserted, mark->selected->end);
        if (to < from)
            std::swap(from, to);
        // Columns can simply be added because the text stays on one line. With a, U+1F600, b
        // inserted at column 4, a selected range of 1 to 3 becomes columns 1 to 2 and then 5 to 6.
        const Position a{span.start.line, span.start.column + from};
        const Position b{span.start.line, span.start.column + to};
        selection_ = Selection{{a, a}, {b, b}, SelectUnit::Char};
    }
}

std::optional<Utf16Range> Buffer::utf16_marked() const {
    if (!marked_)
        return std::nullopt;
    return Utf16Range{utf16_of_column(lines_[0], marked_->start.column),
                      utf16_of_column(lines_[0], marked_->end.column)};
}

Buffer::Utf16Selection Buffer::utf16_selection() const {
    const Selection& s = selection_;
    // The second test catches a head that is an empty span exactly at the anchor's start: with an
    // anchor of 4 to 7 and a head of 4 to 4 the starts are equal, yet the selection runs
    // backwards.
    const bool reversed =
        !s.empty() && (s.head.start < s.anchor.start || s.head.end == s.anchor.start);
    return Utf16Selection{Utf16Range{utf16_of_column(lines_[0], s.start().column),
                                     utf16_of_column(lines_[0], s.end().column)},
                          reversed};
}

Buffer::Utf16Text Buffer::text_for_utf16(Utf16Range range) const {
    auto [from, to] = cols_of_utf16(range);
    if (to < from)
        std::swap(from, to);
    // The range is computed back from the columns, so it can be wider than the one asked for: in
    // a, U+1F600, b a request for 1 to 2 returns the middle character with the range 1 to 3.
    return Utf16Text{std::string(selection::slice_chars(lines_[0], from, to)),
                     Utf16Range{utf16_of_column(lines_[0], from), utf16_of_column(lines_[0], to)}};
}

std::pair<std::size_t, std::size_t> Buffer::cols_of_utf16(Utf16Range range) const {
    // A reversed range comes back reversed; `text_for_utf16` swaps the ends itself.
    return {column_of_utf16(lines_[0], range.start), column_of_utf16(lines_[0], range.end)};
}

}  // namespace vantrel::buffer
