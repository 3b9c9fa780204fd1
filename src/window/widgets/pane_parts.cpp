/*
 * Builds the panes' small widgets, which keep their state in members and turn it into pixels at
 * paint time. The resize handle turns presses and moves into signals and leaves the width change
 * to the receiver. Text labels measure with text_width() and cut with fitted_text(), so the width
 * they ask for and the text they paint follow the same measure. LinkLabel reuses that painting and
 * alters only the widget's font. Free helpers convert coordinates, give list sizes and draw media
 * previews.
 */
#include "window/widgets/pane_parts.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "window/look/app_preferences.h"
#include "window/look/fonts.h"
#include "window/look/theme.h"
#include "window/widgets/buttons.h"

namespace vantrel {

ResizeHandle::ResizeHandle(const QString& id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
    setFixedWidth(kWidth);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    if (!hovered_ && !dragging_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), hover_look(HoverStyle::ResizeHandle).background);
}

// Qt delivers the second press of a double click as a double-click event instead of a press, so
// both handlers come here and clicks_ sees every left press. The press also arms a drag, even when
// it emits reset: moving on with the button held still drags.
void ResizeHandle::pressed(QMouseEvent* event, bool reported_double) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int count = clicks_.press(event->button(), event->globalPosition().toPoint(),
                                    event->timestamp(), reported_double);
    pressing_ = true;
    dragging_ = false;
    press_position_ = event->globalPosition().toPoint();
    event->accept();
    if (count == 2)
        Q_EMIT reset();
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    pressed(event, false);
}

void ResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed(event, true);
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_ || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPoint position = event->globalPosition().toPoint();
    // Manhattan length adds both axes: 6 px across and 4 px down count as 10. Once the limit is
    // crossed dragging_ stays set until the release or a new press, so moving back near the press
    // point is still reported, as is the crossing move itself.
    if (!dragging_ &&
        (position - press_position_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        update();
    }
    if (dragging_)
        Q_EMIT dragged(position);
    event->accept();
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    pressing_ = false;
    if (dragging_) {
        dragging_ = false;
        update();
    }
    event->accept();
}

void ResizeHandle::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ResizeHandle::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

qreal text_width(const QString& text, const QFont& font, const QPaintDevice* device) {
    const QFontMetricsF metrics(font, device);
    // Both figures are measured from the text's origin: an advance of 40 with ink ending at 41.5
    // gives 41.5.
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
}

QString fitted_text(const QString& text, const QFont& font, qreal width,
                    const QPaintDevice* device) {
    if (text_width(text, font, device) <= width)
        return text;
    // Cut short of the ink that reaches past the last letter's advance, so that not even the
    // overhang of the last letter kept is clipped; too narrow for even "…" shows nothing.
    const QFontMetricsF metrics(font, device);
    const QString cut = metrics.elidedText(text, Qt::ElideRight, width);
    if (cut.isEmpty() || text_width(cut, font, device) <= width)
        return cut;
    // Elides again to a limit reduced by the overshoot: with 100 px available and a cut that
    // reaches 103, the second limit is 97.
    return metrics.elidedText(text, Qt::ElideRight,
                              width - (text_width(cut, font, device) - width));
}

TextLabel::TextLabel(const QString& text, ThemeColour colour, int pixels, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour), pixels_(pixels) {
    // Presses over plain text go to the widget beneath; LinkLabel has to undo this to receive its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TextLabel::set_text(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void TextLabel::set_colour(ThemeColour colour) {
    colour_ = colour;
    update();
}

void TextLabel::set_pixels(int pixels) {
    if (pixels == pixels_)
        return;
    pixels_ = pixels;
    updateGeometry();
    update();
}

void TextLabel::set_weight(int weight) {
    weight_ = weight;
    updateGeometry();
    update();
}

