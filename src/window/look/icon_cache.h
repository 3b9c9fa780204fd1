// Embedded icons painted as single-colour masks: the SVG is rendered at the size asked for and
// every painted pixel takes the given colour, keeping the drawing's coverage as alpha.
//
// Rendered pixmaps are cached by (path, size, colour, device pixel ratio), so a view may ask for
// its icons on every paint. Main thread only.
#pragma once

#include <string_view>

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QPainter;

namespace vantrel::icons {

// The icon at `path` (an `Assets` path such as "icons/spinner.svg") in `colour`, `size` logical
// pixels at `device_pixel_ratio`. A null pixmap when no icon has that path or the size is empty.
QPixmap pixmap(std::string_view path, QSize size, const QColor& colour, qreal device_pixel_ratio);

// Paints the icon into `rect`, sharp at the pixel ratio of the painter's device.
void paint(QPainter& painter, const QRectF& rect, std::string_view path, const QColor& colour);

// How many rendered pixmaps the cache holds now (bounded; for tests).
int cached_count();

}  // namespace vantrel::icons
