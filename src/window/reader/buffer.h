// The text of one single-line text field: editing by (line, character column) positions, a
// selection shaped like the article's (anchor and head unit spans), undo steps that merge quick
// typing and repeated deletion, and the UTF-16 offsets the platform's text-input protocol
// speaks.
//
// Invariants: `lines()` is never empty; no line holds a line feed, since every text an edit
// receives has its line breaks replaced by spaces (so a field's buffer keeps exactly one line).
// The UTF-16 operations work on the first line. Undo merging reads a monotonic clock, which
// tests may replace.
//
// Undo steps (`Change`) record the text removed and inserted at one start position. An edit
// joins the last step instead of making a new one when it continues it within the same second:
// typing one character right after the step's inserted text, or deleting right before or at the
// step's start (Backspace, Delete). Pastes and input-method text always make their own step.
// Undo and redo replay steps through `splice` and restore the selection from before or after.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "article/selection.h"

namespace vantrel::buffer {

using selection::Position;
using selection::Selection;
using Span = selection::Span<Position>;

// Caret motions.
enum class Motion : std::uint8_t {
    Left = 0,
    Right = 1,
    WordLeft = 2,
    WordRight = 3,
    LineStart = 4,
    LineEnd = 5,
};

// What an edit was, for undo merging.
enum class EditKind : std::uint8_t {
    Typing = 0,     // one character inserted
    Deletion = 1,   // text removed, nothing inserted
    Insertion = 2,  // a paste, several characters, input-method text: never merged
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// One undo step.
struct Change {
    std::string removed;   // the text the step removed, lines joined by "\n"
    std::string inserted;  // the text it inserted, line breaks already replaced
    std::chrono::steady_clock::time_point time;  // of the last edit merged into the step
    Selection before;                            // the selection before the step's first edit
    Selection after;                             // the selection after its last edit
    Position start;  // where the removed text began and the inserted text begins
    EditKind kind = EditKind::Typing;
};

// A range of UTF-16 code units of the first line.
struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// The end position of a text inserted at a position: the same line and the column after its
// characters, or, when it holds line feeds, the line after the last one and the characters
// after it.
Position end_of(Position position, std::string_view text);

class Buffer {
public:
    // One empty line, read with the steady clock unless another clock is given.
    explicit Buffer(Clock clock = {});

    // The given lines (one empty line when there are none), with a caret at the start.
    explicit Buffer(std::vector<std::string> lines, Clock clock = {});

    const std::vector<std::string>& lines() const { return lines_; }

    const Selection& selection() const { return selection_; }

    // Replaces the selection (a mouse gesture, Select All). The marked range stays.
    void set_selection(const Selection& selection) { selection_ = selection; }

    // Selects the whole text, from the start to the end of the last line, by characters, and
    // clears the marked range.
    void select_all();

    // The composition range of an input method, none when nothing is being composed.
    const std::optional<Span>& marked() const { return marked_; }

    void clear_marked() { marked_.reset(); }

    // The caret: the head's moving end (its start when the head lies before the anchor).
    Position caret() const;

    const std::vector<Change>& undo_steps() const { return undo_; }

    const std::vector<Change>& redo_steps() const { return redo_; }

    // Replaces from..to (from not after to) by the text, with each CR LF pair and then each
    // remaining CR or LF turned into one space. Leaves a caret after the new text, clears the
    // marked range and the redo list, and records the edit for undo, merged into the last step
    // when it continues it. Removing nothing and inserting nothing does nothing at all.
    void edit(Position from, Position to, std::string_view text, EditKind kind);

    // Replaces the marked range, else the selection, by the text: typing when it is exactly one
    // character, else an insertion.
    void insert(std::string_view text);

    // Deletes the selection, or, when it is empty, the span between the caret and where the
    // motion leads. Deleting to the line start never deletes forwards: from a caret before the
    // line's first non-blank character it deletes nothing.
    void delete_text(Motion motion);

    // Moves the caret. Without `extend` the selection collapses to the new caret (Left and Right
    // on a non-empty selection only collapse it to its start or end); with `extend` the far end
    // of the anchor stays fixed and the head moves. Clears the marked range; gives the caret.
    Position move_cursor(Motion motion, bool extend);

    // Where the motion leads from a position, on the characters of its line: Left and Right
    // cross to the neighbouring lines at the line ends; WordLeft and WordRight skip white space
    // and then one run of characters of a class; LineStart goes to the first non-blank
    // character, or to column 0 when already there; LineEnd goes to the line's end.
    Position target(Position position, Motion motion) const;

    // Reverts the last step and restores the selection from before it; nothing without steps.
    void undo();

    // Reapplies the last undone step and restores the selection from after it.
    void redo();

    // Replaces from..to by the text (split into lines at "\n") without recording anything;
    // gives the end of the inserted text.
    Position splice(Position from, Position to, std::string_view text);

    // The platform's replace and replace-and-mark operations. The replaced span is the UTF-16
    // range (on the caret's line) when given, else the marked range, else the selection. With a
    // mark, the inserted text becomes the marked range, and a selected range inside it (UTF-16,
    // relative to its start) becomes the selection.
    struct Mark {
        std::optional<Utf16Range> selected;
    };

    void replace_input(std::optional<Utf16Range> range, std::string_view text,
                       std::optional<Mark> mark);

    // The marked range in UTF-16 offsets; none when not composing.
    std::optional<Utf16Range> utf16_marked() const;

    // The selected range in UTF-16 offsets, and whether it runs backwards (the head before the
    // anchor).
    struct Utf16Selection {
        Utf16Range range;
        bool reversed = false;

        friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
    };

    Utf16Selection utf16_selection() const;

    // The characters of a UTF-16 range and the range they actually cover (an offset inside a
    // surrogate pair takes in the whole character).
    struct Utf16Text {
        std::string text;
        Utf16Range range;
    };

    Utf16Text text_for_utf16(Utf16Range range) const;

    // A UTF-16 range as character columns of the first line: a UTF-16 offset becomes the number
    // of characters that begin before it, at most the line's length.
    std::pair<std::size_t, std::size_t> cols_of_utf16(Utf16Range range) const;

private:
    std::string text_between(Position from, Position to) const;

    std::vector<std::string> lines_;
    std::optional<Span> marked_;
    std::vector<Change> undo_;
    std::vector<Change> redo_;
    Selection selection_;
    Clock clock_;
};

}  // namespace vantrel::buffer
