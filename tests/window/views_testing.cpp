/*
 * Builds the shown window the view tests work on, in a fixed order: Reader, end of its refresh,
 * root view, then layout, exposure and activation, so that tests start with settled rows and
 * working focus.
 */
#include "views_testing.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace vantrel::testing {

ViewWindow::~ViewWindow() {
    // Runs before the members are destroyed. The window then deletes its remaining children, the
    // Reader among them; a deleted view has already left that list.
    delete view;
}

ViewWindow open_view(int width, int height) {
    ViewWindow opened;
    opened.window = std::make_unique<QWidget>();
    opened.reader = new Reader(opened.window.get());
    // Opening refreshes every subscription: the views are looked at once that has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.reader->queued.empty(); }, 10'000));
    opened.view = new MainView(opened.reader, opened.window.get());
    auto* layout = new QVBoxLayout(opened.window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(opened.view);
    opened.window->resize(width, height);
    opened.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.window.get()));
    opened.window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(opened.window.get()));
    QApplication::processEvents();
    return opened;
}

QImage grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QColor pixel(const QImage& image, QPoint point) {
    return QColor(image.pixel(point)).toRgb();
}

}  // namespace vantrel::testing
