// Small pieces the main window's panes are built of: the resize handle of a pane, a painted text
// label (and one that reads as a link), and a box with a background and borders, all in the
// palette in force at each paint; and the font family of the list font preference.
//
// The resize handle: the 4 px wide handle on the right edge of the sidebar and of the item list, by
// which the pane's width is dragged. It shows the column-resize pointer and, while hovered or
// dragged, the accent colour. Once a left press has moved past the platform's drag distance, every
// movement until the release is reported with the pointer's global position; a double click
// (exactly two clicks of the left button) asks for the pane's default width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "window/widgets/buttons.h"
#include "window/widgets/title_strip.h"

namespace vantrel {

class ResizeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 4;

    ResizeHandle(const QString& id, QWidget* parent);

    bool hovered() const { return hovered_; }

    bool dragging() const { return dragging_; }

Q_SIGNALS:
    // The pointer moved during a drag.
    void dragged(QPoint global_position);
    // A double click.
    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void pressed(QMouseEvent* event, bool reported_double);

    ClickCounter clicks_;
    QPoint press_position_;
    bool pressing_ = false;
    bool dragging_ = false;
    bool hovered_ = false;
};

// The width `text` takes in `font` on `device`: its advance, or further when the ink of its last
// letter reaches past it (an "f").
qreal text_width(const QString& text, const QFont& font, const QPaintDevice* device);

// `text` as one line that `width` px hold whole: the text itself when it fits, else cut with a
// trailing "…" (nothing when even that does not fit). No letter is ever cut in half.
QString fitted_text(const QString& text, const QFont& font, qreal width,
                    const QPaintDevice* device);

// One line of text painted in a palette colour: a pixel size, a weight, left-aligned and
// vertically centred. Given less width than its text takes, it shows the text cut with a
// trailing "…". An eliding label asks for no width of its own (it takes what the layout leaves);
// any other asks for its whole text and is cut only when a layout gives it less all the same.
class TextLabel : public QWidget {
    Q_OBJECT

public:
    TextLabel(const QString& text, ThemeColour colour, int pixels, QWidget* parent);

    const QString& text() const { return text_; }

    ThemeColour colour() const { return colour_; }

    void set_text(const QString& text);
    void set_colour(ThemeColour colour);
    void set_pixels(int pixels);
    void set_weight(int weight);
    void set_elide(bool elide);
    void set_alignment(Qt::Alignment alignment);

    // The text as painted: whole when it fits the label's width, else cut with "…".
    QString shown_text() const;

    QFont text_font() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    ThemeColour colour_;
    int pixels_;
    int weight_ = QFont::Normal;
    bool elide_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A TextLabel that reads as a link: the pointer cursor, underlined while hovered, and `clicked`
// for a left press and release over it.
class LinkLabel : public TextLabel {
    Q_OBJECT

public:
    LinkLabel(const QString& text, ThemeColour colour, int pixels, QWidget* parent);

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void set_underline(bool underline);

    bool pressed_ = false;
};

// A box filled with a palette colour (none: transparent), with 1 px borders in `Theme.border` on
// the sides asked for.
class PaneBox : public QWidget {
    Q_OBJECT

public:
    enum Border : std::uint8_t { None = 0, Top = 1, Right = 2, Bottom = 4 };

    PaneBox(std::optional<ThemeColour> background, std::uint8_t borders, QWidget* parent);

    void set_background(std::optional<ThemeColour> background);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ThemeColour> background_;
    std::uint8_t borders_;
};

// The font of a family name of the preferences at the default size, as family_font() gives it
// (window/look/fonts.h).
QFont preference_font(const std::string& family);

// Draws `image` into `box` with rounded corners and, for a video, the centred play mark: a dark
// circle `circle` px wide with a white "▶" of `glyph_px` in `font`'s family.
void paint_media(QPainter& painter, const QRectF& box, qreal corner, const QImage& image,
                 bool video, qreal circle, int glyph_px, QFont font);

// A point of `widget` in the coordinates of the window's root view (widget "root"), where the
// context menu is placed; in the window's coordinates when the widget is not inside a root view.
QPointF point_in_root(const QWidget* widget, QPoint point);

// scaled(base) of the list text size in force: the sidebar's and the item list's sizes.
int list_px(float base);

}  // namespace vantrel
