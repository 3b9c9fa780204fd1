/*
 * Paints an episode card with its round play button, and the title row of an embed, by computing
 * positions from fixed gaps and given sizes. Player state enters through
 * EpisodeCard::set_now_playing, which passes it on to the button and the bar and keeps the time
 * text for its own painting. The card's resizeEvent places the child widgets while its paintEvent
 * draws the texts beside them, so both must derive the same column from the same sizes. Texts in a
 * row share one baseline and are drawn left to right, each starting where the one before it ended.
 */
#include "window/pane/block_cards.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "window/look/icon_cache.h"
#include "window/look/theme.h"
#include "window/pane/article_view.h"
#include "window/pane/block_box.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/progress_bar.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace {

// Padding and border make 13 px on each side of a card. kGap lies between button and text column,
// kRowGap between texts in a row, kColumnGap between the text line and the bar.
constexpr int kPadding = 12;
constexpr int kBorder = 1;
constexpr int kGap = 12;
constexpr int kRowGap = 8;
constexpr int kColumnGap = 4;
constexpr qreal kCorner = 8;

QFont sized(QFont font, int pixels, int weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Draws `text` from `x` on the baseline `baseline`, cut with "…" where it would pass `right`;
// returns the advance of the whole text.
qreal draw_on_baseline(QPainter& painter, const QString& text, const QFont& font, qreal x,
                       qreal baseline, qreal right) {
    // With no room left nothing is drawn, and fitted_text is not asked for a zero or negative
    // width.
    if (text.isEmpty() || x >= right)
        return 0;
    painter.setFont(font);
    painter.drawText(QPointF(x, baseline), fitted_text(text, font, right - x, painter.device()));
    // The uncut advance is returned on purpose of the next text: a title 250 wide in a row of 200
    // is cut, x moves on to 258 with the row gap, and the source after it is skipped.
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

PlayButton::PlayButton(int size, int icon, QWidget* parent) : Button(parent), icon_(icon) {
    setObjectName(QStringLiteral("audio-play"));
    setFixedSize(size, size);
    // Matches the initial playing_ of false; set_playing returns early until the state changes, so
    // it would not set this.
    set_tooltip(this, QStringLiteral("Play"));
}

void PlayButton::set_playing(bool playing) {
    if (playing == playing_)
        return;
    playing_ = playing;
    set_tooltip(this, playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    update();
}

void PlayButton::paintEvent(QPaintEvent*) {
    // The palette is read at each paint, so a new theme needs no more than a repaint.
    const Theme& palette = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(hovered() ? palette.hover : palette.surface);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // Centres the icon: 14 px in a button of 36 leaves 11 px on each side.
    const QRectF icon((width() - icon_) / 2.0, (height() - icon_) / 2.0, icon_, icon_);
    icons::paint(painter, icon, playing_ ? "icons/pause.svg" : "icons/play.svg", palette.link);
}

EpisodeCard::EpisodeCard(const QString& label, std::string address, const QFont& family,
                         Sizes sizes, std::function<void()> play, QWidget* parent)
    : QWidget(parent), label_(label), address_(std::move(address)), family_(family), sizes_(sizes) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Reads address_, because the parameter has been moved from. Without a host, host_ stays empty
    // and nothing is drawn for it.
    if (const auto host = article_view::display_host(address_))
        host_ = QString::fromStdString(*host);
    button_ = new PlayButton(sizes_.button, sizes_.icon, this);
    connect(button_, &QAbstractButton::clicked, this, [play = std::move(play)] { play(); });
    bar_ = new ProgressBar(this);
    bar_->setFixedHeight(sizes_.bar);
}

// A null `loaded` resets the card: the button shows play, the time text is empty and the bar gets
// no state. The card repaints itself only when the time text changes, as that is the one part it
// draws that depends on the player.
void EpisodeCard::set_now_playing(const std::optional<audio::NowPlaying>& now_playing) {
    const audio::NowPlaying* loaded = article_view::loaded_episode(now_playing, address_);
    button_->set_playing(loaded && loaded->playing);
    const QString time = loaded ? QString::fromStdString(loaded->time()) : QString();
    if (time != time_) {
        time_ = time;
        update();
    }
    bar_->set_now_playing(loaded ? std::optional(*loaded) : std::nullopt);
}

// The width plays no part. With the default sizes the column is 20 + 4 + 12 = 36, as high as the
// button, and the card is 26 + 36 = 62.
int EpisodeCard::heightForWidth(int) const {
    const int content = std::max(sizes_.button, sizes_.line + kColumnGap + sizes_.bar);
    return 2 * (kPadding + kBorder) + content;
}

QSize EpisodeCard::sizeHint() const {
    return {width(), heightForWidth(width())};
}

// Button and column are each centred in the inner height. With the default sizes in a card of 400
// by 62, the button sits at (13, 13), the column starts at x = 61, and the bar lies at y = 37 with
// a width of 400 - 61 - 13 = 326.
void EpisodeCard::resizeEvent(QResizeEvent*) {
    const int inner = height() - 2 * (kPadding + kBorder);
    const int left = kPadding + kBorder;
    button_->move(left, left + (inner - sizes_.button) / 2);
    const int column_left = left + sizes_.button + kGap;
    const int column_height = sizes_.line + kColumnGap + sizes_.bar;
    const int top = left + (inner - column_height) / 2;
    bar_->setGeometry(column_left, top + sizes_.line + kColumnGap,
                      std::max(0, width() - column_left - left), sizes_.bar);
}

void EpisodeCard::paintEvent(QPaintEvent*) {
    const Theme& palette = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.sidebar);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);

    // Repeats the arithmetic of resizeEvent; a change to one needs the same change in the other,
    // or the texts drift away from the bar.
    const int left = kPadding + kBorder;
    const int inner = height() - 2 * left;
    const int column_left = left + sizes_.button + kGap;
    const int right = width() - left;
    const int top = left + (inner - (sizes_.line + kColumnGap + sizes_.bar)) / 2;
    const QFont label_font = sized(family_, sizes_.label, QFont::DemiBold);
    const QFont host_font = sized(family_, sizes_.label);
    const QFont time_font = sized(family_, sizes_.time);
    const QFontMetricsF label_metrics(label_font);
    // Centres the label's ascent and descent in the line: for a line of 20, ascent 13 and descent
    // 3, the baseline is 2 + 13 = 15 below `top`. The host and the time use it too.
    const qreal baseline = top +
                           (sizes_.line - (label_metrics.ascent() + label_metrics.descent())) / 2 +
                           label_metrics.ascent();

    // The time text never shrinks: it takes its room at the right end first.
    const qreal time_width = time_.isEmpty() ? 0 : text_width(time_, time_font, this);
    // With `right` at 387 and a time 80 wide, the host has to end at 299.
    const qreal host_right = time_.isEmpty() ? right : right - time_width - kRowGap;
    painter.setPen(palette.heading);
    qreal x = column_left;
    x += draw_on_baseline(painter, label_, label_font, x, baseline, right) + kRowGap;
    painter.setPen(palette.text_muted);
    draw_on_baseline(painter, host_, host_font, x, baseline, host_right);
    // The extra pixel gives the time slightly more room than its measured width, so a rounding
    // difference does not cut it.
    if (!time_.isEmpty())
        draw_on_baseline(painter, time_, time_font, right - time_width, baseline, right + 1);
}

