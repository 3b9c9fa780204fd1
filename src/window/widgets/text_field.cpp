// The single-line text field widget: geometry, painting, editing, input methods and mouse
// selection over an InputState.
#include "window/widgets/text_field.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextLayout>
#include <QTextLine>

#include "vantrel/base/utf8.h"
#include "window/look/icon_cache.h"
#include "window/look/theme.h"

namespace vantrel {

namespace {

using buffer::Motion;
using buffer::Utf16Range;
using selection::Position;
using selection::Selection;

// Fixed sizes, in px.
constexpr int kBorder = 1;
constexpr int kPadding = 4;         // left and right of an edit field's text
constexpr int kSearchPadding = 20;  // left of the search text, and right of it while it has text
constexpr int kIconInset = 4;       // the search icon's distance from the left border
constexpr int kSearchIcon = 12;
constexpr int kClearWidth = 20;
constexpr int kClearIcon = 10;
constexpr qreal kRadius = 4;
constexpr qreal kCaretInset = 2;  // between the caret and the text area's top and bottom

QString line_of(const InputState& state) {
    return QString::fromStdString(state.buffer.lines().front());
}

std::size_t utf16_of(const InputState& state, Position p) {
    const std::string& line = state.buffer.lines().front();
    return utf8::utf16_offset(line, utf8::byte_offset(line, p.column));
}

// The x of a character column on a shaped line that starts at origin_x.
qreal field_x(const QTextLine& line, const InputState& state, Position p, qreal origin_x) {
    return origin_x + line.cursorToX(static_cast<int>(utf16_of(state, p)));
}

bool has_control_character(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

// The search field's clear button: a 20 px strip at the right end with a small cross.
class TextField::ClearButton : public QWidget {
public:
    explicit ClearButton(TextField* field) : QWidget(field), field_(field) {
        setObjectName(QStringLiteral("clear-search"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF box((width() - kClearIcon) / 2.0, (height() - kClearIcon) / 2.0, kClearIcon,
                         kClearIcon);
        icons::paint(painter, box, "icons/close.svg", theme::current().text_muted);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // The press stops here: the field under the button starts no selection.
        event->accept();
        Q_EMIT field_->clear_requested();
    }

private:
    TextField* field_;
};

TextField::TextField(FieldRole role, StateSource state, QWidget* parent)
    : QWidget(parent), role_(role), state_(std::move(state)) {
    setObjectName(role == FieldRole::Search ? QStringLiteral("search") : QStringLiteral("input"));
    set_key_context(this, KeyContext::Input);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(px(20));
    if (role == FieldRole::Search)
        clear_ = new ClearButton(this);
    sync();
}

int TextField::px(float base) const {
    return scaled(list_text_, 13, base);
}

QFont TextField::text_font() const {
    QFont f = font();
    f.setPixelSize(px(13));
    return f;
}

void TextField::set_placeholder(const QString& text) {
    placeholder_ = text;
    update();
}

void TextField::set_list_text(std::uint8_t size) {
    list_text_ = size;
    setFixedHeight(px(20));
    sync();
}

QSize TextField::sizeHint() const {
    return {160, px(20)};
}

QSize TextField::minimumSizeHint() const {
    return {2 * kSearchPadding + 2 * kBorder, px(20)};
}

QRectF TextField::text_area(const InputState* state) const {
    const bool has_text = state && !state->buffer.lines().front().empty();
    const int left = role_ == FieldRole::Search ? kSearchPadding : kPadding;
    const int right = role_ == FieldRole::Search && has_text ? kSearchPadding : kPadding;
    return QRectF(rect()).adjusted(kBorder + left, kBorder, -(kBorder + right), -kBorder);
}

void TextField::layout_line(InputState& state) const {
    const QString text = line_of(state);
    const QFont font = text_font();
    FieldCache cache = state.cache.value_or(FieldCache{});
    if (!cache.layout || cache.layout->text() != text || cache.layout->font() != font) {
        auto layout = std::make_shared<QTextLayout>(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        layout->createLine();
        layout->endLayout();  // lays the whole text out on the one line
        cache.layout = std::move(layout);
    }
    cache.bounds = text_area(&state);

    // The shift keeps the caret (1 px wide) inside the text area and wastes no room on the
    // right while the text is wider than the area.
    const QTextLine line = cache.layout->lineAt(0);
    const qreal width = cache.bounds.width();
    const qreal caret = line.cursorToX(static_cast<int>(utf16_of(state, state.buffer.caret())));
    const qreal widest = std::max<qreal>(0, line.naturalTextWidth() + 1 - width);
    qreal scroll = std::clamp<qreal>(cache.scroll, 0, widest);
    if (caret - scroll < 0)
        scroll = caret;
    else if (caret + 1 - scroll > width)
        scroll = caret + 1 - width;
    cache.scroll = std::max<qreal>(0, scroll);
    state.cache = std::move(cache);
}

void TextField::sync() {
    InputState* s = state();
    // A state that replaced the shown one while the field keeps the focus (one rename field
    // following another) is the focused one now: the next blur speaks for it.
    if (s && hasFocus())
        focused_generation_ = s->generation;
    if (clear_) {
        const bool has_text = s && !s->buffer.lines().front().empty();
        clear_->setGeometry(width() - kBorder - kClearWidth, kBorder, kClearWidth,
                            height() - 2 * kBorder);
        clear_->setVisible(has_text);
    }
    if (s && s->cache)
        layout_line(*s);
    // The owner may have replaced the state or made it busy: the input method reads it again.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    update();
}

void TextField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sync();
}

void TextField::focus_field() {
    if (InputState* s = state())
        focused_generation_ = s->generation;
    setFocus(Qt::OtherFocusReason);
    update();
}

void TextField::focusInEvent(QFocusEvent* event) {
    if (InputState* s = state())
        focused_generation_ = s->generation;
    QWidget::focusInEvent(event);
    update();
}

void TextField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
    // Switching to another window, or a menu opening, is no blur: the focus comes back here.
    switch (event->reason()) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            return;
        default:
            Q_EMIT blurred(focused_generation_);
    }
}

// --- painting ---

void TextField::paintEvent(QPaintEvent*) {
    const Theme& theme = theme::current();
    InputState* s = state();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The box: background, rounded 1 px border in the field's colour (accent while focused).
    const QColor border = hasFocus() || role_ == FieldRole::Edit ? theme.accent : theme.border;
    painter.setPen(QPen(border, kBorder));
    painter.setBrush(theme.background);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, kRadius, kRadius);

    if (role_ == FieldRole::Search) {
        const QRectF icon(kBorder + kIconInset, (height() - kSearchIcon) / 2.0, kSearchIcon,
                          kSearchIcon);
        icons::paint(painter, icon, "icons/search.svg", theme.text_muted);
    }

    const QFont font = text_font();
    const bool empty = !s || s->buffer.lines().front().empty();
    if (empty && !placeholder_.isEmpty()) {
        const int left = role_ == FieldRole::Search ? kSearchPadding : kPadding;
        const QRectF place(kBorder + left, kBorder, width() - 2 * kBorder - left, px(18));
        painter.setFont(font);
        painter.setPen(theme.text_faint);
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         placeholder_);
    }
    if (!s)
        return;

