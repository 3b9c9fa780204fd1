// The state of one single-line text field of the main window: the search field, or the one edit
// field that adds, renames and re-addresses subscriptions. The Reader owns these states; the
// `TextField` widget (text_field.h) draws one and edits it.
//
// A field's text is always one line: every text it receives has its line breaks replaced by
// spaces. The cache holds what the field last painted (the shaped line, the rectangle it was
// painted in and how far it was shifted to keep the caret in view); hit-testing and the input
// method's geometry queries read it, so they give nothing before the first paint.
//
// Each state gets a generation number, unique for the life of the program, when it is made:
// the Reader compares it to the open field's to drop a blur or a late result meant for a field
// that has since been closed or replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <QRectF>

#include "window/reader/buffer.h"

class QTextLayout;

namespace vantrel {

// What a field is for.
namespace input_kind {

struct Search {
    friend bool operator==(const Search&, const Search&) = default;
};

struct RenameFolder {
    std::int64_t folder_id = 0;
    friend bool operator==(const RenameFolder&, const RenameFolder&) = default;
};

struct RenameFeed {
    std::int64_t feed_id = 0;
    friend bool operator==(const RenameFeed&, const RenameFeed&) = default;
};

// A new address; the folder, when present, receives the new subscription.
struct AddFeed {
    std::optional<std::int64_t> folder_id;
    friend bool operator==(const AddFeed&, const AddFeed&) = default;
};

struct EditFeedUrl {
    std::int64_t feed_id = 0;
    friend bool operator==(const EditFeedUrl&, const EditFeedUrl&) = default;
};

}  // namespace input_kind

using InputKind = std::variant<input_kind::Search, input_kind::RenameFolder, input_kind::RenameFeed,
                               input_kind::AddFeed, input_kind::EditFeedUrl>;

// What a field last painted. Coordinates are the field widget's.
struct FieldCache {
    std::shared_ptr<const QTextLayout> layout;  // the text shaped as one line
    QRectF bounds;                              // the text area the line was painted in
    qreal scroll = 0;  // how far the line was shifted left to keep the caret in view

    // Where the line starts: the text area's left edge minus the shift.
    qreal origin_x() const { return bounds.x() - scroll; }
};

struct InputState {
    buffer::Buffer buffer;
    InputKind kind;
    std::optional<FieldCache> cache;
    bool busy = false;  // a discovery started from this field runs: no editing
    std::uint64_t generation = 0;

    // A field of that kind holding the text, each CR and each LF replaced by one space (a CR LF
    // pair gives two), with the whole text selected; no undo history, nothing marked, never
    // painted, not busy, a new generation.
    static InputState make(InputKind kind, std::string_view text);

    // The field's text: its lines joined by "\n" (a field keeps one line, so the line itself).
    std::string text() const;

    bool is_search() const { return std::holds_alternative<input_kind::Search>(kind); }

    // The caret position closest to a field x coordinate on the line last painted; x outside
    // the line gives its start or end. Nothing before the first paint.
    std::optional<selection::Position> pos_at(qreal x) const;
};

}  // namespace vantrel
