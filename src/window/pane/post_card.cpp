/*
 * Draws a social post as one card and keeps its pictures in step with the article's image cache.
 * PostCard owns the post and adds a header, the text paragraphs, the media and a row of counters,
 * in that order; PostHeader paints from the card's post by reference. Pictures arrive separately:
 * set_images() looks up the two addresses, passes on an image whose key differs and reports the
 * change, so that the caller can lay the article out again. Clicks and text links both end in
 * open_post(). The functions in post_card turn counts, names and services into what the widgets
 * paint.
 */
#include "window/pane/post_card.h"

#include <cmath>

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "vantrel/base/utf8.h"
#include "window/look/icon_cache.h"
#include "window/look/theme.h"
#include "window/pane/article_text.h"
#include "window/reader/open_address.h"
#include "window/widgets/pane_parts.h"

namespace vantrel {

namespace post_card {

namespace {

// Written as RRGGBB without alpha; QColor's QRgb constructor ignores alpha and makes the colour
// opaque. Adding or reordering entries gives existing names other colours, because the hash is
// taken modulo the table's length.
constexpr QRgb kTileColours[] = {0x5B6EE1, 0xD9534F, 0x3FA66B, 0xC9822B, 0x8E5BD6, 0x2B8FB3};

}  // namespace

// Divides by the unit of the count's range, then cuts to whole tenths: 1,234 gives x = 1.234,
// tenths = 12 and "1.2K"; 3,000,000 gives tenths = 30 and "3M"; 999,999 gives x = 999.999, tenths
// = 9990 and "999K", not "1000K", because nothing is rounded up.
std::string count_text(std::uint64_t count) {
    if (count <= 999)
        return std::to_string(count);
    const double n = static_cast<double>(count);
    double x = 0;
    const char* suffix = "";
    if (n < 1'000'000) {
        x = n / 1'000;
        suffix = "K";
    } else if (n < 1'000'000'000) {
        x = n / 1'000'000;
        suffix = "M";
    } else {
        x = n / 1'000'000'000;
        suffix = "B";
    }
    // Tenths, rounded down: one decimal below 10, none from 10 on. Written by hand, since the
    // C library's "%.1f" follows the locale's decimal separator.
    const auto tenths =
        static_cast<std::uint64_t>(x < 10 ? std::floor(x * 10) : std::floor(x) * 10);
    std::string text = std::to_string(tenths / 10);
    // A zero tenth is left out. From 10 on tenths is a multiple of 10, so those counts never get a
    // decimal.
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text + suffix;
}

QColor tile_colour(std::string_view name) {
    std::uint64_t h = 0;
    // The cast keeps bytes above 127 positive; without it a non-ASCII name would hash differently
    // where char is signed. An empty name leaves h at 0 and takes the first colour; "A" gives 65 %
    // 6 = 5, the last one.
    for (const char byte : name)
        h = h * 31 + static_cast<unsigned char>(byte);
    return QColor(kTileColours[h % std::size(kTileColours)]);
}

// Goes through UTF-16, which ICU's string mapping works on: decode one code point, append it as
// one or two units, map it, and write the result back as UTF-8. Where a step fails, the
// character's own bytes are returned unchanged.
std::string tile_letter(std::string_view name) {
    if (name.empty())
        return "?";
    std::size_t pos = 0;
    const char32_t first = utf8::next(name, pos);
    UChar source[2];
    int32_t length = 0;
    UBool error = false;
    U16_APPEND(source, length, 2, static_cast<UChar32>(first), error);
    if (error)
        return std::string(name.substr(0, pos));
    // The root locale's full mapping: one character may become several.
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    // u_strToUpper returns the length it needs even when that exceeds the buffer, so written is
    // checked against 8 before the loop below reads that many units.
    const int32_t written = u_strToUpper(upper, 8, source, length, "", &status);
    if (U_FAILURE(status) || written > 8)
        return std::string(name.substr(0, pos));
    std::string out;
    // U16_NEXT joins a surrogate pair into one code point and moves i past it, so the loop has no
    // step of its own.
    for (int32_t i = 0; i < written;) {
        UChar32 c = 0;
        U16_NEXT(upper, i, written, c);
        utf8::append(out, static_cast<char32_t>(c));
    }
    return out;
}

QColor link_colour(text::PostSource source) {
    return source == text::PostSource::Bluesky ? QColor(0x1185FE) : QColor(0x1D9BF0);
}

}  // namespace post_card

namespace {

constexpr int kPadding = 20;
constexpr int kAvatar = 44;
constexpr int kHeaderGap = 12;
constexpr int kBadgeIcon = 15;
// The icon plus 1 px on each side, which leaves room for the ring around it.
constexpr int kBadge = kBadgeIcon + 2;
constexpr int kNamePixels = 16;
constexpr int kNameLine = 22;
constexpr int kMetaPixels = 15;
constexpr int kMetaLine = 20;
constexpr int kStatIcon = 17;
constexpr int kStatGap = 6;
constexpr int kPlayCircle = 52;
// The card's padding and border on both sides.
constexpr int kMediaInset = 2 * kPadding + 2;

QFont sized(QFont font, int pixels, int weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

void open_post(const std::string& url) {
    open_address(url, AddressUse::Web);
}

// The loaded image of an address in the cache, if any.
const ImageState* loaded(const std::unordered_map<std::string, ImageState>& images,
                         const std::optional<std::string>& address) {
    // Null covers a missing address, an address not in the cache and an entry of any kind but
    // Loaded. The result points into the map, so it must be used before the map changes.
    if (!address)
        return nullptr;
    const auto found = images.find(*address);
    if (found == images.end() || found->second.kind != ImageState::Kind::Loaded)
        return nullptr;
    return &found->second;
}

}  // namespace

// The header row: avatar or tile, name and meta line, service badge.
class PostHeader : public QWidget {
public:
    PostHeader(const text::Post& post, const QFont& family, QWidget* parent)
        : QWidget(parent), post_(post), family_(family) {
        setObjectName(QStringLiteral("post-header"));
        if (post.handle || post.date) {
            // Both parts give "@ann · Monday", the handle alone "@ann", the date alone "Monday".
            // With neither, meta_ stays unset and no second line is painted.
            std::string meta = post.handle ? "@" + *post.handle : std::string();
            if (post.date)
                meta += (meta.empty() ? "" : " · ") + *post.date;
            meta_ = QString::fromStdString(meta);
        }
        // At these sizes 22 + 20 = 42 stays below the avatar's 44, so the row is 44 px high with
        // or without a meta line.
        setFixedHeight(std::max(kAvatar, kNameLine + (meta_ ? kMetaLine : 0)));
    }

