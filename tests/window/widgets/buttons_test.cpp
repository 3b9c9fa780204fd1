/*
 * Checks the small clickable widgets by their painted pixels, sizes, signals and tooltip, and the
 * hover styles as plain values. The ButtonsTest cases place buttons in one shown window under the
 * light theme and move the pointer on and off them, grabbing a fresh picture after each step. The
 * theme is shared by the whole process, so each test that sets it to light puts the dark one back
 * at the end.
 */
#include "window/widgets/buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "window/reader/reader_types.h"
#include "window/widgets/tooltip.h"

namespace vantrel {
namespace {

// Records the mouse presses that reach it.
class PressProbe : public QWidget {
public:
    // A mouse press that a child widget ignores is passed on to its parent, so this stays 0 as
    // long as the button keeps its clicks.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class ButtonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        theme::set_current(theme::light());
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        unhover();  // the pointer may start over the top-left corner, where buttons go
    }

    void TearDown() override { theme::set_current(theme::dark()); }

    // Moves the pointer onto (or off) a widget, as the platform would.
    void hover(QWidget* widget, QPoint at) { QTest::mouseMove(widget, at); }

    // The last pixel of the 200 × 100 window, clear of the buttons the tests place.
    void unhover() { QTest::mouseMove(&window, QPoint(199, 99)); }

    // grab() paints the widget anew, so the colour reflects its hover state and the palette at the
    // time of the call.
    static QColor pixel(QWidget* widget, QPoint at) {
        return widget->grab().toImage().pixelColor(at);
    }

