// Rules about the open article that the Reader's commands follow, as plain functions: where a
// point of the reading pane falls in the article's text, what Copy takes, what Select All selects,
// and the episode its play buttons and audio links hand to the player.
//
// Nothing here paints or keeps state; the reading pane lays the texts out and the Reader's
// selection, clipboard and audio commands apply these rules to them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "article/article_selection.h"
#include "audio/player.h"
#include "window/reader/reader_types.h"

namespace vantrel::open_article {

// ---- Hit testing

// One selectable text as last laid out: its piece id, its vertical extent (any one coordinate
// system) and the length of its text in bytes.
struct LaidOutPiece {
    std::size_t piece = 0;
    float top = 0;
    float bottom = 0;
    std::size_t length = 0;
};

// The article position at height `y`, walking the texts in order: above a text, its start; within
// its extent (both ends included), `byte_at(i)` of that entry; below every text, the end of the
// last one. None without texts.
std::optional<article_selection::Position> position_at(
    std::span<const LaidOutPiece> texts, float y,
    const std::function<std::size_t(std::size_t entry)>& byte_at);

// ---- Copying

// The selected text of the article, the pieces' parts joined with "\n"; none without a
// selection unit or when the selection is empty.
std::optional<std::string> copy_text(const Article& article);

// The selection Select All makes: from the start of the title to the end of the last text.
article_selection::Selection select_all(const Article& article);

// ---- Audio

// The episode the article's play buttons and audio links hand to the player.
audio::Episode episode_of(const Article& article);

}  // namespace vantrel::open_article
