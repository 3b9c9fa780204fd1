#include "window/widgets/spinner.h"

#include <numbers>

#include <gtest/gtest.h>

#include <QTest>

namespace vantrel {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(SpinnerClock, EachIdTurnsOnceIn900MsFromItsOwnStart) {
    SpinnerClock clock;
    const SpinnerId row0{QStringLiteral("refreshing"), 0};
    const SpinnerId row1{QStringLiteral("refreshing"), 1};
    const SpinnerId banner{QStringLiteral("installing-update")};
    EXPECT_DOUBLE_EQ(clock.angle(row0, 1000), 0);
    EXPECT_DOUBLE_EQ(clock.angle(row0, 1225), kPi / 2);
    EXPECT_DOUBLE_EQ(clock.angle(row1, 1225), 0);
    EXPECT_DOUBLE_EQ(clock.angle(banner, 1450), 0);
    EXPECT_DOUBLE_EQ(clock.angle(row0, 1450), kPi);
    EXPECT_DOUBLE_EQ(clock.angle(row1, 1450), kPi / 2);
    EXPECT_DOUBLE_EQ(clock.angle(row0, 1900), 0);  // a full turn, and on again
    EXPECT_DOUBLE_EQ(clock.angle(row0, 2125), kPi / 2);
    // row1 was last drawn at 1450: by 2500 it is forgotten and starts again.
    EXPECT_DOUBLE_EQ(clock.angle(row1, 2500), 0);
    EXPECT_DOUBLE_EQ(clock.angle(row0, 2575), 3 * kPi / 2);
}

TEST(Spinner, TwoSpinnersOnScreenTurnOnTheirOwn) {
    QWidget window;
    window.resize(100, 40);
    Spinner* first = spinner({QStringLiteral("image-loading"), 1}, &Theme::text_muted, 18, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(first->size(), QSize(18, 18));
    EXPECT_EQ(first->objectName(), QStringLiteral("image-loading"));
    EXPECT_EQ(first->property("number").toInt(), 1);
    QTest::qWait(300);
    Spinner* second =
        spinner({QStringLiteral("image-loading"), 2}, &Theme::text_muted, 18, &window);
    second->move(40, 0);
    second->show();
    // Both keep repainting by themselves, each at its own phase (the second started some 300 ms
    // of a 900 ms turn later).
    QTest::qWait(100);
    first->repaint();
    second->repaint();
    double apart = first->drawn_angle() - second->drawn_angle();
    if (apart < 0)
        apart += 2 * kPi;
    EXPECT_GT(apart, 0.5);
    EXPECT_LT(apart, 2 * kPi - 0.5);
    const double before = second->drawn_angle();
    QTest::qWait(150);
    EXPECT_NE(second->drawn_angle(), before) << "the spinner did not repaint itself";
}

}  // namespace
}  // namespace vantrel
