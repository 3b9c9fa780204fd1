// The main window's single-line text field: the permanent search field at the top of the
// sidebar ("search") and the edit field that adds, renames and re-addresses ("input").
//
// The widget draws and edits an `InputState` that someone else owns (the Reader): it asks for it
// through a function each time, so the owner may replace or close the field at any moment (no
// state: the field draws empty and ignores everything). The text is shaped as one line with
// QTextLayout; the line is shifted left as far as needed to keep the caret in view. Editing goes
// through the state's `Buffer`:
//  - input actions from the keymap (the widget names the key context Input and listens for the
//    actions; `handle_action` tells whether it took one, so Copy, Cut, Paste and SelectAll go on
//    to the article when no field is focused);
//  - typed text, inserted only when it holds no control character and no Ctrl or Meta is held;
//  - input methods: the pre-edit text lives in the buffer as its marked range, a commit
//    replaces it, and an event with neither removes it;
//  - the mouse: a press selects by click count (1 character, 2 word, 3 or more line, counted
//    here with the platform's double-click interval and distance), Shift extends by the
//    current unit, and a drag extends while the button is held, also outside the field.
// A busy field shows muted text and ignores every edit; it still copies and selects.
//
// Signals tell the owner what it acts on: `edited` after each edit (the search field's owner
// runs its search there), `blurred` when the focus really leaves (not when the window is
// deactivated or a popup opens) with the generation of the field that had it,
// `clear_requested` when the search field's clear button is pressed, and `refused` when typed or
// pasted text is dropped because the field is busy. An owner wires them so:
//
//     auto* search = new TextField(FieldRole::Search, [r] { return &r->search; }, sidebar);
//     connect(search, &TextField::edited, r, &Reader::run_search);
//     connect(search, &TextField::clear_requested, r, &Reader::clear_search);
//     connect(edit, &TextField::blurred, r, &Reader::input_blurred);  // compares generations
//     connect(r, &Reader::changed, search, &TextField::sync);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QPointF>
#include <QString>
#include <QWidget>

#include "window/input/keymap.h"
#include "window/reader/buffer.h"
#include "window/reader/input_state.h"

namespace vantrel {

enum class FieldRole : std::uint8_t {
    Search,  // named "search": search icon, clear button, the search field's paddings and border
    Edit,    // named "input"
};

class TextField : public QWidget, public ActionListener {
    Q_OBJECT

public:
    // The state the field shows now, or nullptr when there is none (no edit field open).
    using StateSource = std::function<InputState*()>;

    TextField(FieldRole role, StateSource state, QWidget* parent = nullptr);

    FieldRole role() const { return role_; }

    // The text shown in the faint colour while the field is empty ("Search", "Feed or site URL").
    void set_placeholder(const QString& text);

    // The preferred list text size that the field's sizes follow (13 gives the base sizes).
    void set_list_text(std::uint8_t size);

    // Gives the field the keyboard focus and makes its next blur speak for the state it shows
    // now. Owners focus a field through this (also when it may have the focus already, after
    // replacing its state), so a field replaced while focused never reports a blur for the new
    // state on account of the old one.
    void focus_field();

    // Reads the state again after its owner changed it (text, busy flag, a replaced state):
    // shows or hides the clear button, keeps the caret in view and repaints.
    void sync();

    // Applies an input action, Copy, Cut, Paste, SelectAll, Undo or Redo to the field's state;
    // false for any other action and when there is no state.
    bool handle_action(Action action) override;

    // The rectangle of a UTF-16 range of the painted line: its height is the text area's, its
    // edges the x of the range's ends. Nothing before the first paint.
    std::optional<QRectF> bounds_for_range(buffer::Utf16Range range) const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The field's state went through an edit (motions included) while it was not busy.
    void edited();
    // The focus left the field for another widget of the window; `generation` is that of the
    // state the field held when it last took the focus.
    void blurred(std::uint64_t generation);
    // The search field's clear button was pressed.
    void clear_requested();
    // Typed or pasted text was dropped because the field is busy.
    void refused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class ClearButton;

    InputState* state() const { return state_ ? state_() : nullptr; }

    int px(float base) const;
    QFont text_font() const;
    QRectF text_area(const InputState* state) const;

    // Shapes the text (again when it or the font changed), records the text area and moves the
    // shift so the caret stays in view.
    void layout_line(InputState& state) const;

    // After an edit of the state: the caret in view, the clear button, the input method told,
    // `edited`, a repaint. `marked_before` says whether a composition was in progress.
    void finish_edit(InputState& state, bool marked_before, bool from_input_method);

    void copy(const InputState& state) const;
    void select_at(InputState& state, qreal x, bool extend);

    FieldRole role_;
    StateSource state_;
    QString placeholder_;
    std::uint8_t list_text_ = 13;
    ClearButton* clear_ = nullptr;

    std::uint64_t focused_generation_ = 0;
    bool dragging_ = false;
    int clicks_ = 0;
    std::uint64_t last_press_time_ = 0;
    QPointF last_press_pos_;
};

}  // namespace vantrel
