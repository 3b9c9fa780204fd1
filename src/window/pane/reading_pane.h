// The reading pane: the right pane of the main window while an item is selected. A 40 px title
// strip ("reader-titlebar") with the list-view button and the close button ("close-reader"), and
// below it either "Select an item to read it" or the open article in a scroll area ("article",
// property "number": the item id) with the overlay scroll bar over its right edge.
//
// The article is a centred column C = min(P, 760) px wide in a pane P px wide, its blocks
// B = max(C − 64, 40) px wide: the header (the title, the subscription's name "article-feed", the
// byline, "open-in-browser"), the episode card ("episode") of a podcast item, and one widget per
// block (see reading_pane.cpp for each kind). The column is built when another article opens (or
// the article font or size changes) and otherwise only follows the Reader: images as they
// arrive, the player's state in the episode and audio cards, the selection. Building it hands the
// article's selectable texts to the Reader, in display order (Reader::set_article_layouts).
//
// One mouse handler on the scroll area's canvas serves the whole article: a left press starts or
// extends the selection (Reader::start_article_selection), moves with the button held drag it,
// and the release ends the drag. A press and a release on the same link of a text click it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "article/article_selection.h"
#include "window/reader/reader_types.h"
#include "window/widgets/title_strip.h"

class QScrollArea;

namespace vantrel {

class Reader;
class SvgButton;
class TextLabel;
class BlockBox;
class ArticleImage;
class EpisodeCard;
class PostCard;
class OverlayScrollBar;
class ArticleCanvas;

class ReadingPane : public QWidget {
    Q_OBJECT

public:
    // The pane of the Reader's window; the Reader must outlive it.
    ReadingPane(Reader* reader, QWidget* parent);
    ~ReadingPane() override;

    // Reads the Reader again (connected to Reader::changed).
    void refresh();

    // The open article's scroll area and its column; null without an article.
    QScrollArea* scroll_area() const;

    BlockBox* column() const { return column_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the column was built for.
    struct Built {
        std::uint64_t opening = 0;
        std::string font;
        std::uint8_t size = 0;

        friend bool operator==(const Built&, const Built&) = default;
    };

    void rebuild();
    void place();
    // Sizes the canvas and the column to the scroll area's width.
    void lay_out_column();
    // Copies the scroll position into the article's scroll handle.
    void publish_scroll();

    Reader* reader_;
    TitleStrip* title_bar_ = nullptr;
    SvgButton* view_ = nullptr;
    SvgButton* close_ = nullptr;
    QWidget* content_ = nullptr;
    TextLabel* empty_ = nullptr;
    OverlayScrollBar* bar_ = nullptr;

    std::optional<Built> built_;
    QPointer<QScrollArea> scroll_;
    ArticleCanvas* canvas_ = nullptr;
    BlockBox* column_ = nullptr;
    std::vector<ArticleImage*> images_;
    std::vector<PostCard*> posts_;
    std::vector<EpisodeCard*> cards_;
    // The selection last painted, to repaint only when it changes.
    std::optional<std::pair<article_selection::Selection, bool>> painted_selection_;
};

}  // namespace vantrel
