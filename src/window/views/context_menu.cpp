/*
 * Draws a popup menu as a plain child widget of the root and keeps it in step with the reader,
 * which holds the open menu as a target and a point. Each change of the reader runs refresh, which
 * hides the box or fills, sizes and places its rows. A row paints itself and tracks its own hover
 * and press; a completed click goes back to the reader with the target the row was filled for.
 * Presses elsewhere in the window are noticed by an application-wide event filter and reported to
 * the reader too.
 */
#include "window/views/context_menu.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>

#include "window/look/icon_cache.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"
#include "window/widgets/buttons.h"

namespace vantrel {

namespace {

constexpr int kMinWidth = 200;
constexpr int kPadding = 4;
constexpr int kBorder = 1;
constexpr qreal kBoxCorner = 6;
constexpr int kRowHeight = 24;
constexpr int kRowPadX = 8;
constexpr int kRowGap = 24;
constexpr qreal kRowCorner = 4;
constexpr int kSeparatorMargin = 4;
constexpr int kLabelPixels = 14;
constexpr int kShortcutPixels = 12;
constexpr qreal kShortcutOpacity = 0.7;
constexpr int kCheckBox = 16;
constexpr int kViewIcon = 14;

QFont sized(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// ---- ContextMenuRow

ContextMenuRow::ContextMenuRow(Reader* reader, QWidget* parent) : QWidget(parent), reader_(reader) {
    setObjectName(QStringLiteral("context-menu-item"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

// Fills a reused row; no value in `row` makes it a separator. Unchanged content returns early and
// keeps pressed_, so a refresh between press and release does not lose the click. The position is
// set before that check, since it can differ while the content is equal.
void ContextMenuRow::set_row(const MenuTarget& target, const std::optional<MenuRow>& row,
                             std::size_t position) {
    setProperty("position", static_cast<qulonglong>(position));
    if (target == target_ && row == row_)
        return;
    target_ = target;
    row_ = row;
    // A press that began on the old content must not choose the new one.
    pressed_ = false;
    const bool enabled = !row_ || row_->enabled;
    setEnabled(enabled);
    if (row_ && enabled)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

QString ContextMenuRow::label() const {
    return row_ ? QString::fromStdString(row_->label) : QString();
}

QString ContextMenuRow::shortcut() const {
    return row_ ? QString::fromStdString(row_->shortcut) : QString();
}

// A separator is its one-pixel line with a margin above and below: 2 * 4 + 1 = 9 pixels, against
// 24 for an item.
int ContextMenuRow::natural_height() const {
    return row_ ? kRowHeight : 2 * kSeparatorMargin + 1;
}

// The width the row needs for its text, with the same fonts and gaps as paintEvent; the two must
// change together. A label of 100 pixels needs 8 + 16 + 100 + 24 + 14 + 8 = 170 in a view row;
// with a shortcut of 40, an ordinary row needs 8 + 100 + 24 + 40 + 8 = 180.
int ContextMenuRow::natural_width() const {
    if (!row_)
        return 2 * kSeparatorMargin;
    const int label_width = QFontMetrics(sized(font(), kLabelPixels)).horizontalAdvance(label());
    if (row_->action.kind == MenuAction::Kind::View)
        return kRowPadX + kCheckBox + label_width + kRowGap + kViewIcon + kRowPadX;
    const int shortcut_width =
        QFontMetrics(sized(font(), kShortcutPixels)).horizontalAdvance(shortcut());
    return kRowPadX + label_width + kRowGap + shortcut_width + kRowPadX;
}

bool ContextMenuRow::hovered() const {
    return row_ && row_->enabled && pointer_over_;
}

// Follows the pointer by both the plain and the hover events, repainting only when the state
// flips. Hiding counts as leaving, so a reused row does not come back still highlighted.
bool ContextMenuRow::event(QEvent* event) {
    bool over = pointer_over_;
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            over = true;
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        case QEvent::Hide:
            over = false;
            break;
        default:
            break;
    }
    if (over != pointer_over_) {
        pointer_over_ = over;
        update();
    }
    return QWidget::event(event);
}

void ContextMenuRow::paintEvent(QPaintEvent*) {
    const Theme& palette = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!row_) {
        painter.fillRect(QRect(kSeparatorMargin, kSeparatorMargin,
                               std::max(0, width() - 2 * kSeparatorMargin), 1),
                         palette.border);
        return;
    }
    QColor ink = row_->enabled ? palette.text : palette.text_faint;
    if (hovered()) {
        const HoverLook look = hover_look(HoverStyle::MenuRow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.background);
        painter.drawRoundedRect(QRectF(rect()), kRowCorner, kRowCorner);
        ink = look.text;
    }
    const QRect inner = rect().adjusted(kRowPadX, 0, -kRowPadX, 0);
    const QFont label_font = sized(font(), kLabelPixels);
    const QFont shortcut_font = sized(font(), kShortcutPixels);
    if (row_->action.kind == MenuAction::Kind::View) {
        // The check box and the label on the left, the view's icon on the right.
        painter.setFont(shortcut_font);
        painter.setPen(ink);
        painter.setOpacity(kShortcutOpacity);
        painter.drawText(QRect(inner.left(), 0, kCheckBox, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shortcut());
        // Opacity stays set on the painter, so it goes back to full before the label and the icon.
        painter.setOpacity(1);
        painter.setFont(label_font);
        painter.drawText(inner.adjusted(kCheckBox, 0, -(kViewIcon + kRowGap), 0),
                         Qt::AlignLeft | Qt::AlignVCenter, label());
        // QRect::right() is one less than the true edge, hence the + 1. In a row 190 wide,
        // inner.right() is 181 and the icon starts at 168, ending at 182, which leaves the padding
        // of 8.
        const QRectF icon(inner.right() + 1 - kViewIcon, (height() - kViewIcon) / 2.0, kViewIcon,
                          kViewIcon);
        icons::paint(painter, icon, view_icon(row_->action.view),
                     hovered() ? QColor(0xFF, 0xFF, 0xFF) : palette.text_muted);
        return;
    }
    const QString keys = shortcut();
    const int keys_width = QFontMetrics(shortcut_font).horizontalAdvance(keys);
    painter.setPen(ink);
    painter.setFont(label_font);
    painter.drawText(inner.adjusted(0, 0, -(keys_width + kRowGap), 0),
                     Qt::AlignLeft | Qt::AlignVCenter, label());
    if (!keys.isEmpty()) {
        painter.setFont(shortcut_font);
        painter.setOpacity(kShortcutOpacity);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, keys);
    }
}

void ContextMenuRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    // Accepted whatever the button, so the press does not travel on to the parent widgets.
    event->accept();
}

void ContextMenuRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button pressed and released on this row; dragging off before letting
    // go cancels it.
    const bool clicked = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    // Cleared before the reader is called, as the choice may refresh this very row.
    pressed_ = false;
    event->accept();
    if (clicked && row_ && row_->enabled)
        reader_->choose_menu_row(target_, row_->action);
}

// ---- ContextMenu

ContextMenu::ContextMenu(Reader* reader, QWidget* root) : QWidget(root), reader_(reader) {
    setObjectName(QStringLiteral("context-menu"));
    setFocusPolicy(Qt::NoFocus);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 64));
    setGraphicsEffect(shadow);
    hide();
    // Installed on the application, the filter sees presses meant for other widgets, which this
    // widget's own handlers would not get.
    qApp->installEventFilter(this);
    connect(reader, &Reader::changed, this, &ContextMenu::refresh);
}

std::vector<ContextMenuRow*> ContextMenu::rows() const {
    return rows_;
}

// Brings the box in line with the reader: the number of rows first, then their content, since the
// widest row decides the box width, and only then the geometry.
void ContextMenu::refresh() {
    if (!reader_->menu) {
        hide();
        return;
    }
    const MenuTarget target = reader_->menu->first;
    const MenuRows rows = reader_->menu_rows(target);
    // Rows are reused; the ones left over go later, since one of them may be handling the click
    // that led here.
    while (rows_.size() > rows.size()) {
        // deleteLater acts only once control is back in the event loop, so the row is hidden now
        // and dropped from rows_ to keep it out of the layout below.
        rows_.back()->hide();
        rows_.back()->deleteLater();
        rows_.pop_back();
    }
    while (rows_.size() < rows.size())
        rows_.push_back(new ContextMenuRow(reader_, this));

    const QFont label_font = sized(parentWidget()->font(), kLabelPixels);
    // Compared first, so that a refresh with the same font does not set it again.
    if (font() != label_font)
        setFont(label_font);
    int content_width = 0;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        rows_[position]->set_row(target, rows[position], position);
        content_width = std::max(content_width, rows_[position]->natural_width());
    }
    const int inset = kPadding + kBorder;
    // The minimum applies to the whole box, border and padding included. With an inset of 5,
    // content of 170 gives max(200, 180) = 200 and rows 190 wide; content of 230 gives 240.
    const int box_width = std::max(kMinWidth, content_width + 2 * inset);
    int y = inset;
    for (ContextMenuRow* row : rows_) {
        const int height = row->natural_height();
        row->setGeometry(inset, y, box_width - 2 * inset, height);
        row->show();
        y += height;
    }
    const int box_height = y + inset;

