/*
 * Shows the open article under a strip with the view and close buttons, or a hint when none is
 * open. Reader::changed drives refresh(): when the opening, font or text size differs from what
 * was built, rebuild() has Builder create the whole column anew; otherwise images, posts and audio
 * cards are updated in place. ArticleCanvas takes the mouse for the texts, feeding the Reader's
 * selection and opening links. The scroll position lives in a hidden QScrollBar and is mirrored
 * into the Reader's scroll handle, which the overlay bar shares. Pointers to widgets of a column
 * must be dropped before the next one is built.
 */
#include "window/pane/reading_pane.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "window/look/app_preferences.h"
#include "window/look/fonts.h"
#include "window/look/theme.h"
#include "window/pane/article_text.h"
#include "window/pane/article_view.h"
#include "window/pane/block_box.h"
#include "window/pane/block_cards.h"
#include "window/pane/block_image.h"
#include "window/pane/post_card.h"
#include "window/reader/open_address.h"
#include "window/reader/reader.h"
#include "window/reader/scrollbar_state.h"
#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/scroll_bar.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace {

constexpr int kTitleBar = 40;
constexpr int kTitleBarPad = 12;
constexpr int kTitleBarGap = 8;
constexpr int kEmptyPixels = 14;
constexpr int kMetaPixels = 14;
constexpr int kMarkerColumn = 22;  // a list item's marker
constexpr int kListIndent = 20;    // per list level below the first
constexpr int kQuotePad = 16;
constexpr int kRuleMargin = 8;

QFont with_size(QFont font, int pixels, int weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// A list item or continuation: the indentation of its depth, the marker column (empty for a
// continuation), then the text.
class ListRow : public QWidget {
public:
    // Depths 0 and 1 both start at the left edge; depth 3 is indented by 2 * 20 = 40 px. The cap
    // of 1000 levels keeps the conversion to int and the product in range. The text arrives
    // without a parent and belongs to the row from here on.
    ListRow(std::size_t depth, QString marker, const TextLook& look, QWidget* text, QWidget* parent)
        : QWidget(parent),
          indent_(static_cast<int>(std::min<std::size_t>(depth > 0 ? depth - 1 : 0, 1000)) *
                  kListIndent),
          marker_(std::move(marker)),
          look_(look),
          text_(text) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        text_->setParent(this);
    }

    bool hasHeightForWidth() const override { return true; }

    // At least one line high, so that the marker has room even beside an empty text. At depth 2 a
    // width of 300 leaves the text 300 - 20 - 22 = 258 px.
    int heightForWidth(int width) const override {
        return std::max(look_.line_height,
                        child_height(text_, std::max(0, width - indent_ - kMarkerColumn)));
    }

    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The inner width has to be worked out as in heightForWidth(), or the text would wrap
        // differently from the height the row was given.
        const int left = indent_ + kMarkerColumn;
        const int inner = std::max(0, width() - left);
        text_->setGeometry(left, 0, inner, child_height(text_, inner));
    }

    void paintEvent(QPaintEvent*) override {
        if (marker_.isEmpty())
            return;
        QPainter painter(this);
        painter.setFont(look_.font);
        painter.setPen(theme::current().text_muted);
        // The marker's box is one text line high, which lines it up with the first line of an item
        // that wraps.
        painter.drawText(QRect(indent_, 0, kMarkerColumn, look_.line_height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, marker_);
    }

private:
    int indent_;
    QString marker_;
    TextLook look_;
    QWidget* text_;
};

// A horizontal rule: 1 px in the border colour with 8 px above and below.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(2 * kRuleMargin + 1);
    }

    QSize sizeHint() const override { return {width(), 2 * kRuleMargin + 1}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, kRuleMargin, width(), 1), theme::current().border);
    }
};

