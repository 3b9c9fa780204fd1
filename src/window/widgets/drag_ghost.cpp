/*
 * Sizes, places and paints the box that accompanies a drag. The constructor fixes the size from
 * the label and leaves the widget hidden; each follow() call then moves it, and every paint reads
 * the palette afresh.
 */
#include "window/widgets/drag_ghost.h"

#include <QPainter>

#include "window/look/theme.h"

namespace vantrel {

namespace {

constexpr int kPadY = 2;
constexpr int kPadX = 8;
constexpr qreal kCorner = 6;
constexpr int kLabelPixels = 14;
constexpr qreal kOpacity = 0.9;

QFont label_font(QFont font) {
    font.setPixelSize(kLabelPixels);
    return font;
}

}  // namespace

DragGhost::DragGhost(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setObjectName(QStringLiteral("drag-ghost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A widget outside a layout keeps the size it is given, so the ghost takes its own here;
    // label_ is already set, as sizeHint() needs.
    resize(sizeHint());
    hide();
}

QSize DragGhost::sizeHint() const {
    const QFontMetrics metrics(label_font(font()));
    return {metrics.horizontalAdvance(label_) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void DragGhost::follow(QPoint position) {
    move(position);
    if (isHidden())
        show();
    raise();
}

void DragGhost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to the box and the label alike, so the content shows through both.
    painter.setOpacity(kOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::current().selection);
    painter.drawRoundedRect(rect(), kCorner, kCorner);
    painter.setPen(QColor(0xFF, 0xFF, 0xFF));
    painter.setFont(label_font(font()));
    painter.drawText(rect().adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter, label_);
}

}  // namespace vantrel
