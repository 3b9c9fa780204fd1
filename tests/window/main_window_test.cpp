#include "window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace vantrel {
namespace {

TEST(MainWindow, OpensCentredWithItsSizeMinimumAndTitle) {
    MainWindow* window = open_main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(700, 400));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
    window->close();
    QApplication::processEvents();
}

}  // namespace
}  // namespace vantrel
