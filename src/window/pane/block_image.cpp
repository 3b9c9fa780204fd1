/*
 * Shows one article image as a spinner, a failure text, the picture or nothing, depending on what
 * the reader holds for its URL. The state is copied in by sync, and measuring, painting and
 * clicking work from that copy, so sync has to run again after the reader's entry changes. It
 * repaints but does not resize: a result of true tells the caller that the height may differ and
 * the surrounding boxes may need a new layout.
 */
#include "window/pane/block_image.h"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "window/look/theme.h"
#include "window/pane/article_view.h"
#include "window/pane/block_box.h"
#include "window/reader/open_address.h"
#include "window/reader/reader.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/spinner.h"

namespace vantrel {

namespace {

constexpr int kLoadingHeight = 48;
constexpr int kSpinner = 18;
constexpr int kFailurePixels = 14;
constexpr int kPlayCircle = 56;
constexpr qreal kCorner = 4;

// Shared by heightForWidth and paintEvent, so the failure line is measured in the font it is
// painted in.
QFont failure_font(QFont font) {
    font.setPixelSize(kFailurePixels);
    font.setItalic(true);
    return font;
}

}  // namespace

ArticleImage::ArticleImage(Source source, const Reader* reader, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), reader_(reader) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Must exist before sync() below, which shows, hides and moves it.
    spinner_ =
        spinner({QStringLiteral("image-loading"), source_.id}, &Theme::text_muted, kSpinner, this);
    const std::string target = source_.target;
    on_click(this, [this, target] {
        // Tested at the click, not at construction, because sync changes clickable_ as the image
        // loads.
        if (clickable_)
            open_address(target, AddressUse::Web);
    });
    sync();
}

bool ArticleImage::sync() {
    // A URL without an entry counts as loading.
    const auto found = reader_->article_images.find(source_.url);
    Shown next = Shown::Loading;
    QImage image;
    float iw = 0;
    float ih = 0;
    if (found != reader_->article_images.end()) {
        const ImageState& state = found->second;
        switch (state.kind) {
            case ImageState::Kind::Loading:
                break;
            case ImageState::Kind::Failed:
                next = Shown::Failed;
                break;
            case ImageState::Kind::Loaded:
                image = state.image;
                iw = state.width;
                ih = state.height;
                // Asks with a maximum width of 1 just to learn whether the image gets a width at
                // all; if not, it takes no room.
                next = article_view::image_width(iw, ih, 1) ? Shown::Image : Shown::Nothing;
                break;
        }
    }
    // Copies of a QImage share their cache key and null images have key 0, so this compares
    // pictures without looking at pixels.
    if (next == shown_ && image.cacheKey() == image_.cacheKey())
        return false;
    shown_ = next;
    image_ = std::move(image);
    iw_ = iw;
    ih_ = ih;

    // Loading and failed images can be clicked too. An image that shows nothing gives up its name,
    // number and pointing hand.
    clickable_ = shown_ != Shown::Nothing;
    if (clickable_) {
        setObjectName(QStringLiteral("article-image"));
        setProperty("number", source_.id);
        setCursor(Qt::PointingHandCursor);
    } else {
        setObjectName(QString());
        setProperty("number", QVariant());
        unsetCursor();
    }
    spinner_->setVisible(shown_ == Shown::Loading);
    if (shown_ == Shown::Loading)
        spinner_->move((width() - kSpinner) / 2, (kLoadingHeight - kSpinner) / 2);
    update();
    return true;
}

QString ArticleImage::failure_text() const {
    return source_.alt.empty() ? QStringLiteral("Image unavailable")
                               : QStringLiteral("Image: ") + QString::fromStdString(source_.alt);
}

std::optional<float> ArticleImage::shown_width(int width) const {
    return article_view::image_width(
        iw_, ih_, article_view::image_max_width(static_cast<float>(width), source_.width_attr));
}

int ArticleImage::image_width() const {
    // Zero for states without a picture, and also when no width comes back.
    if (shown_ != Shown::Image)
        return 0;
    return static_cast<int>(std::lround(shown_width(width()).value_or(0)));
}

int ArticleImage::heightForWidth(int width) const {
    switch (shown_) {
        case Shown::Loading:
            return kLoadingHeight;
        case Shown::Failed:
            return QFontMetrics(failure_font(font())).height();
        case Shown::Nothing:
            return 0;
        case Shown::Image:
            break;
    }
    const double w = shown_width(width).value_or(0);
    // The stated size gives the proportions; an image that states none has its decoded ones.
    const double ratio = iw_ > 0 && ih_ > 0
                             ? static_cast<double>(ih_) / iw_
                             : static_cast<double>(image_.height()) / std::max(1, image_.width());
    // A stated size of 800 by 600 shown 400 wide gives 400 * 0.75 = 300.
    return static_cast<int>(std::lround(w * ratio));
}

QSize ArticleImage::sizeHint() const {
    return {width(), heightForWidth(width())};
}

// Moves the spinner even while it is hidden, so it is centred if loading shows again.
void ArticleImage::resizeEvent(QResizeEvent*) {
    spinner_->move((width() - kSpinner) / 2, (kLoadingHeight - kSpinner) / 2);
}

void ArticleImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (shown_ == Shown::Failed) {
        painter.setPen(theme::current().text_muted);
        const QFont italic = failure_font(font());
        painter.setFont(italic);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fitted_text(failure_text(), italic, width(), this));
        return;
    }
    // Nothing is painted while loading, since the spinner is a child widget that paints itself.
    if (shown_ != Shown::Image)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The box starts at the left edge and may be narrower than the widget. Its height is the
    // widget's, so the proportions hold when the widget was given its heightForWidth.
    const QRectF box(0, 0, image_width(), height());
    paint_media(painter, box, kCorner, image_, source_.video, kPlayCircle, 22, font());
}

}  // namespace vantrel