    layout_line(*s);
    const FieldCache& cache = *s->cache;
    const QTextLine line = cache.layout->lineAt(0);
    const QRectF bounds = cache.bounds;
    const qreal origin = cache.origin_x();
    painter.setClipRect(bounds);

    const Selection& sel = s->buffer.selection();
    if (!sel.empty()) {
        const qreal from = field_x(line, *s, sel.start(), origin);
        const qreal to = field_x(line, *s, sel.end(), origin);
        painter.fillRect(
            QRectF(std::min(from, to), bounds.top(), std::abs(to - from), bounds.height()),
            theme.text_selection);
    }

    painter.setPen(s->busy ? theme.text_muted : theme.text);
    const qreal top = bounds.top() + (bounds.height() - line.height()) / 2;
    line.draw(&painter, QPointF(origin, top));

    if (hasFocus()) {
        const qreal x = std::floor(field_x(line, *s, s->buffer.caret(), origin));
        painter.fillRect(
            QRectF(x, bounds.top() + kCaretInset, 1, bounds.height() - 2 * kCaretInset),
            theme.caret);
    }
}

std::optional<QRectF> TextField::bounds_for_range(Utf16Range range) const {
    const InputState* s = state();
    if (!s || !s->cache)
        return std::nullopt;
    const auto [from, to] = s->buffer.cols_of_utf16(range);
    const QTextLine line = s->cache->layout->lineAt(0);
    const qreal origin = s->cache->origin_x();
    const qreal x1 = field_x(line, *s, {0, from}, origin);
    const qreal x2 = field_x(line, *s, {0, to}, origin);
    return QRectF(std::min(x1, x2), s->cache->bounds.y(), std::abs(x2 - x1),
                  s->cache->bounds.height());
}

// --- editing ---

void TextField::finish_edit(InputState& state, bool marked_before, bool from_input_method) {
    // A composition that the field ended itself (an edit, a motion) is over for the input
    // method too. (sync() tells it about the new text.)
    if (hasFocus() && marked_before && !state.buffer.marked() && !from_input_method)
        QGuiApplication::inputMethod()->reset();
    sync();
    Q_EMIT edited();
}

void TextField::copy(const InputState& state) const {
    const Selection& sel = state.buffer.selection();
    if (sel.empty())
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(sel.text(state.buffer.lines())));
}

