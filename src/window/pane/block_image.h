// An image of the open article (an image block, or the picture of an embed card) in each state of
// the article's image cache:
//  - no entry or loading: a 48 px high box with a spinner ("image-loading", number: the image id);
//  - failed: "Image: {alt}" in muted italics, or "Image unavailable" without alt text;
//  - loaded: the image at its display width (its own width when narrower than the room, the
//    room when it states no width), its height from its aspect ratio, 4 px corners, and for a
//    video a play circle over it. A tracking pixel or spacer (a side of at most 2 px) is not
//    drawn at all: no height, no name, no click.
// Otherwise the widget is named "article-image" (number: the image id) and a click on it opens the
// target address (http and https only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QWidget>

#include "window/reader/reader_types.h"

namespace vantrel {

class Reader;
class Spinner;

class ArticleImage : public QWidget {
    Q_OBJECT

public:
    struct Source {
        int id = 0;
        std::string url;
        std::string alt;
        std::string target;                       // what a click opens
        std::optional<std::uint32_t> width_attr;  // the image's stated width, if any
        bool video = false;
    };

    ArticleImage(Source source, const Reader* reader, QWidget* parent);

    const Source& source() const { return source_; }

    // Reads the image's cache entry again; true when what is drawn changed.
    bool sync();

    // What the image shows now.
    enum class Shown { Loading, Failed, Image, Nothing };

    Shown shown() const { return shown_; }

    // The text of a failed image.
    QString failure_text() const;

    // The drawn image's width within the widget's width (0 unless an image is drawn).
    int image_width() const;

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<float> shown_width(int width) const;

    Source source_;
    const Reader* reader_;
    Shown shown_ = Shown::Nothing;
    QImage image_;
    float iw_ = 0;
    float ih_ = 0;
    Spinner* spinner_ = nullptr;
    bool clickable_ = false;
};

}  // namespace vantrel
