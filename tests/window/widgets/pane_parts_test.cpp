// The panes' text labels ask for room enough to paint their whole text.
#include "window/widgets/pane_parts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "window/look/theme.h"

namespace vantrel {
namespace {

// The label painted at `width` px, on a transparent image as wide as `canvas`.
QImage painted(TextLabel& label, int width, int canvas) {
    label.resize(width, label.sizeHint().height());
    QImage image(canvas, label.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The rightmost column with any ink, or -1.
int last_inked_column(const QImage& image) {
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return x;
        }
    }
    return -1;
}

TEST(TextLabel, PaintsItsWholeTextInTheWidthItAsksFor) {
    struct Case {
        const char* text;
        int pixels;
        int weight;
    };

    // Each of these lost its last column of ink when the width was rounded to whole pixels; the
    // "f" of "Lf" reaches past the text's advance.
    for (const Case& c :
         {Case{"1 unread", 12, QFont::Normal}, Case{"Today", 14, QFont::DemiBold},
          Case{"Short", 16, QFont::DemiBold}, Case{"The Quiet Compiler", 12, QFont::Normal},
          Case{"Why our build got faster", 17, QFont::Normal}, Case{"Lf", 13, QFont::DemiBold}}) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.pixels);
        TextLabel label(QString::fromUtf8(c.text), &Theme::text, c.pixels, nullptr);
        label.set_weight(c.weight);
        const int asked = label.sizeHint().width();
        // Painted with room to spare, the text's ink ends inside the width the label asked for.
        const QImage wide = painted(label, asked + 40, asked + 40);
        EXPECT_LT(last_inked_column(wide), asked);
        // And painted at that width it is the same picture: nothing is cut off.
        const QImage fitted = painted(label, asked, asked + 40);
        EXPECT_EQ(fitted, wide);
    }
}

}  // namespace
}  // namespace vantrel