bool TextField::handle_action(Action action) {
    InputState* s = state();
    if (!s)
        return false;

    struct Move {
        Motion motion;
        bool extend;
    };

    std::optional<Move> move;
    std::optional<Motion> erase;
    switch (action) {
        case Action::MoveLeft:
            move = Move{Motion::Left, false};
            break;
        case Action::MoveRight:
            move = Move{Motion::Right, false};
            break;
        case Action::MoveWordLeft:
            move = Move{Motion::WordLeft, false};
            break;
        case Action::MoveWordRight:
            move = Move{Motion::WordRight, false};
            break;
        case Action::MoveLineStart:
            move = Move{Motion::LineStart, false};
            break;
        case Action::MoveLineEnd:
            move = Move{Motion::LineEnd, false};
            break;
        case Action::SelectLeft:
            move = Move{Motion::Left, true};
            break;
        case Action::SelectRight:
            move = Move{Motion::Right, true};
            break;
        case Action::SelectWordLeft:
            move = Move{Motion::WordLeft, true};
            break;
        case Action::SelectWordRight:
            move = Move{Motion::WordRight, true};
            break;
        case Action::SelectLineStart:
            move = Move{Motion::LineStart, true};
            break;
        case Action::SelectLineEnd:
            move = Move{Motion::LineEnd, true};
            break;
        case Action::Backspace:
            erase = Motion::Left;
            break;
        case Action::Delete:
            erase = Motion::Right;
            break;
        case Action::DeleteWordLeft:
            erase = Motion::WordLeft;
            break;
        case Action::DeleteWordRight:
            erase = Motion::WordRight;
            break;
        case Action::DeleteToLineStart:
            erase = Motion::LineStart;
            break;
        case Action::Undo:
        case Action::Redo:
        case Action::Copy:
        case Action::Cut:
        case Action::Paste:
        case Action::SelectAll:
            break;
        default:
            return false;
    }

    // Copy serves a busy field too, and Cut copies before it looks at the busy flag.
    if (action == Action::Copy || action == Action::Cut)
        copy(*s);
    if (action == Action::Copy)
        return true;
    if (s->busy) {
        if (action == Action::Paste)
            Q_EMIT refused();
        return true;
    }

    buffer::Buffer& b = s->buffer;
    const bool marked_before = b.marked().has_value();
    if (move) {
        b.move_cursor(move->motion, move->extend);
    } else if (erase) {
        b.delete_text(*erase);
    } else if (action == Action::Undo) {
        b.undo();
    } else if (action == Action::Redo) {
        b.redo();
    } else if (action == Action::Cut) {
        if (!b.selection().empty())
            b.delete_text(Motion::Left);
    } else if (action == Action::Paste) {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime || !mime->hasText())
            return true;
        const std::string text = mime->text().toStdString();
        b.insert(utf8::trim(text));
    } else if (action == Action::SelectAll) {
        b.select_all();
    }
    finish_edit(*s, marked_before, false);
    return true;
}

void TextField::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool typed = !text.isEmpty() && !has_control_character(text) &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    InputState* s = state();
    if (!typed || !s) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (s->busy) {
        Q_EMIT refused();
        return;
    }
    const bool marked_before = s->buffer.marked().has_value();
    s->buffer.insert(text.toStdString());
    finish_edit(*s, marked_before, false);
}

// --- input methods ---

void TextField::inputMethodEvent(QInputMethodEvent* event) {
    InputState* s = state();
    if (!s || s->busy) {
        event->ignore();
        return;
    }
    event->accept();
    buffer::Buffer& b = s->buffer;
    const bool marked_before = b.marked().has_value();
    const bool replaces = event->replacementStart() != 0 || event->replacementLength() != 0;

    if (!event->commitString().isEmpty() || replaces) {
        std::optional<Utf16Range> range;
        if (replaces) {
            // The range counts from the caret in the text without the pre-edit, which goes
            // first. It comes from outside: it is clamped to the text.
            if (b.marked())
                b.replace_input(std::nullopt, "", std::nullopt);
            const auto length = static_cast<qsizetype>(line_of(*s).size());
            const auto caret = static_cast<qsizetype>(utf16_of(*s, b.caret()));
            const qsizetype start =
                std::clamp<qsizetype>(caret + event->replacementStart(), 0, length);
            const qsizetype end = std::clamp<qsizetype>(
                start + std::max(event->replacementLength(), 0), start, length);
            range = Utf16Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
        }
        b.replace_input(range, event->commitString().toStdString(), std::nullopt);
    }

    const QString preedit = event->preeditString();
    if (!preedit.isEmpty() || b.marked()) {
        // The pre-edit replaces the marked text (or, at its start, the selection) and becomes
        // the marked text; the input method's cursor inside it becomes the caret.
        buffer::Buffer::Mark mark;
        for (const QInputMethodEvent::Attribute& a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor) {
                const auto at =
                    static_cast<std::size_t>(std::clamp<qsizetype>(a.start, 0, preedit.size()));
                mark.selected = Utf16Range{at, at};
            }
        }
        b.replace_input(std::nullopt, preedit.toStdString(), mark);
    }
    finish_edit(*s, marked_before, true);
}