    // The stored point is the top-left corner, moved in to keep the box inside the root.
    const QWidget* root = parentWidget();
    const QPointF point = reader_->menu->second;
    // In a root 800 wide, a box of 200 asked for at 700 moves to 600. The max with 0 comes last,
    // so in a root smaller than the box the left and top edges stay in view and the far side is
    // cut.
    const int x = std::max(0, std::min(static_cast<int>(point.x()), root->width() - box_width));
    const int top = std::max(0, std::min(static_cast<int>(point.y()), root->height() - box_height));
    setGeometry(x, top, box_width, box_height);
    show();
    raise();
    update();
}

void ContextMenu::paintEvent(QPaintEvent*) {
    const Theme& palette = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, kBorder));
    painter.setBrush(palette.surface);
    // Half a pixel in on each side puts the one-pixel pen on whole pixels and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxCorner, kBoxCorner);
}

// Only watches: it returns false on every path, so a press outside the menu still reaches the
// widget under it.
bool ContextMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (!reader_->menu || !isVisible())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application filter also sees events of objects that are not widgets and of other
    // top-level windows; neither counts as a press outside.
    if (!widget || widget->window() != window())
        return false;
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    // Tested by position and not by `watched`, because a press on a row arrives with the row as
    // its target and is still inside the box.
    if (!rect().contains(mapFromGlobal(global)))
        reader_->press_outside_menu();
    return false;
}

}  // namespace vantrel
