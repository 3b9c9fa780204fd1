// The open article's text selection, its links and its audio: what the reading pane's mouse
// handler and the Copy and Select All commands do.
//
// The selection is kept in the `Article` as (piece id, byte offset) spans with the unit of the
// gesture; no unit means no selection. Hit tests read `article_layouts`, the texts the pane laid
// out last, in display order; a text whose widget is gone is skipped.
#include <utility>

#include <QWidget>

#include "article/plain_text.h"
#include "audio/audio.h"
#include "window/reader/open_address.h"
#include "window/reader/open_article.h"
#include "window/reader/reader.h"

namespace vantrel {

void Reader::set_article_layouts(ArticleLayouts layouts) {
    article_layouts = std::move(layouts);
}

std::optional<article_selection::Position> Reader::article_pos_at(QPointF window_point) const {
    std::vector<open_article::LaidOutPiece> texts;
    std::vector<const SelectableText*> widgets;
    texts.reserve(article_layouts.size());
    widgets.reserve(article_layouts.size());
    for (const ArticleLayout& entry : article_layouts) {
        const SelectableText* text = entry.text.data();
        if (!text || !text->isVisible())
            continue;
        const QPointF top = text->mapTo(text->window(), QPointF(0, 0));
        texts.push_back({entry.piece, static_cast<float>(top.y()),
                         static_cast<float>(top.y() + text->height()), text->text_length()});
        widgets.push_back(text);
    }
    return open_article::position_at(
        texts, static_cast<float>(window_point.y()), [&](std::size_t i) {
            const SelectableText* text = widgets[i];
            return text->byte_at(text->mapFrom(text->window(), window_point));
        });
}

void Reader::start_article_selection(QPointF window_point, int click_count, bool shift) {
    if (search_focus->contains_focused() || edit_focus->contains_focused())
        items_focus->focus();
    if (!article)
        return;
    const auto position = article_pos_at(window_point);
    if (position) {
        const auto pieces = article_selection::pieces(article->title, article->blocks);
        if (shift && article->drag_unit) {
            article->selection.head = article_selection::unit_at(
                pieces, position->piece, position->offset, *article->drag_unit);
        } else {
            const auto unit =
                selection::unit_for_clicks(static_cast<std::size_t>(std::max(click_count, 0)));
            const auto span =
                article_selection::unit_at(pieces, position->piece, position->offset, unit);
            article->selection = {span, span};
            article->drag_unit = unit;
        }
    } else {
        article->drag_unit.reset();
    }
    article_dragging = article->drag_unit.has_value();
    Q_EMIT changed();
}

void Reader::end_article_drag() {
    article_dragging = false;
}

void Reader::drag_article_selection(QPointF window_point) {
    if (!article || !article->drag_unit)
        return;
    const auto position = article_pos_at(window_point);
    if (!position)
        return;
    const auto pieces = article_selection::pieces(article->title, article->blocks);
    const auto head =
        article_selection::unit_at(pieces, position->piece, position->offset, *article->drag_unit);
    if (head == article->selection.head)
        return;
    article->selection.head = head;
    Q_EMIT changed();
}

void Reader::play_audio(const std::string& address) {
    if (!article)
        return;
    if (audio::Player* player = audio::player())
        player->play(open_article::episode_of(*article), address);
}

void Reader::open_article_link(const std::string& address) {
    if (article && text::is_audio_url(address))
        play_audio(address);
    else
        open_address(address, AddressUse::ArticleLink);
}

}  // namespace vantrel