    PressProbe window;
};

TEST_F(ButtonsTest, GlyphButtonLooksAndHover) {
    const Theme& t = theme::light();
    // The full block glyph covers the middle of the button, so the pixel at (10, 10) gives the
    // text colour and the one at (1, 10) the box behind it.
    GlyphButton* button = icon_button(QStringLiteral("refresh"), QStringLiteral("█"), &window);
    button->move(10, 10);
    button->show();
    EXPECT_EQ(button->objectName(), QStringLiteral("refresh"));
    EXPECT_EQ(button->size(), QSize(20, 20));
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(pixel(button, {10, 10}), t.text_muted);
    EXPECT_NE(pixel(button, {1, 10}), t.hover);

    hover(button, {18, 18});
    ASSERT_TRUE(button->hovered());
    EXPECT_EQ(pixel(button, {1, 10}), t.hover);
    EXPECT_EQ(pixel(button, {10, 10}), t.text);
    unhover();
    EXPECT_FALSE(button->hovered());
    EXPECT_EQ(pixel(button, {10, 10}), t.text_muted);
}

TEST_F(ButtonsTest, SvgButtonTurnsItsIconWhereverThePointerIsOverTheBox) {
    const Theme& t = theme::light();
    // The hover colour is an arbitrary fixed one, so a match shows that the colour passed in was
    // used and not a palette role.
    SvgButton* button = svg_button_in(QStringLiteral("close-reader"), "icons/unread-only.svg",
                                      &Theme::text_muted, QColor(0x12, 0x34, 0x56), &window);
    button->show();
    EXPECT_EQ(button->size(), QSize(20, 20));
    EXPECT_EQ(pixel(button, {10, 10}), t.text_muted);
    hover(button, {1, 1});  // a corner, far from the icon
    EXPECT_EQ(pixel(button, {10, 10}), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(pixel(button, {1, 10}), t.hover);

    // Palette roles are read when painting: a new palette shows at the next paint.
    unhover();
    theme::set_current(theme::dark());
    // Compared with theme::dark() by name, because t still refers to the light palette.
    EXPECT_EQ(pixel(button, {10, 10}), theme::dark().text_muted);
}

TEST_F(ButtonsTest, TextButtonColoursPrimaryAndPlain) {
    const Theme& t = theme::light();
    TextButton* primary = text_button(QStringLiteral("install-update"),
                                      QStringLiteral("Install and Relaunch"), true, &window);
    TextButton* plain =
        text_button(QStringLiteral("later"), QStringLiteral("Later"), false, &window);
    plain->move(0, 50);
    primary->adjustSize();
    plain->adjustSize();
    primary->show();
    plain->show();
    // Measures with the button's own font at 12 px, so the expected size, text width + 20 by line
    // height + 8, follows whichever font the platform supplies.
    const QFontMetrics metrics = [&] {
        QFont font = primary->font();
        font.setPixelSize(12);
        return QFontMetrics(font);
    }();
    EXPECT_EQ(primary->size(),
              QSize(metrics.horizontalAdvance(QStringLiteral("Install and Relaunch")) + 20,
                    metrics.height() + 8));
    // Three pixels in from the left lies before the label's first letter, so this point shows the
    // background alone. Both buttons have the same height, so it serves for either.
    const QPoint padding(3, primary->height() / 2);
    EXPECT_EQ(pixel(primary, padding), t.accent);
    EXPECT_EQ(pixel(plain, padding), t.surface);
    hover(primary, padding);
    EXPECT_EQ(pixel(primary, padding), t.accent_hover);
    hover(plain, padding);
    EXPECT_EQ(pixel(plain, padding), t.hover);
    // Moving the pointer to the plain button must also have ended the hover on the primary one.
    EXPECT_EQ(pixel(primary, padding), t.accent);
}

TEST_F(ButtonsTest, ClicksStayWithTheButtonAndTheFocusStaysWhereItWas) {
    auto* field = new QLineEdit(&window);
    field->move(60, 0);
    field->show();
    // A field gets the keyboard focus only in an active window; without this wait focusWidget()
    // could be null and the last check would prove nothing.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    SvgButton* button = view_button(ListView::List, &window);
    button->show();
    QSignalSpy clicked(button, &Button::clicked_at);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 6));
    ASSERT_EQ(clicked.size(), 1);
    // The signal carries the click's position in screen coordinates, so the local point (5, 6) is
    // mapped before comparing.
    EXPECT_EQ(clicked[0][0].toPoint(), button->mapToGlobal(QPoint(5, 6)));
    EXPECT_EQ(window.presses, 0);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(ButtonsTest, ViewButtonShowsTheViewItIsGiven) {
    SvgButton* button = view_button(ListView::Titles, &window);
    // The object name belongs to the control and not to the view shown: it is list-view for Titles
    // too.
    EXPECT_EQ(button->objectName(), QStringLiteral("list-view"));
    EXPECT_EQ(button->icon_path(), "icons/view-titles.svg");
    const QImage titles = button->grab().toImage();
    button->set_icon_path(view_icon(ListView::Magazine));
    EXPECT_EQ(button->icon_path(), "icons/view-magazine.svg");
    EXPECT_NE(button->grab().toImage(), titles);
    EXPECT_EQ(view_icon(ListView::List), "icons/view-list.svg");

    // Sending the help event directly asks for the tooltip at once, with no need to rest the
    // pointer and wait.
    QHelpEvent ask(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &ask);
    ASSERT_NE(shown_tooltip(), nullptr);
    EXPECT_EQ(shown_tooltip()->text(), QStringLiteral("View"));
    hide_tooltip();
}

TEST(HoverLooks, FollowThePalette) {
    theme::set_current(theme::light());
    const Theme& t = theme::light();
    const QColor white(0xFF, 0xFF, 0xFF);

    struct Case {
        HoverStyle style;
        QColor background;
        QColor text;
        bool underline;
    };

    // An empty QColor is an invalid one and means that the style leaves that colour alone; Link
    // changes neither and only underlines.
    const Case cases[] = {
        {HoverStyle::Plain, t.hover, {}, false},
        {HoverStyle::IconButton, t.hover, t.text, false},
        {HoverStyle::PrimaryButton, t.accent_hover, {}, false},
        {HoverStyle::MenuRow, t.accent, white, false},
        {HoverStyle::ResizeHandle, t.accent, {}, false},
        {HoverStyle::Chevron, t.avatar_background, {}, false},
        {HoverStyle::Link, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const HoverLook look = hover_look(c.style);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.underline, c.underline);
    }
    EXPECT_EQ(focus_border(), t.accent);
    theme::set_current(theme::dark());
}

}  // namespace
}  // namespace vantrel
