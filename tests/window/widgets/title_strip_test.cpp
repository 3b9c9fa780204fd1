#include "window/widgets/title_strip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

namespace vantrel {
namespace {

class TitleStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        strip = new TitleStrip(&window);
        strip->setFixedHeight(40);
        layout->addWidget(strip);
        layout->addStretch();
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Sends one click at the given time, as the platform does: the second press of a double
    // click arrives as a double-click event.
    void click(std::uint64_t at_ms, bool as_double = false,
               Qt::MouseButton button = Qt::LeftButton) {
        const QPointF local(50, 20);
        const QPointF global = strip->mapToGlobal(local);
        QMouseEvent press(as_double ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local,
                          global, button, button, Qt::NoModifier);
        press.setTimestamp(at_ms);
        QApplication::sendEvent(strip, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                            Qt::NoModifier);
        release.setTimestamp(at_ms + 20);
        QApplication::sendEvent(strip, &release);
    }

    QWidget window;
    TitleStrip* strip = nullptr;
};

TEST_F(TitleStripTest, ExactlyTwoClicksToggleMaximised) {
    click(1000);
    EXPECT_FALSE(window.isMaximized());
    click(1100, true);
    EXPECT_TRUE(window.isMaximized());
    click(1200);  // a third click: nothing
    EXPECT_TRUE(window.isMaximized());
    click(1300, true);  // a fourth, which Qt reports as a double click again: nothing
    EXPECT_TRUE(window.isMaximized());
    click(5000);
    click(5100, true);
    EXPECT_FALSE(window.isMaximized());
    click(9000, false, Qt::RightButton);
    click(9100, true, Qt::RightButton);
    EXPECT_FALSE(window.isMaximized());
    // Two single clicks far apart in time are no double click.
    click(20000);
    click(20000 + QApplication::doubleClickInterval() + 50);
    EXPECT_FALSE(window.isMaximized());
}

TEST_F(TitleStripTest, QTestDoubleClickToggles) {
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(window.isMaximized());
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(window.isMaximized());
}

}  // namespace
}  // namespace vantrel