QVariant TextField::inputMethodQuery(Qt::InputMethodQuery query) const {
    const InputState* s = state();
    if (!s)
        return QWidget::inputMethodQuery(query);
    const buffer::Buffer& b = s->buffer;
    const QString line = line_of(*s);
    const std::optional<Utf16Range> marked = b.utf16_marked();
    const buffer::Buffer::Utf16Selection sel = b.utf16_selection();

    // Input methods keep their pre-edit out of the surrounding text and put the cursor where it
    // starts.
    QString surrounding = line;
    auto cursor = static_cast<qsizetype>(sel.reversed ? sel.range.start : sel.range.end);
    auto anchor = static_cast<qsizetype>(sel.reversed ? sel.range.end : sel.range.start);
    if (marked) {
        surrounding.remove(static_cast<qsizetype>(marked->start),
                           static_cast<qsizetype>(marked->end - marked->start));
        cursor = anchor = static_cast<qsizetype>(marked->start);
    }

    switch (query) {
        case Qt::ImEnabled:
            return !s->busy;
        case Qt::ImReadOnly:
            return s->busy;
        case Qt::ImFont:
            return text_font();
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle: {
            const auto at = static_cast<std::size_t>(
                query == Qt::ImCursorRectangle || marked ? cursor : anchor);
            const std::optional<QRectF> r = bounds_for_range({at, at});
            return r ? QVariant(r->adjusted(0, 0, 1, 0)) : QVariant(QRectF());
        }
        case Qt::ImCursorPosition:
        case Qt::ImAbsolutePosition:
            return static_cast<int>(cursor);
        case Qt::ImAnchorPosition:
            return static_cast<int>(anchor);
        case Qt::ImSurroundingText:
            return surrounding;
        case Qt::ImCurrentSelection:
            return marked ? QString() : line.mid(sel.range.start, sel.range.end - sel.range.start);
        case Qt::ImTextBeforeCursor:
            return surrounding.left(cursor);
        case Qt::ImTextAfterCursor:
            return surrounding.mid(cursor);
        default:
            return QWidget::inputMethodQuery(query);
    }
}

// --- mouse selection ---

void TextField::select_at(InputState& state, qreal x, bool extend) {
    const std::optional<Position> at = state.pos_at(x);
    if (!at)
        return;
    buffer::Buffer& b = state.buffer;
    const bool marked_before = b.marked().has_value();
    Selection sel = b.selection();
    if (!extend) {
        sel.unit = selection::unit_for_clicks(static_cast<std::size_t>(clicks_));
        sel.anchor = selection::unit_at(b.lines(), at->line, at->column, sel.unit);
    }
    sel.head = selection::unit_at(b.lines(), at->line, at->column, sel.unit);
    b.set_selection(sel);
    b.clear_marked();
    if (marked_before && hasFocus())
        QGuiApplication::inputMethod()->reset();
    sync();
}

void TextField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();

    // Clicks count up while each comes within the double-click interval and distance of the
    // one before.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QPointF pos = event->position();
    const std::uint64_t now = event->timestamp();
    const bool near =
        (pos - last_press_pos_).manhattanLength() <= hints->mouseDoubleClickDistance();
    const bool soon =
        clicks_ > 0 &&
        now - last_press_time_ < static_cast<std::uint64_t>(hints->mouseDoubleClickInterval());
    clicks_ = near && soon ? clicks_ + 1 : 1;
    last_press_time_ = now;
    last_press_pos_ = pos;

    focus_field();
    dragging_ = true;
    if (InputState* s = state())
        select_at(*s, pos.x(), event->modifiers() & Qt::ShiftModifier);
}

void TextField::mouseDoubleClickEvent(QMouseEvent* event) {
    // Widgets get a second quick press as a double click instead of a press; the field counts
    // clicks itself, so it is one more press.
    mousePressEvent(event);
}

void TextField::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (!(event->buttons() & Qt::LeftButton)) {
        dragging_ = false;
        return;
    }
    // The press grabbed the mouse: moves outside the field come here too, and the hit test
    // clamps them to the text's ends.
    if (InputState* s = state())
        select_at(*s, event->position().x(), true);
}

void TextField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vantrel
