// Copy and Select All outside the text fields: they act on the open article. A focused text
// field serves these commands itself (text_field.h) and never lets them reach the Reader.
#include <string>

#include <QClipboard>
#include <QGuiApplication>

#include "article/article_selection.h"
#include "window/reader.h"

namespace vantrel {

void Reader::copy() {
    if (!article || !article->drag_unit || article->selection.empty())
        return;
    const auto pieces = article_selection::pieces(article->title, article->blocks);
    std::string text;
    bool first = true;
    for (const std::string_view slice : article_selection::slices(pieces, article->selection)) {
        if (!first)
            text += '\n';
        first = false;
        text += slice;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void Reader::select_all() {
    if (!article)
        return;
    const auto pieces = article_selection::pieces(article->title, article->blocks);
    // The title is always a piece, so there is a first and a last one.
    const article_selection::Position start{pieces.front().id, 0};
    const article_selection::Position end{pieces.back().id, pieces.back().text.size()};
    article->selection = {{start, start}, {end, end}};
    article->drag_unit = selection::SelectUnit::Char;
    Q_EMIT changed();
}

}  // namespace vantrel