EmbedTitle::EmbedTitle(const QString& title, const QString& source, bool play_mark,
                       const QFont& font, int line_height, QWidget* parent)
    : QWidget(parent),
      title_(title),
      source_(source),
      play_mark_(play_mark),
      font_(font),
      line_height_(line_height) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize EmbedTitle::sizeHint() const {
    return {width(), line_height_};
}

void EmbedTitle::paintEvent(QPaintEvent*) {
    const Theme& palette = theme::current();
    QPainter painter(this);
    // The font must have its size set in pixels: pixelSize() gives -1 for one set in points.
    const QFont title_font = sized(font_, font_.pixelSize(), QFont::DemiBold);
    const QFont source_font = sized(font_, 14);
    const QFontMetricsF metrics(title_font);
    const qreal baseline =
        (line_height_ - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    qreal x = 0;
    if (play_mark_) {
        painter.setPen(palette.link);
        // The play mark moves the title right by its advance plus the row gap; without the mark
        // the title starts at 0.
        x += draw_on_baseline(painter, QStringLiteral("▶"), font_, x, baseline, width()) + kRowGap;
    }
    painter.setPen(palette.heading);
    x += draw_on_baseline(painter, title_, title_font, x, baseline, width()) + kRowGap;
    if (!source_.isEmpty()) {
        painter.setPen(palette.text_muted);
        draw_on_baseline(painter, source_, source_font, x, baseline, width());
    }
}

}  // namespace vantrel