void TextLabel::set_elide(bool elide) {
    elide_ = elide;
    // Ignored makes the layout disregard the hinted width, and minimumSizeHint() drops to zero
    // width, so the label can shrink below its text; the vertical policy is kept as it is.
    if (elide)
        setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

void TextLabel::set_alignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Starts from the widget's own font, so family and underline carry through while pixels_ and
// weight_ override size and weight. Measuring and painting both use it, which keeps them in
// agreement.
QFont TextLabel::text_font() const {
    QFont f = font();
    f.setPixelSize(pixels_);
    f.setWeight(static_cast<QFont::Weight>(weight_));
    return f;
}

QString TextLabel::shown_text() const {
    return fitted_text(text_, text_font(), width(), this);
}

QSize TextLabel::sizeHint() const {
    // Whole pixels enough for the text's fractional width and for the ink of a last letter that
    // reaches past it (an "f"): rounded to the nearest, it could lose its rightmost column.
    const QFont font = text_font();
    return {static_cast<int>(std::ceil(text_width(text_, font, this))),
            QFontMetrics(font).height()};
}

QSize TextLabel::minimumSizeHint() const {
    if (elide_)
        return {0, QFontMetrics(text_font()).height()};
    return sizeHint();
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(text_font());
    painter.setPen(colour_.resolve());
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine, shown_text());
}

void TextLabel::changeEvent(QEvent* event) {
    // The size hint is built from font(), so a font change has to make the layout ask for it
    // again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

LinkLabel::LinkLabel(const QString& text, ThemeColour colour, int pixels, QWidget* parent)
    : TextLabel(text, colour, pixels, parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setCursor(Qt::PointingHandCursor);
}

// Changes the widget's font and not the painter's: text_font() copies the underline from there,
// and the resulting FontChange reaches TextLabel::changeEvent().
void LinkLabel::set_underline(bool underline) {
    QFont f = font();
    f.setUnderline(underline);
    setFont(f);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    TextLabel::enterEvent(event);
    set_underline(true);
}

void LinkLabel::leaveEvent(QEvent* event) {
    TextLabel::leaveEvent(event);
    set_underline(false);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // Emitted last, from a local copy, so the label's press state is already reset when receivers
    // run.
    if (click)
        Q_EMIT clicked();
}

PaneBox::PaneBox(std::optional<ThemeColour> background, std::uint8_t borders, QWidget* parent)
    : QWidget(parent), background_(background), borders_(borders) {}

void PaneBox::set_background(std::optional<ThemeColour> background) {
    background_ = background;
    update();
}

void PaneBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (background_)
        painter.fillRect(rect(), background_->resolve());
    // Borders go over the background and inside the box: in a box 100 px wide the right one covers
    // column 99.
    const QColor border = theme::current().border;
    if (borders_ & Top)
        painter.fillRect(0, 0, width(), 1, border);
    if (borders_ & Right)
        painter.fillRect(width() - 1, 0, 1, height(), border);
    if (borders_ & Bottom)
        painter.fillRect(0, height() - 1, width(), 1, border);
}

QFont preference_font(const std::string& family) {
    return family_font(family);
}

QPointF point_in_root(const QWidget* widget, QPoint point) {
    // Climbs from the parent, so each w is an ancestor, as mapTo() requires; a widget without a
    // parent gets its point back unchanged.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("root") || w->isWindow())
            return QPointF(widget->mapTo(w, point));
    }
    return QPointF(point);
}

int list_px(float base) {
    return scaled_list(AppPreferences::instance().value(), base);
}

void paint_media(QPainter& painter, const QRectF& box, qreal corner, const QImage& image,
                 bool video, qreal circle, int glyph_px, QFont font) {
    // The clip rounds only the image, which is stretched to fill the box; it is off again before
    // the play mark is drawn.
    QPainterPath rounded;
    rounded.addRoundedRect(box, corner, corner);
    painter.setClipPath(rounded);
    painter.drawImage(box, image);
    painter.setClipping(false);
    if (!video)
        return;
    const QPointF centre = box.center();
    const QRectF mark(centre.x() - circle / 2.0, centre.y() - circle / 2.0, circle, circle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 0xB3));
    painter.drawEllipse(mark);
    font.setPixelSize(glyph_px);
    painter.setFont(font);
    painter.setPen(QColor(0xFFFFFF));
    painter.drawText(mark, Qt::AlignCenter, QStringLiteral("▶"));
}

}  // namespace vantrel
