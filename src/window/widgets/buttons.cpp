/*
 * Draws the window's small buttons and decides how they look under the pointer. The shared base
 * turns enter, leave and hide events into one hover flag and passes on the place of a mouse
 * release with the click; the glyph, SVG and text buttons read that flag when they paint. Theme
 * colours are looked up during painting and not stored as plain colours, so a repaint is enough to
 * pick up another theme. The free functions at the end create ready-made buttons and choose the
 * icon for a list view.
 */
#include "window/widgets/buttons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "window/look/icon_cache.h"
#include "window/reader/reader_types.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace {

constexpr int kButtonBox = 20;
constexpr int kIconSize = 14;
constexpr qreal kCorner = 6;
constexpr int kGlyphPixels = 14;
constexpr int kLabelPixels = 12;
constexpr int kLabelPadY = 4;
constexpr int kLabelPadX = 10;

QColor white() {
    return QColor(0xFF, 0xFF, 0xFF);
}

// Leaves the painter without a pen and with `colour` as its brush, so a caller that draws text
// afterwards must set its pen after this call, not before.
void fill_box(QPainter& painter, const QRectF& box, const QColor& colour) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(box, kCorner, kCorner);
}

// Works on a copy, so the widget's own font keeps its size; measuring and painting both come
// through here and so agree on the label's size.
QFont font_of_pixels(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// A colour left as {} is an invalid QColor, meaning the style sets none: a caller may use only the
// parts its style fills in. Plain and PrimaryButton, for example, give a background but no text
// colour, so TextButton picks its label colour itself.
HoverLook hover_look(HoverStyle style) {
    const Theme& t = theme::current();
    switch (style) {
        case HoverStyle::Plain:
            return {t.hover, {}, false};
        case HoverStyle::IconButton:
            return {t.hover, t.text, false};
        case HoverStyle::PrimaryButton:
            return {t.accent_hover, {}, false};
        case HoverStyle::MenuRow:
            return {t.accent, white(), false};
        case HoverStyle::ResizeHandle:
            return {t.accent, {}, false};
        case HoverStyle::Chevron:
            return {t.avatar_background, {}, false};
        case HoverStyle::Link:
            return {{}, {}, true};
    }
    return {};
}

QColor focus_border() {
    return theme::current().accent;
}

Button::Button(QWidget* parent) : QAbstractButton(parent) {
    // Clicking a button leaves the keyboard focus where it was, for example in a text field being
    // edited.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this,
            [this] { Q_EMIT clicked_at(release_position_); });
}

// Qt can report one crossing of the pointer both as Enter and as HoverEnter, and likewise on the
// way out; testing the flag first means only a real change asks for a repaint. Every event still
// goes on to the base class, which does the pressing and clicking.
bool Button::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
            if (!hovered_) {
                hovered_ = true;
                update();
            }
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        // A button hidden under the pointer drops its hover here, so that it is not painted as
        // hovered when shown again elsewhere.
        case QEvent::Hide:
            if (hovered_) {
                hovered_ = false;
                update();
            }
            break;
        default:
            break;
    }
    return QAbstractButton::event(event);
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    // Must come before the base call: that call emits clicked(), and the constructor's connection
    // then reads this position to emit clicked_at().
    release_position_ = event->globalPosition().toPoint();
    QAbstractButton::mouseReleaseEvent(event);
}