// Builds the widgets of the article's blocks, registering what follows the Reader later.
struct Builder {
    // A Builder lasts for one rebuild() while its widgets live on, so their handlers capture
    // copies or the Reader pointer, never this.
    Reader* reader;
    const Article& article;
    QFont family;  // the article font at the body size
    std::uint8_t text_size;
    // These refer to the pane's own lists, which refresh() walks later. The lists do not own the
    // widgets; the column does, through Qt's parents.
    std::vector<ArticleImage*>& images;
    std::vector<PostCard*>& posts;
    std::vector<EpisodeCard*>& cards;
    ArticleLayouts& layouts;

    // Sizes that follow the text size setting pass through here. The feed name and the byline take
    // kMetaPixels directly and stay at 14 px.
    int px(float base) const { return scaled(text_size, 15, base); }

    TextLook body(ThemeColour colour) const {
        const auto metrics = article_view::body_metrics(text_size);
        return {with_size(family, metrics.size), metrics.line_height, colour};
    }

    EpisodeCard::Sizes card_sizes() const {
        return {px(36), px(14), px(14), px(20), px(13), px(12)};
    }

    // Serves both the article's episode and its audio blocks. The playing state is set here
    // because a refresh() that rebuilds skips the loop that would otherwise pass it on.
    EpisodeCard* episode_card(const QString& label, const std::string& address) {
        Reader* r = reader;
        auto* card = new EpisodeCard(
            label, address, family, card_sizes(), [r, address] { r->play_audio(address); },
            nullptr);
        card->set_now_playing(reader->now_playing);
        cards.push_back(card);
        return card;
    }

    ArticleImage* image(ArticleImage::Source source) {
        auto* widget = new ArticleImage(std::move(source), reader, nullptr);
        // Pictures of embed cards come through here as well, so refresh() reaches them like those
        // of the article itself.
        images.push_back(widget);
        return widget;
    }

    // Builds from the inside out: the text, then a box for preformatted text or a row for a list
    // item, then the quote's border around either. Texts inside an embed are not selectable: they
    // get no piece number and no entry in layouts.
    QWidget* text_block(std::size_t index, const text::Block::Text& block, bool selectable) {
        const text::Kind& kind = block.kind;
        ThemeColour colour = block.quote ? ThemeColour(&Theme::quote) : ThemeColour(&Theme::text);
        TextLook look = body(colour);
        if (const auto* heading = kind.get<text::Kind::Heading>()) {
            // Headings are bold as a whole: their plain text carries no bold run of its own.
            const auto metrics = article_view::heading_metrics(heading->level, text_size);
            // The whole look is replaced, so a quoted heading takes the heading colour, while
            // quoted preformatted text below keeps the quote colour and changes just its font and
            // line height.
            look = {with_size(family, metrics.size, QFont::DemiBold), metrics.line_height,
                    &Theme::heading};
        } else if (kind.is<text::Kind::Preformatted>()) {
            look.font = family_font("Menlo", px(13));
            look.line_height = px(20);
        }
        // The copy belongs to the styling function. Its colours come from the palette passed in,
        // so nothing of the theme in force while building is kept.
        std::vector<text::Run> runs = block.runs;
        auto* text = new ArticleText(
            block.text,
            [runs](const Theme& palette) {
                std::vector<article_view::StyledRange> pairs;
                pairs.reserve(runs.size());
                for (const text::Run& run : runs)
                    pairs.push_back({run.range, article_view::highlight(run, palette)});
                return pairs;
            },
            look, nullptr);
        if (selectable) {
            // Piece 0 is the title, so block 0 becomes piece 1. Both lines must use the same
            // number, since it ties the text to its entry in the layouts handed to the Reader.
            text->set_piece(index + 1, reader);
            layouts.push_back({index + 1, text});
        }
        std::vector<ArticleText::Link> links;
        for (const text::Run& run : block.runs) {
            if (run.link)
                links.push_back({run.range, *run.link});
        }
        if (!links.empty()) {
            text->setObjectName(QStringLiteral("article-text"));
            text->setProperty("number", static_cast<int>(index));
            Reader* r = reader;
            text->set_links(std::move(links),
                            [r](const std::string& address) { r->open_article_link(address); });
        }

        QWidget* element = text;
        if (kind.is<text::Kind::Preformatted>()) {
            BlockBox::Look box;
            box.padding = QMargins(12, 8, 12, 8);
            box.background = ThemeColour(&Theme::sidebar);
            box.radius = 6;
            auto* pre = new BlockBox(box, nullptr);
            pre->add(text);
            element = pre;
        } else if (const auto* item = kind.get<text::Kind::ListItem>()) {
            // The row gets the text's look as well, so the marker is painted in the same font and
            // line height as the text beside it.
            element =
                new ListRow(item->depth, QString::fromStdString(item->marker), look, text, nullptr);
        } else if (const auto* more = kind.get<text::Kind::ListContinuation>()) {
            element = new ListRow(more->depth, QString(), look, text, nullptr);
        }
        // Set before the quote is wrapped around the element: the padding of a preformatted box
        // shows the text cursor too, while the quote's 16 px of left padding does not.
        if (selectable)
            element->setCursor(Qt::IBeamCursor);
        if (block.quote) {
            BlockBox::Look box;
            box.left_border = ThemeColour(&Theme::border);
            box.padding = QMargins(kQuotePad, 0, 0, 0);
            auto* quote = new BlockBox(box, nullptr);
            quote->add(element);
            element = quote;
        }
        return element;
    }

