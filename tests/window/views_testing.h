// Helpers for the tests of the main window's views: a Reader on a seeded database with its root
// view in a top-level widget of a given size, shown on the offscreen platform.
#pragma once

#include <memory>
#include <utility>

#include <QImage>
#include <QWidget>

#include "reader_testing.h"
#include "window/reader/reader.h"
#include "window/views/main_view.h"

namespace vantrel::testing {

// The window: the Reader, and the root view over it, deleted before the Reader.
struct ViewWindow {
    std::unique_ptr<QWidget> window;
    Reader* reader = nullptr;
    MainView* view = nullptr;

    ViewWindow() = default;

    // A moved-from window gives up its view, which only the window it moved to deletes.
    ViewWindow(ViewWindow&& other) noexcept
        : window(std::move(other.window)),
          reader(std::exchange(other.reader, nullptr)),
          view(std::exchange(other.view, nullptr)) {}

    ViewWindow& operator=(ViewWindow&&) = delete;
    ~ViewWindow();

    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

// Opens a Reader on VANTREL_DB (set by ReaderTest) and shows its root view `width` × `height`.
ViewWindow open_view(int width = 1200, int height = 760);

// The widget as painted now.
QImage grab(QWidget* widget);

// The colour at a point of a grabbed image, without alpha.
QColor pixel(const QImage& image, QPoint point);

}  // namespace vantrel::testing
