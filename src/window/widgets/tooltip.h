// Tooltips drawn in the palette: a small box with one text, shown near the pointer when the
// pointer rests on a widget that has one.
//
//   set_tooltip(button, QStringLiteral("View"));
//
// Each time Qt asks a widget for its tooltip (the pointer rested on it), a new `Tooltip` with
// the widget's text replaces the one on screen; it goes when the pointer leaves the widget,
// presses a button, or the widget hides. Views that paint many rows in one widget (the lists)
// call show_tooltip / hide_tooltip themselves from their own QEvent::ToolTip.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

namespace vantrel {

// The tooltip view: padding 4 px above and below and 8 px beside, 6 px corners, surface
// background, a 1 px border, a soft shadow of 6 px around the box, the text at 12 px in the
// text colour.
class Tooltip : public QWidget {
    Q_OBJECT

public:
    explicit Tooltip(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }

    QSize sizeHint() const override;

    // The room the shadow takes on each side of the box.
    static constexpr int kShadow = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// Gives `element` a tooltip with this text (an empty text removes it).
void set_tooltip(QWidget* element, const QString& text);

// The text set_tooltip gave `element` (empty: none).
QString tooltip_text(const QWidget* element);

// Shows a new tooltip with the text for `owner`, near the global position; it replaces any
// tooltip on screen and goes when `owner` is destroyed (or with hide_tooltip).
void show_tooltip(const QString& text, QPoint global_position, QWidget* owner);

// Hides the tooltip on screen, if any.
void hide_tooltip();

// The tooltip on screen, or nullptr.
Tooltip* shown_tooltip();

}  // namespace vantrel