GlyphButton::GlyphButton(const QString& id, const QString& glyph, QWidget* parent)
    : Button(parent) {
    setObjectName(id);
    setText(glyph);
    setFixedSize(kButtonBox, kButtonBox);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GlyphButton::paintEvent(QPaintEvent*) {
    const Theme& t = theme::current();
    QPainter painter(this);
    const HoverLook look = hover_look(HoverStyle::IconButton);
    if (hovered())
        fill_box(painter, rect(), look.background);
    // Set after fill_box(), which has removed the pen; without it the glyph would not be drawn on
    // a hovered button.
    painter.setPen(hovered() ? look.text : t.text_muted);
    painter.setFont(font_of_pixels(font(), kGlyphPixels));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SvgButton::SvgButton(const QString& id, std::string_view icon_path, ThemeColour colour,
                     ThemeColour hover_colour, QWidget* parent)
    : Button(parent), icon_path_(icon_path), colour_(colour), hover_colour_(hover_colour) {
    setObjectName(id);
    setFixedSize(kButtonBox, kButtonBox);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SvgButton::set_icon_path(std::string_view icon_path) {
    // Setting the path already shown costs no repaint, so callers may set it at each refresh.
    if (icon_path_ == icon_path)
        return;
    icon_path_ = icon_path;
    update();
}

void SvgButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hovered())
        fill_box(painter, rect(), hover_look(HoverStyle::Plain).background);
    // The whole box is the hover group: the icon turns with the box, not with its own pixels.
    const QRect icon_box((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize,
                         kIconSize);
    icons::paint(painter, icon_box, icon_path_,
                 hovered() ? hover_colour_.resolve() : colour_.resolve());
}

TextButton::TextButton(const QString& id, const QString& label, bool primary, QWidget* parent)
    : Button(parent), primary_(primary) {
    setObjectName(id);
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The policy is Fixed, so a layout takes this as the button's size. A label 40 pixels wide in a
// font 15 pixels high gives 40 + 2 * 10 = 60 by 15 + 2 * 4 = 23.
QSize TextButton::sizeHint() const {
    const QFontMetrics metrics(font_of_pixels(font(), kLabelPixels));
    return {metrics.horizontalAdvance(text()) + 2 * kLabelPadX, metrics.height() + 2 * kLabelPadY};
}

void TextButton::paintEvent(QPaintEvent*) {
    const Theme& t = theme::current();
    QPainter painter(this);
    // A disabled button is a plain one with a faint label, and shows no hover.
    const bool enabled = isEnabled();
    const bool primary = primary_ && enabled;
    QColor background = primary ? t.accent : t.surface;
    if (hovered() && enabled)
        background = hover_look(primary ? HoverStyle::PrimaryButton : HoverStyle::Plain).background;
    fill_box(painter, rect(), background);
    painter.setPen(!enabled ? t.text_faint : primary ? white() : t.text);
    const QFont label = font_of_pixels(font(), kLabelPixels);
    painter.setFont(label);
    // Centred with its padding on either side; cut with "…" only when the button itself is
    // narrower than the label (a layout squeezed it), since a fraction of a pixel more than the
    // room between the paddings reaches into them and is still painted whole.
    painter.drawText(rect().adjusted(0, kLabelPadY, 0, -kLabelPadY),
                     Qt::AlignCenter | Qt::TextSingleLine,
                     fitted_text(text(), label, width(), this));
}

GlyphButton* icon_button(const QString& id, const QString& glyph, QWidget* parent) {
    return new GlyphButton(id, glyph, parent);
}

SvgButton* svg_button_in(const QString& id, std::string_view icon_path, ThemeColour colour,
                         ThemeColour hover_colour, QWidget* parent) {
    return new SvgButton(id, icon_path, colour, hover_colour, parent);
}

TextButton* text_button(const QString& id, const QString& label, bool primary, QWidget* parent) {
    return new TextButton(id, label, primary, parent);
}

// The paths are string literals, so the returned view stays valid for the whole run. A value
// outside the three cases gets the list icon.
std::string_view view_icon(ListView view) {
    switch (view) {
        case ListView::Titles:
            return "icons/view-titles.svg";
        case ListView::List:
            return "icons/view-list.svg";
        case ListView::Magazine:
            return "icons/view-magazine.svg";
    }
    return "icons/view-list.svg";
}

// The icon is chosen once, from `view` at creation; to show another view later, pass view_icon()
// of it to set_icon_path(). No click is connected here, which is left to the caller.
SvgButton* view_button(ListView view, QWidget* parent) {
    auto* button = new SvgButton(QStringLiteral("list-view"), view_icon(view), &Theme::text_muted,
                                 &Theme::text, parent);
    set_tooltip(button, QStringLiteral("View"));
    return button;
}

}  // namespace vantrel
