/*
 * Shows one text at a time in a small top-level window near the pointer. set_tooltip stores the
 * text as a property of the widget and attaches an event filter, which answers Qt's ToolTip event
 * by calling show_tooltip. That closes the current tooltip, builds and places a new one, and
 * records it in a shared guarded pointer that hide_tooltip and shown_tooltip read. Closing a
 * tooltip also deletes it.
 */
#include "window/widgets/tooltip.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include "window/look/theme.h"

namespace vantrel {

namespace {

constexpr int kPadY = 4;
constexpr int kPadX = 8;
constexpr qreal kCorner = 6;
constexpr int kTextPixels = 12;
// The tooltip sits this far below the pointer, clear of the cursor's arrow.
constexpr int kBelowPointer = 18;

constexpr const char* kTextProperty = "vantrel_tooltip";

// Used for both measuring and painting, so the box that sizeHint computes fits the text that
// paintEvent draws.
QFont tooltip_font(QFont font) {
    font.setPixelSize(kTextPixels);
    return font;
}

// The QPointer turns null when the tooltip is deleted, so a tooltip closed through its owner's
// destruction leaves no dangling pointer here.
QPointer<Tooltip>& current_tooltip() {
    static QPointer<Tooltip> tooltip;
    return tooltip;
}

// Shows the widget's tooltip when Qt asks for it, and hides it when the pointer goes.
class TooltipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* element = qobject_cast<QWidget*>(watched);
        if (!element)
            return false;
        switch (event->type()) {
            case QEvent::ToolTip: {
                const QString text = element->property(kTextProperty).toString();
                // Returning false passes the event on to the widget's own handling.
                if (text.isEmpty())
                    return false;
                show_tooltip(text, static_cast<QHelpEvent*>(event)->globalPos(), element);
                return true;
            }
            case QEvent::Leave:
            case QEvent::MouseButtonPress:
            case QEvent::Hide:
                // The owner is compared so that a widget losing the pointer cannot close a tooltip
                // that belongs to another one.
                if (Tooltip* tooltip = shown_tooltip();
                    tooltip && tooltip->property("owner").value<QObject*>() == element)
                    hide_tooltip();
                return false;
            default:
                return false;
        }
    }
};

}  // namespace

Tooltip::Tooltip(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), text_(text) {
    setObjectName(QStringLiteral("tooltip"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(sizeHint());
}

// A text 100 px wide and 16 px high gives 100 + 18 + 12 = 130 by 16 + 10 + 12 = 38.
QSize Tooltip::sizeHint() const {
    const QFontMetrics metrics(tooltip_font(font()));
    // The box: text, padding and the 1 px border; the shadow around it.
    return {metrics.horizontalAdvance(text_) + 2 * (kPadX + 1) + 2 * kShadow,
            metrics.height() + 2 * (kPadY + 1) + 2 * kShadow};
}

void Tooltip::paintEvent(QPaintEvent*) {
    const Theme& t = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // A soft shadow: rings of falling opacity around the box, a little lower than it.
    painter.setPen(Qt::NoPen);
    // The alpha runs from 10 at ring 6 to 30 at ring 1. The filled rings overlap, so the shade
    // also builds up towards the box, which is painted over them last.
    for (int ring = kShadow; ring >= 1; --ring) {
        QColor shade(0, 0, 0, 10 + 4 * (kShadow - ring));
        painter.setBrush(shade);
        painter.drawRoundedRect(box.adjusted(-ring, -ring + 2, ring, ring), kCorner + ring,
                                kCorner + ring);
    }
    painter.setBrush(t.surface);
    painter.setPen(QPen(t.border, 1));
    // The half-pixel inset centres the 1 px pen on whole pixels and keeps the border inside the
    // box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);
    painter.setPen(t.text);
    painter.setFont(tooltip_font(font()));
    painter.drawText(box.adjusted(kPadX + 1, kPadY + 1, -kPadX - 1, -kPadY - 1), Qt::AlignCenter,
                     text_);
}

void set_tooltip(QWidget* element, const QString& text) {
    element->setProperty(kTextProperty, text);
    static const char* const kFilterName = "vantrel-tooltip-filter";
    // Repeated calls only change the text: a second filter would handle each event twice. The
    // filter is a child of the widget and is deleted with it.
    if (!element->findChild<QObject*>(QString::fromLatin1(kFilterName),
                                      Qt::FindDirectChildrenOnly)) {
        auto* filter = new TooltipFilter(element);
        filter->setObjectName(QString::fromLatin1(kFilterName));
        element->installEventFilter(filter);
    }
}

QString tooltip_text(const QWidget* element) {
    return element->property(kTextProperty).toString();
}

void show_tooltip(const QString& text, QPoint global_position, QWidget* owner) {
    hide_tooltip();
    auto* tooltip = new Tooltip(text);
    tooltip->setProperty("owner", QVariant::fromValue<QObject*>(owner));
    if (owner)
        QObject::connect(owner, &QObject::destroyed, tooltip, &QWidget::close);
    // The shadow is taken off so that the visible box, not the window, starts at the pointer's x
    // and 18 px below it: the offset is (-6, 12).
    QPoint origin = global_position + QPoint(-Tooltip::kShadow, kBelowPointer - Tooltip::kShadow);
    if (const QScreen* screen = QGuiApplication::screenAt(global_position)) {
        const QRect area = screen->availableGeometry();
        origin.setX(std::clamp(origin.x(), area.left(), area.right() - tooltip->width()));
        // With no room below, the window's bottom edge goes to the pointer's y, which leaves the
        // box itself 6 px above it.
        if (origin.y() + tooltip->height() > area.bottom())
            origin.setY(global_position.y() - tooltip->height());
    }
    tooltip->move(origin);
    tooltip->show();
    current_tooltip() = tooltip;
}

void hide_tooltip() {
    if (Tooltip* tooltip = current_tooltip()) {
        // Cleared before close(), so code that runs during the close already finds no current
        // tooltip.
        current_tooltip() = nullptr;
        tooltip->close();
    }
}

Tooltip* shown_tooltip() {
    return current_tooltip();
}

}  // namespace vantrel
