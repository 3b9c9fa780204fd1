/*
 * Checks that tooltips appear on request, one at a time, and are drawn in the theme's colours. The
 * first test sends tooltip and leave events straight to two widgets and follows the result through
 * shown_tooltip(), so no real pointer or hover delay is involved. The second paints a Tooltip into
 * an image and reads single pixels. It changes the current theme, which is shared state, and sets
 * the dark one before it ends.
 */
#include "window/widgets/tooltip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>

#include "window/look/theme.h"

namespace vantrel {
namespace {

void ask_for_tooltip(QWidget* element) {
    QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), element->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(element, &ask);
}

TEST(Tooltip, EachAskMakesANewViewThatGoesWithThePointer) {
    QWidget window;
    auto* refresh = new QWidget(&window);
    auto* sidebar = new QWidget(&window);
    refresh->setGeometry(0, 0, 20, 20);
    sidebar->setGeometry(40, 0, 20, 20);
    set_tooltip(refresh, QStringLiteral("Refresh All"));
    set_tooltip(sidebar, QStringLiteral("Hide Sidebar"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ask_for_tooltip(refresh);
    // A QPointer turns null when its object is deleted, so `first` can still be examined after the
    // second request has replaced that tooltip.
    QPointer<Tooltip> first = shown_tooltip();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("Refresh All"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_GT(first->y(), refresh->mapToGlobal(QPoint(2, 2)).y()) << "below the pointer";

    ask_for_tooltip(sidebar);
    ASSERT_NE(shown_tooltip(), nullptr);
    EXPECT_NE(shown_tooltip(), first.data());
    EXPECT_EQ(shown_tooltip()->text(), QStringLiteral("Hide Sidebar"));
    // Runs the event loop once, since the old view may be hidden or deleted only there; the check
    // accepts either.
    QTest::qWait(0);
    EXPECT_TRUE(first.isNull() || !first->isVisible()) << "one tooltip at a time";

    // Leaving another widget leaves this tooltip alone; leaving its own widget hides it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(refresh, &leave);
    EXPECT_NE(shown_tooltip(), nullptr);
    QApplication::sendEvent(sidebar, &leave);
    EXPECT_EQ(shown_tooltip(), nullptr);

    // An empty text takes the tooltip away, so the next request shows nothing.
    set_tooltip(refresh, QString());
    ask_for_tooltip(refresh);
    EXPECT_EQ(shown_tooltip(), nullptr);
}

TEST(Tooltip, DrawsItsBoxInThePalette) {
    theme::set_current(theme::light());
    Tooltip tooltip(QStringLiteral("View"));
    const QImage image = tooltip.grab().toImage();
    // The shadow surrounds the box, so the border's first column is kShadow pixels into the image.
    const int box_left = Tooltip::kShadow;
    const int middle = image.height() / 2;
    EXPECT_EQ(image.pixelColor(box_left, middle), theme::light().border);
    EXPECT_EQ(image.pixelColor(box_left + 2, middle), theme::light().surface);
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "outside the shadow stays clear";
    theme::set_current(theme::dark());
}

}  // namespace
}  // namespace vantrel