    void set_avatar(QImage avatar) {
        avatar_ = std::move(avatar);
        update();
    }

    const QImage& avatar() const { return avatar_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& palette = theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF avatar_box(0, 0, kAvatar, kAvatar);
        QPainterPath circle;
        circle.addEllipse(avatar_box);
        if (!avatar_.isNull()) {
            // The clip has to be undone after the picture, or the name, the meta line and the
            // badge would be cut to the circle too.
            painter.save();
            painter.setClipPath(circle);
            // The picture covers the whole circle and is centred on it: 100 × 50 scales to 88 × 44
            // and starts at x = -22, so 22 px fall away on each side.
            const QSize cover =
                avatar_.size().scaled(kAvatar, kAvatar, Qt::KeepAspectRatioByExpanding);
            painter.drawImage(
                QRectF((kAvatar - cover.width()) / 2.0, (kAvatar - cover.height()) / 2.0,
                       cover.width(), cover.height()),
                avatar_);
            painter.restore();
        } else {
            painter.fillPath(circle, post_card::tile_colour(post_.name));
            painter.setPen(QColor(0xFFFFFF));
            painter.setFont(sized(family_, 18, QFont::DemiBold));
            painter.drawText(avatar_box, Qt::AlignCenter,
                             QString::fromStdString(post_card::tile_letter(post_.name)));
        }

        const int names_left = kAvatar + kHeaderGap;
        // At a width of 300 the text gets 300 - 56 - 12 - 17 = 215 px. A very narrow header gives
        // 0 instead of a negative width.
        const int names_width = std::max(0, width() - names_left - kHeaderGap - kBadge);
        // The name and the meta line end with "…" where they do not fit beside the badge.
        const QFont name_font = sized(family_, kNamePixels, QFont::DemiBold);
        painter.setPen(palette.card_title);
        painter.setFont(name_font);
        painter.drawText(
            QRectF(names_left, 0, names_width, kNameLine),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fitted_text(QString::fromStdString(post_.name), name_font, names_width, this));
        if (meta_) {
            const QFont meta_font = sized(family_, kMetaPixels);
            painter.setPen(palette.card_muted);
            painter.setFont(meta_font);
            painter.drawText(QRectF(names_left, kNameLine, names_width, kMetaLine),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             fitted_text(*meta_, meta_font, names_width, this));
        }

        // The half pixel centres the 1 px pen on whole pixels, so the ring takes the outermost
        // pixels of the 17 px badge and the 15 px icon sits inside it.
        const QRectF badge(width() - kBadge + 0.5, 0.5, kBadge - 1, kBadge - 1);
        painter.setPen(QPen(palette.card_border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(badge);
        const bool bluesky = post_.source == text::PostSource::Bluesky;
        icons::paint(painter, QRectF(width() - kBadge + 1, 1, kBadgeIcon, kBadgeIcon),
                     bluesky ? "icons/bluesky.svg" : "icons/x.svg",
                     bluesky ? QColor(0x1185FE) : palette.card_title);
    }

private:
    const text::Post& post_;
    QFont family_;
    std::optional<QString> meta_;
    QImage avatar_;
};

// The media image, as wide as the card's inside or its own pixel width when narrower.
class PostMedia : public QWidget {
public:
    PostMedia(bool video, QWidget* parent) : QWidget(parent), video_(video) {
        setObjectName(QStringLiteral("post-media"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Hidden explicitly, because Qt shows a card's other children along with it; set_image()
        // makes this one visible once there is a picture.
        hide();
    }

    // Shows the image (iw × ih as downloaded), or hides without one.
    void set_image(const ImageState* image) {
        // A new height is not announced here: PostCard::set_images() returns true and its caller
        // does the layout. iw_ and ih_ keep their last values when the image goes, which is why
        // heightForWidth() and paintEvent() test image_ first.
        if (image) {
            image_ = image->image;
            iw_ = image->width;
            ih_ = image->height;
        } else {
            image_ = {};
        }
        setVisible(!image_.isNull());
        update();
    }

    const QImage& image() const { return image_; }

    // The width the image is drawn at within `width`: the card's inner width is what the card
    // gives, its own width when narrower.
    int image_width(int width) const {
        float shown = static_cast<float>(width);
        if (iw_ > 0)
            shown = std::min(shown, iw_);
        return static_cast<int>(std::lround(shown));
    }

    bool hasHeightForWidth() const override { return true; }

    // The downloaded size gives the ratio, and the image's own pixels stand in when that size is
    // not positive. In a width of 500, a 1200 × 600 picture is 500 × 250, while a 300 × 200 one
    // keeps its 300 × 200.
    int heightForWidth(int width) const override {
        if (image_.isNull())
            return 0;
        const double ratio =
            iw_ > 0 && ih_ > 0 ? ih_ / iw_
                               : static_cast<double>(image_.height()) / std::max(1, image_.width());
        return static_cast<int>(std::lround(image_width(width) * ratio));
    }

    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The box starts at the left edge, so a picture narrower than the card leaves the rest of
        // the widget empty.
        const QRectF box(0, 0, image_width(width()), height());
        paint_media(painter, box, 12, image_, video_, kPlayCircle, 20, font());
    }

private:
    bool video_;
    QImage image_;
    float iw_ = 0;
    float ih_ = 0;
};

namespace {

// One counter: its icon and its count text.
class Stat : public QWidget {
public:
    Stat(const char* icon, std::uint64_t count, const QFont& family, QWidget* parent)
        : QWidget(parent),
          icon_(icon),
          text_(QString::fromStdString(post_card::count_text(count))),
          font_(sized(family, kMetaPixels)) {
        setObjectName(QStringLiteral("post-stat"));
        setAccessibleName(text_);
    }

    const QString& text() const { return text_; }

    // Rounded up, since a hint that is a fraction too narrow would make fitted_text() shorten the
    // count when it is painted.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        return {
            kStatIcon + kStatGap + static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
            std::max(kStatIcon, static_cast<int>(std::ceil(metrics.height())))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor muted = theme::current().card_muted;
        QPainter painter(this);
        icons::paint(painter, QRectF(0, (height() - kStatIcon) / 2.0, kStatIcon, kStatIcon), icon_,
                     muted);
        painter.setPen(muted);
        painter.setFont(font_);
        const int left = kStatIcon + kStatGap;
        painter.drawText(QRectF(left, 0, std::max(0, width() - left), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fitted_text(text_, font_, width() - left, this));
    }

private:
    // The pointer is kept, not the characters, so the string must outlive the widget, as the
    // literals in PostCard's table do.
    const char* icon_;
    QString text_;
    QFont font_;
};

BlockBox::Look card_look() {
    BlockBox::Look look;
    look.padding = QMargins(kPadding, kPadding, kPadding, kPadding);
    look.gap = 12;
    look.background = ThemeColour(&Theme::card_background);
    look.border = ThemeColour(&Theme::card_border);
    look.radius = 18;
    return look;
}

}  // namespace

PostCard::PostCard(text::Post post, std::size_t index, const QFont& family, QWidget* parent)
    : BlockBox(card_look(), parent), post_(std::move(post)) {
    setObjectName(QStringLiteral("post"));
    setProperty("number", static_cast<int>(index));
    const std::string url = post_.url;

    // The member is passed, not the constructor's parameter: that one has been moved from and ends
    // with the constructor, while PostHeader keeps a reference and reads the name at every paint.
    header_ = new PostHeader(post_, family, this);
    on_click(header_, [url] { open_post(url); });
    add(header_);

    const QColor link = post_card::link_colour(post_.source);
    const TextLook look{sized(family, 16), 24, ThemeColour(&Theme::card_text)};
    // Blocks other than text are skipped but still counted: in a post of text, image, text the
    // paragraphs have the indexes 0 and 2, and "number" carries that index.
    for (std::size_t i = 0; i < post_.text.size(); ++i) {
        const auto* block = post_.text[i].get<text::Block::Text>();
        if (!block)
            continue;
        // Copied for the styling function, which may be called after this pass of the loop has
        // ended and must not refer to it.
        std::vector<text::Run> runs = block->runs;
        auto* paragraph = new ArticleText(
            block->text,
            [runs, link](const Theme&) {
                std::vector<article_view::StyledRange> pairs;
                for (const text::Run& run : runs) {
                    article_view::RunStyle style;
                    if (run.link)
                        style.colour = link;
                    if (run.bold)
                        style.weight = QFont::DemiBold;
                    if (run.italic)
                        style.italic = true;
                    pairs.push_back({run.range, style});
                }
                return pairs;
            },
            look, this);
        std::vector<ArticleText::Link> links;
        for (const text::Run& run : runs) {
            if (run.link)
                links.push_back({run.range, *run.link});
        }
        if (!links.empty()) {
            paragraph->setObjectName(QStringLiteral("post-text"));
            paragraph->setProperty("number", static_cast<int>(i));
            paragraph->set_links(std::move(links), &open_post);
        }
        add(paragraph);
    }

    // Added even while there is no picture, which fixes its place between the text and the
    // counters.
    media_ = new PostMedia(post_.video, this);
    on_click(media_, [url] { open_post(url); });
    add(media_);

    const std::pair<const char*, std::optional<std::uint64_t>> counts[] = {
        {"icons/views.svg", post_.views},
        {"icons/reply.svg", post_.replies},
        {"icons/repost.svg", post_.reposts},
        {"icons/like.svg", post_.likes},
    };
    auto* stats = new FlowRow(24, 4, this);
    stats->setObjectName(QStringLiteral("post-stats"));
    bool any = false;
    for (const auto& [icon, count] : counts) {
        // An absent counter is left out, while a counter of 0 is shown as "0".
        if (!count)
            continue;
        stats->add(new Stat(icon, *count, family, stats));
        any = true;
    }
    if (any) {
        on_click(stats, [url] { open_post(url); });
        add(stats);
    } else {
        // The row has not been added to the card yet, so it can be deleted on the spot, and a post
        // without counters gets no empty row.
        delete stats;
    }
}

bool PostCard::set_images(const std::unordered_map<std::string, ImageState>& images) {
    const ImageState* avatar = loaded(images, post_.avatar);
    const ImageState* media = loaded(images, post_.image);
    // Copies of one QImage share a cacheKey() and a null image has the key 0, so repeated calls
    // with an unchanged cache change nothing. An image that is no longer loaded becomes null here,
    // which brings back the letter tile or hides the media.
    const QImage next_avatar = avatar ? avatar->image : QImage();
    const QImage next_media = media ? media->image : QImage();
    bool changed = false;
    if (next_avatar.cacheKey() != header_->avatar().cacheKey()) {
        header_->set_avatar(next_avatar);
        changed = true;
    }
    if (next_media.cacheKey() != media_->image().cacheKey()) {
        media_->set_image(media);
        changed = true;
    }
    return changed;
}

}  // namespace vantrel
