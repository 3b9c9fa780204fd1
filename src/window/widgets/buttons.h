// The small buttons of the main window and the hover looks the views share.
//
// Buttons paint themselves from the palette in force (theme::current()) at every paint, so a
// palette change shows at the next repaint. Their sizes are fixed pixels: they do not follow the
// preferred text sizes. None takes the keyboard focus (a click on a button leaves the focus, and
// so the key context, where it was), and a button keeps its mouse clicks: nothing under it sees
// them. Each has a widget name (objectName, e.g. "refresh"), so tests and callers find it by name.
//
//   auto* refresh = icon_button(QStringLiteral("refresh"), QStringLiteral("↻"), header);
//   QObject::connect(refresh, &QAbstractButton::clicked, reader, [reader] { ... });
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QString>

#include "window/look/theme.h"

namespace vantrel {

// A colour handed to a view: a palette role, read when painting, or a fixed colour.
class ThemeColour {
public:
    ThemeColour(QColor Theme::*role) : role_(role) {}  // NOLINT: implicit by design

    ThemeColour(QColor fixed) : fixed_(fixed) {}  // NOLINT: implicit by design

    // The colour now: the role in the current palette, or the fixed colour.
    QColor resolve() const { return role_ ? theme::current().*role_ : fixed_; }

private:
    QColor Theme::*role_ = nullptr;
    QColor fixed_;
};

// What the shared hover (and focus) looks add to the normal look of what is hovered.
struct HoverLook {
    QColor background;  // invalid: unchanged
    QColor text;        // invalid: unchanged
    bool underline = false;
};

enum class HoverStyle {
    Plain,          // plain text buttons, svg buttons, list rows, small buttons in the panes
    IconButton,     // glyph buttons: background and text
    PrimaryButton,  // the primary text button
    MenuRow,        // context menu rows: accent background, white text
    ResizeHandle,   // the panes' resize handles
    Chevron,        // the folder chevron of a sidebar row
    Link,           // link-like texts: a 1 px underline in the text's own colour
};

// The look of a hover style in the current palette.
HoverLook hover_look(HoverStyle style);

// The border colour of a focused text field.
QColor focus_border();

// The base of the buttons below: hover tracking, pointer cursor, no focus, and the position of
// the last click.
class Button : public QAbstractButton {
    Q_OBJECT

public:
    explicit Button(QWidget* parent = nullptr);

    // True while the pointer is over the button (anywhere in its box).
    bool hovered() const { return hovered_; }

Q_SIGNALS:
    // Emitted with `clicked`, with the pointer's global position at the release.
    void clicked_at(QPoint global_position);

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
    QPoint release_position_;
};

// A 20 × 20 button showing a text glyph ("↻", "+", "×") at 14 px in text_muted; hovered, on a
// hover background with 6 px corners, in text.
class GlyphButton : public Button {
    Q_OBJECT

public:
    GlyphButton(const QString& id, const QString& glyph, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 20 × 20 button showing an embedded icon (e.g. "icons/close.svg") at 14 × 14 in a colour, and
// in the hover colour while the pointer is anywhere over the box; hovered, on a hover background
// with 6 px corners.
class SvgButton : public Button {
    Q_OBJECT

public:
    SvgButton(const QString& id, std::string_view icon_path, ThemeColour colour,
              ThemeColour hover_colour, QWidget* parent = nullptr);

    // Shows another icon (the view button follows the list view this way).
    void set_icon_path(std::string_view icon_path);

    const std::string& icon_path() const { return icon_path_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string icon_path_;
    ThemeColour colour_;
    ThemeColour hover_colour_;
};

// A labelled button: 12 px label, padding 4 px above and below and 10 px beside, 6 px corners.
// Primary: accent background (accent_hover when hovered), white label. Plain: surface background
// (hover when hovered), text label.
class TextButton : public Button {
    Q_OBJECT

public:
    TextButton(const QString& id, const QString& label, bool primary, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool primary_;
};

GlyphButton* icon_button(const QString& id, const QString& glyph, QWidget* parent);
SvgButton* svg_button_in(const QString& id, std::string_view icon_path, ThemeColour colour,
                         ThemeColour hover_colour, QWidget* parent);
TextButton* text_button(const QString& id, const QString& label, bool primary, QWidget* parent);

enum class ListView : std::uint8_t;  // window/reader/reader_types.h

// The icon of a list view: "icons/view-titles.svg", "icons/view-list.svg" or
// "icons/view-magazine.svg".
std::string_view view_icon(ListView view);

// The button that opens the item list's View menu: named "list-view", the icon of the current list
// view (when the view changes: set_icon_path(view_icon(view))), text_muted turning text on hover,
// tooltip "View". The caller opens the menu from `clicked_at`, which gives the click's position.
SvgButton* view_button(ListView view, QWidget* parent);

}  // namespace vantrel