    QWidget* embed(std::size_t index, const text::Embed& embed) {
        BlockBox::Look look;
        look.padding = QMargins(12, 12, 12, 12);
        look.gap = 8;
        look.radius = 8;
        look.border = ThemeColour(&Theme::border);
        look.background = ThemeColour(&Theme::sidebar);
        auto* card = new BlockBox(look, nullptr);
        const auto metrics = article_view::body_metrics(text_size);
        // Without a picture the title carries the video mark. With one, the flag goes to the
        // ArticleImage below, which draws its play circle.
        card->add(new EmbedTitle(QString::fromStdString(embed.title),
                                 QString::fromStdString(embed.source.value_or("")),
                                 embed.video && !embed.image, with_size(family, metrics.size),
                                 metrics.line_height, nullptr));
        // Body blocks get numbers derived from the card's: the third body block of block 3 is 3 *
        // 10,000 + 2 = 30,002. The body may itself hold any kind of block, since it goes through
        // render_block() again.
        for (std::size_t j = 0; j < embed.body.size(); ++j)
            card->add(render_block(index * 10'000 + j, embed.body[j], false));
        if (embed.image) {
            // A click opens the embed's address, or the picture itself when the embed has none.
            card->add(image({static_cast<int>((index + 1) * 10'000), *embed.image, std::string(),
                             embed.url.value_or(*embed.image), std::nullopt, embed.video}));
        }
        if (embed.url) {
            const std::string url = *embed.url;
            auto* link = new LinkLabel(QString::fromStdString(embed.action) + QStringLiteral(" ↗"),
                                       &Theme::link, kMetaPixels, nullptr);
            link->setObjectName(QStringLiteral("embed-link"));
            link->setFont(family);
            // The link is also the context object, so the connection ends with it; the address is
            // copied because the article may be gone by then.
            QObject::connect(link, &LinkLabel::clicked, link,
                             [url] { open_address(url, AddressUse::Web); });
            link->setProperty("number", static_cast<int>(index));
            card->add(link);
        }
        return card;
    }

    // The widget of one block (render_block).
    QWidget* render_block(std::size_t index, const text::Block& item, bool selectable) {
        if (const auto* text = item.get<text::Block::Text>())
            return text_block(index, *text, selectable);
        if (const auto* picture = item.get<text::Block::Image>()) {
            return image({static_cast<int>(index), picture->url, picture->alt,
                          picture->link.value_or(picture->url), picture->width, false});
        }
        if (const auto* post = item.get<text::Block::Post>()) {
            auto* card = new PostCard(*post, index, family, nullptr);
            // Pictures that are already loaded show from the start. The result can be ignored
            // here, because the column is laid out after it is built.
            card->set_images(reader->article_images);
            posts.push_back(card);
            return card;
        }
        if (const auto* card = item.get<text::Block::Embed>())
            return embed(index, *card);
        if (const auto* audio = item.get<text::Block::Audio>()) {
            auto* card = episode_card(QStringLiteral("Audio"), audio->url);
            card->setObjectName(QStringLiteral("audio"));
            card->setProperty("number", static_cast<int>(index));
            return card;
        }
        // Whatever matches none of the kinds tested above is drawn as a horizontal rule.
        return new Rule(nullptr);
    }

    QWidget* header() {
        BlockBox::Look look;
        look.gap = 4;
        auto* box = new BlockBox(look, nullptr);
        auto* title = new ArticleText(
            article.title, {},
            {with_size(family, px(24), QFont::DemiBold), px(32), &Theme::heading}, nullptr);
        title->setObjectName(QStringLiteral("article-title"));
        title->set_piece(0, reader);
        // The header is built before the blocks, so the title comes first in layouts and the
        // blocks follow in ascending order.
        layouts.push_back({0, title});
        box->add(title);

        auto* meta = new FlowRow(0, 0, nullptr);
        const QFont small = with_size(family, kMetaPixels);
        Reader* r = reader;
        auto* feed = new LinkLabel(QString::fromStdString(article.feed_title), &Theme::link,
                                   kMetaPixels, nullptr);
        feed->setObjectName(QStringLiteral("article-feed"));
        feed->setFont(small);
        QObject::connect(feed, &LinkLabel::clicked, feed, [r] { r->show_article_feed(); });
        set_tooltip(feed, QStringLiteral("Show only this feed's items"));
        meta->add(feed);
        // The byline wraps between its parts (author, date), never inside one.
        const QString separator = QStringLiteral(" · ");
        std::vector<FlowText::Piece> pieces;
        // The separator leads every part, the first included, because the feed's name stands
        // before it: "Ann · Monday" becomes " · Ann" and " · Monday".
        for (const QString& part : QString::fromStdString(article.meta).split(separator))
            pieces.push_back({separator, part});
        auto* byline = new FlowText(std::move(pieces), &Theme::text_muted, kMetaPixels, nullptr);
        byline->setObjectName(QStringLiteral("article-meta"));
        byline->setFont(small);
        meta->add(byline);
        if (article.link) {
            auto* open = svg_button_in(QStringLiteral("open-in-browser"), "icons/open-external.svg",
                                       &Theme::text_muted, &Theme::text, nullptr);
            set_tooltip(open, QStringLiteral("Open in Browser"));
            const std::string link = *article.link;
            QObject::connect(open, &QAbstractButton::clicked, open,
                             [link] { open_address(link, AddressUse::Web); });
            // The mark goes with the end of the byline, never onto a line of its own.
            meta->add(open, 4, true);
        }
        box->add(meta);
        return box;
    }

    BlockBox* build_column() {
        BlockBox::Look look;
        look.padding = QMargins(32, 8, 32, 40);
        look.gap = 16;
        auto* box = new BlockBox(look, nullptr);
        box->setObjectName(QStringLiteral("article-column"));
        box->add(header());
        if (article.audio) {
            auto* card = episode_card(QStringLiteral("Episode"), *article.audio);
            card->setObjectName(QStringLiteral("episode"));
            box->add(card);
        }
        auto* blocks = new BlockBox({}, nullptr);
        blocks->setObjectName(QStringLiteral("article-blocks"));
        // The space above a block depends on its neighbours, so block_gap() gets the whole list
        // and the position instead of one fixed gap.
        for (std::size_t i = 0; i < article.blocks.size(); ++i)
            blocks->add(render_block(i, article.blocks[i], true),
                        article_view::block_gap(article.blocks, i));
        box->add(blocks);
        return box;
    }
};

}  // namespace

// The scroll area's content: as wide as the viewport, at least as high, with the column centred
// in it. Its mouse handler is the article's.
class ArticleCanvas : public QWidget {
public:
    ArticleCanvas(Reader* reader, QWidget* parent) : QWidget(parent), reader_(reader) {}

protected:
    void mousePressEvent(QMouseEvent* event) override { pressed(event, false); }

    void mouseDoubleClickEvent(QMouseEvent* event) override { pressed(event, true); }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Without this test, plain pointer movement would reach the Reader as well.
        if (!reader_->article_dragging)
            return;
        if (event->buttons() & Qt::LeftButton)
            reader_->drag_article_selection(event->scenePosition());
        else
            reader_->end_article_drag();  // the release went elsewhere
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        // The drag ends before the link is looked at, so it is closed on the early returns below
        // too.
        reader_->end_article_drag();
        // Taking the pointer out makes a second release without a press do nothing. The QPointer
        // is null if the text was destroyed since the press.
        const QPointer<ArticleText> pressed = std::exchange(pressed_text_, nullptr);
        if (!pressed || !pressed_link_)
            return;
        const QPointF local = pressed->mapFrom(this, event->position());
        if (!pressed->rect().contains(local.toPoint()))
            return;
        // Link numbers are compared, not positions: press and release may hit different letters of
        // one link, but sliding onto another link opens nothing.
        if (pressed->link_at(pressed->byte_at(local)) == pressed_link_)
            pressed->open_link(*pressed_link_);
    }

private:
    void pressed(QMouseEvent* event, bool reported_double) {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // Qt sends the moves and the release to the widget that took the press, so the drag goes
        // on outside the canvas.
        event->accept();
        const int count = clicks_.press(event->button(), event->globalPosition().toPoint(),
                                        event->timestamp(), reported_double);
        // Cleared before the search, so that a press beside the text cannot open the link of an
        // earlier press.
        pressed_text_ = nullptr;
        pressed_link_.reset();
        // Climbs from the deepest child under the pointer to the nearest ArticleText. A press on a
        // gap or on padding ends at the canvas with no text and no link.
        for (QWidget* under = childAt(event->position().toPoint()); under && under != this;
             under = under->parentWidget()) {
            if (auto* text = qobject_cast<ArticleText*>(under)) {
                pressed_text_ = text;
                pressed_link_ =
                    text->link_at(text->byte_at(text->mapFrom(this, event->position())));
                break;
            }
        }
        // The Reader gets scene coordinates, in contrast to the local ones used for the link. A
        // selection starts on links too, since a link opens on release.
        reader_->start_article_selection(event->scenePosition(), count,
                                         event->modifiers() & Qt::ShiftModifier);
    }

    Reader* reader_;
    ClickCounter clicks_;
    QPointer<ArticleText> pressed_text_;
    std::optional<std::size_t> pressed_link_;
};

ReadingPane::ReadingPane(Reader* reader, QWidget* parent) : QWidget(parent), reader_(reader) {
    setObjectName(QStringLiteral("reader"));

    title_bar_ = new TitleStrip(this);
    title_bar_->setObjectName(QStringLiteral("reader-titlebar"));
    auto* strip = new QHBoxLayout(title_bar_);
    strip->setContentsMargins(kTitleBarPad, 0, kTitleBarPad, 0);
    strip->setSpacing(kTitleBarGap);
    strip->addStretch(1);
    view_ = view_button(reader->view, title_bar_);
    strip->addWidget(view_);
    // The click comes in global coordinates and is mapped to the button first, then to the root,
    // which is what the Reader is given.
    connect(view_, &Button::clicked_at, this, [this](QPoint global) {
        reader_->press_view_button(point_in_root(view_, view_->mapFromGlobal(global)));
    });
    close_ = svg_button_in(QStringLiteral("close-reader"), "icons/close.svg", &Theme::text_muted,
                           &Theme::text, title_bar_);
    set_tooltip(close_, QStringLiteral("Close"));
    strip->addWidget(close_);
    connect(close_, &QAbstractButton::clicked, this, [this] { reader_->close_article(); });

    content_ = new QWidget(this);
    empty_ = new TextLabel(QStringLiteral("Select an item to read it"), &Theme::text_muted,
                           kEmptyPixels, content_);
    empty_->setObjectName(QStringLiteral("reader-empty"));
    empty_->set_alignment(Qt::AlignCenter);
    bar_ = new OverlayScrollBar(reader->article_scroll, content_);
    // The handle counts downward scrolling as negative: an offset of -120 sets the scroll bar to
    // 120. Its valueChanged signal then runs publish_scroll(), which keeps both sides equal.
    connect(bar_, &OverlayScrollBar::scrolled, this, [this] {
        if (scroll_)
            scroll_->verticalScrollBar()->setValue(
                static_cast<int>(std::lround(-reader_->article_scroll.handle->offset)));
    });

    connect(reader, &Reader::changed, this, &ReadingPane::refresh);
    // Must come last: refresh() uses view_, content_ and bar_ even when no article is open.
    refresh();
}

ReadingPane::~ReadingPane() {
    // The layouts refer to texts that are destroyed with this pane, so the Reader has to let go of
    // them first. The Reader must therefore outlive the pane.
    reader_->set_article_layouts({});
}

QScrollArea* ReadingPane::scroll_area() const {
    return scroll_.data();
}

void ReadingPane::refresh() {
    view_->set_icon_path(view_icon(reader_->view));
    const std::optional<Article>& article = reader_->article;
    std::optional<Built> wanted;
    // This key decides between rebuilding and updating. Anything else that affects the column has
    // to be handled in the update branch below, or it will not show until the next rebuild.
    if (article)
        wanted = Built{article->opening, reader_->prefs.article_font, reader_->prefs.article_text};
    if (wanted != built_) {
        // A new font or size keeps the reader where they were in the same article.
        const bool same = built_ && wanted && built_->opening == wanted->opening && scroll_;
        const int kept = same ? scroll_->verticalScrollBar()->value() : 0;
        built_ = wanted;
        rebuild();
        // rebuild() has already placed the new column, so the scroll range is up to date, and
        // QScrollBar limits the old value to it if the article became shorter.
        if (same && scroll_)
            scroll_->verticalScrollBar()->setValue(kept);
    } else if (article) {
        bool resized = false;
        // The call stands before the "||" on purpose: the other way round, the first change would
        // short-circuit the test and leave the remaining images without their sync().
        for (ArticleImage* image : images_)
            resized = image->sync() || resized;
        for (PostCard* post : posts_)
            resized = post->set_images(reader_->article_images) || resized;
        for (EpisodeCard* card : cards_)
            card->set_now_playing(reader_->now_playing);
        if (resized) {
            // The changed heights lie inside the column, so its children are arranged again before
            // canvas and column get their new size.
            column_->relayout();
            lay_out_column();
        }
        // Compared with what was last painted, so that the many other changes the Reader reports
        // do not repaint the whole canvas.
        const std::pair selection{article->selection, article->drag_unit.has_value()};
        if (painted_selection_ != selection) {
            painted_selection_ = selection;
            canvas_->update();
        }
    }
    // A request is used up once, whatever it holds, and goes to the top. Standing after the
    // rebuild, it wins over the position kept above.
    if (scroll_ && reader_->article_scroll.handle->request) {
        reader_->article_scroll.handle->request.reset();
        scroll_->verticalScrollBar()->setValue(0);
    }
    publish_scroll();
}

void ReadingPane::rebuild() {
    if (scroll_) {
        // Later: this may run inside an event handler of the old column.
        scroll_->hide();
        scroll_->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs, so the pointer is
        // cleared by hand and the code below sees no old column.
        scroll_ = nullptr;
    }
    // All of these refer to the old column, which is about to be deleted; one left behind would be
    // used by the next refresh().
    canvas_ = nullptr;
    column_ = nullptr;
    images_.clear();
    posts_.clear();
    cards_.clear();
    painted_selection_.reset();
    reader_->set_article_layouts({});
    if (!reader_->article) {
        empty_->show();
        return;
    }
    empty_->hide();
    const Article& article = *reader_->article;

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("article"));
    scroll->setProperty("number", static_cast<qlonglong>(article.item_id));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both built-in bars stay hidden, but the vertical one still holds the value and the range
    // that OverlayScrollBar displays.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    // lay_out_column() sizes the canvas itself; a resizable widget would be resized by the scroll
    // area as well.
    scroll->setWidgetResizable(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setSingleStep(16);
    canvas_ = new ArticleCanvas(reader_, nullptr);
    scroll->setWidget(canvas_);
    // Has to follow setWidget(), which turns the background fill on for the widget it takes.
    canvas_->setAutoFillBackground(false);
    // Covers every way of scrolling, whether by wheel, by overlay bar or by setValue() in this
    // class.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { publish_scroll(); });
    scroll_ = scroll;

    const Preferences& prefs = reader_->prefs;
    ArticleLayouts layouts;
    // The values follow the order of Builder's fields. layouts stays local until the column is
    // complete, so the Reader is never given a half-built list.
    Builder builder{
        reader_,
        article,
        family_font(prefs.article_font, article_view::body_metrics(prefs.article_text).size),
        prefs.article_text,
        images_,
        posts_,
        cards_,
        layouts};
    column_ = builder.build_column();
    reader_->set_article_layouts(std::move(layouts));
    // The column was built without a parent; from here on the canvas owns it, and the scroll area
    // owns the canvas.
    column_->setParent(canvas_);
    // The new texts will be painted with this selection anyway, so the next refresh() needs no
    // repaint for it.
    painted_selection_ = std::pair{article.selection, article.drag_unit.has_value()};

    // A child created after its parent was shown stays invisible until it is shown itself.
    scroll->show();
    place();
}

void ReadingPane::lay_out_column() {
    if (!scroll_ || !column_)
        return;
    const int viewport_width = scroll_->viewport()->width();
    const int viewport_height = scroll_->viewport()->height();
    const auto widths = article_view::column_widths(static_cast<float>(viewport_width));
    const int column = static_cast<int>(std::lround(widths.column));
    // The height follows from the width through text wrapping, so the width has to be settled
    // first.
    const int height = column_->heightForWidth(column);
    // At least as high as the viewport, so presses below a short article still reach the canvas: a
    // column of 250 px in a viewport of 600 gives a canvas of 600 and nothing to scroll.
    canvas_->resize(viewport_width, std::max(height, viewport_height));
    // Centred sideways: a 700 px column in a 900 px viewport starts at x = 100.
    column_->setGeometry((viewport_width - column) / 2, 0, column, height);
    publish_scroll();
}

// Copies the scroll bar's state into the shared handle with the sign turned, 120 becoming -120,
// and then has the overlay bar read it again. Without an article the range is 0, which also clears
// what the last article left there.
void ReadingPane::publish_scroll() {
    ScrollHandle& handle = *reader_->article_scroll.handle;
    if (scroll_) {
        const QScrollBar* bar = scroll_->verticalScrollBar();
        handle.offset = -static_cast<float>(bar->value());
        handle.max_offset = static_cast<float>(bar->maximum());
        handle.viewport = static_cast<float>(scroll_->viewport()->height());
    } else {
        handle.offset = 0;
        handle.max_offset = 0;
        handle.viewport = static_cast<float>(content_->height());
    }
    bar_->sync();
}

// Runs on every resize and at the end of rebuild(). The order matters: the content area gets its
// size before the hint, the bar and the scroll area are fitted into it, and the column is laid out
// last, from the viewport's final width.
void ReadingPane::place() {
    title_bar_->setGeometry(0, 0, width(), kTitleBar);
    content_->setGeometry(0, kTitleBar, width(), std::max(0, height() - kTitleBar));
    empty_->setGeometry(content_->rect());
    bar_->setGeometry(content_->width() - scrollbar::kBarWidth, 0, scrollbar::kBarWidth,
                      content_->height());
    if (scroll_) {
        scroll_->setGeometry(content_->rect());
        lay_out_column();
    }
    // A newly created scroll area lies above its older siblings, so the overlay bar has to be
    // brought back to the front.
    bar_->raise();
}

void ReadingPane::resizeEvent(QResizeEvent*) {
    place();
}

}  // namespace vantrel
