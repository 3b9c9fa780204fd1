// The records the Reader holds besides the store's: the open article, image cache entries, the
// context menu's target and rows, the sidebar's drag payload and drop indicator, the update
// state, the list layout and the scroll state of a scrolled area.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "article/article_selection.h"
#include "article/selection.h"
#include "article/text.h"
#include "store/records.h"
#include "store/tree.h"

namespace vantrel {

namespace app_update {
struct Available;
}  // namespace app_update

// The item open in the reading pane.
struct Article {
    std::string title;
    std::string feed_title;
    std::string meta;  // the byline: author and date, joined by " · "
    std::vector<text::Block> blocks;
    std::optional<std::string> link;
    std::optional<std::string> audio;  // the episode's address
    article_selection::Selection selection;
    std::optional<selection::SelectUnit> drag_unit;  // none: no selection
    std::int64_t item_id = 0;
    std::int64_t feed_id = 0;
    std::uint64_t opening = 0;  // tells one opening of an item from the next
};

// A widget that shows one selectable text of the open article (the reading pane's texts are
// these): what the Reader's hit test asks of it.
class SelectableText : public QWidget {
public:
    using QWidget::QWidget;

    // The length of the text in bytes.
    virtual std::size_t text_length() const = 0;

    // The byte offset nearest to a point of this widget.
    virtual std::size_t byte_at(QPointF point) const = 0;
};

// One selectable text of the open article as the reading pane laid it out: its piece id and the
// widget that shows it (null once the pane has rebuilt its column).
struct ArticleLayout {
    std::size_t piece = 0;
    QPointer<SelectableText> text;
};

// The selectable texts of the article in display order, as last laid out.
using ArticleLayouts = std::vector<ArticleLayout>;

// One entry of an image cache, by address.
struct ImageState {
    enum class Kind { Loading, Loaded, Failed };

    Kind kind = Kind::Loading;
    QImage image;  // Loaded: the decoded image (implicitly shared)
    float width = 0;
    float height = 0;
};

// The layout of the item list; stored as "titles", "list" or "magazine".
enum class ListView : std::uint8_t { Titles = 0, List = 1, Magazine = 2 };

// What a row of an item's context menu does; the ToggleRead and OpenInBrowser actions do the
// same to the selected item.
enum class ItemCommand : std::uint8_t { ToggleRead = 0, OpenInBrowser = 1, CopyLink = 2 };

// What a row of a sidebar context menu does.
enum class FeedCommand : std::uint8_t {
    Refresh = 0,
    MarkAllRead = 1,
    Rename = 2,
    EditFeedUrl = 3,
    OpenWebsite = 4,
    CopyFeedUrl = 5,
    Unsubscribe = 6,
    AddFeed = 7,
    NewFolder = 8,
    DeleteFolder = 9,
};

// What an open context menu belongs to.
struct MenuTarget {
    enum class Kind { Filter, Sidebar, Selection, Item, View };

    Kind kind = Kind::Sidebar;
    ListFilter filter;         // Filter: the sidebar row's scope
    std::int64_t item_id = 0;  // Item
    // Selection: the multi-selected subscriptions when the menu opened, in sidebar order. The
    // menu speaks for these, whatever becomes of the multi-selection while it is open.
    std::vector<std::int64_t> feed_ids;

    static MenuTarget of_filter(ListFilter filter) { return {Kind::Filter, filter, 0, {}}; }

    static MenuTarget sidebar() { return {Kind::Sidebar, {}, 0, {}}; }

    static MenuTarget selection(std::vector<std::int64_t> feed_ids) {
        return {Kind::Selection, {}, 0, std::move(feed_ids)};
    }

    static MenuTarget item(std::int64_t id) { return {Kind::Item, {}, id, {}}; }

    static MenuTarget view() { return {Kind::View, {}, 0, {}}; }

    friend bool operator==(const MenuTarget&, const MenuTarget&) = default;
};

// What choosing a context menu row does: a sidebar command, an item command or a list view.
struct MenuAction {
    enum class Kind { Feed, Item, View };

    Kind kind = Kind::Feed;
    FeedCommand feed = FeedCommand::Refresh;     // Feed
    ItemCommand item = ItemCommand::ToggleRead;  // Item
    ListView view = ListView::List;              // View

    static constexpr MenuAction of(FeedCommand command) { return {Kind::Feed, command, {}, {}}; }

    static constexpr MenuAction of(ItemCommand command) { return {Kind::Item, {}, command, {}}; }

    static constexpr MenuAction of(ListView shown) { return {Kind::View, {}, {}, shown}; }

    friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

// One row of a context menu. `shortcut` is only shown (the keys are the keymap's): Qt's
// portable text of the bound keystroke, or "✓" on the current view of the View menu.
struct MenuRow {
    std::string label;
    std::string shortcut;
    bool enabled = true;
    MenuAction action;

    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// A menu's rows from top to bottom; an absent row is a separator.
using MenuRows = std::vector<std::optional<MenuRow>>;

// How the sidebar draws a pending drop: an outline around a row, or a line above or below it.
struct DropIndicator {
    bool into = false;    // outline the row
    bool after = false;   // the line goes below the row
    bool nested = false;  // the line marks a place inside a folder
    std::size_t row = 0;

    friend bool operator==(const DropIndicator&, const DropIndicator&) = default;
};

// What a sidebar row drag carries: the node picked up, the subscriptions that move with it (a
// multi-selection in sidebar order; empty when the node moves alone) and the label shown under
// the pointer.
struct SidebarDrag {
    tree::Node node;
    std::vector<std::int64_t> feed_ids;
    std::string label;

    friend bool operator==(const SidebarDrag&, const SidebarDrag&) = default;
};

// Where the self-update stands.
struct UpdateState {
    enum class Kind { Idle, Checking, Available, Installing };

    Kind kind = Kind::Idle;
    std::shared_ptr<const app_update::Available> available;  // Available
    std::string version;                                     // Installing
};

// A move that the Reader asks of a scrolled area; its view carries it out and clears it.
struct ScrollRequest {
    enum class Kind {
        Top,     // to the top
        Reveal,  // the least movement that shows row `index`
        Center,  // row `index` in the middle
    };

    Kind kind = Kind::Top;
    std::size_t index = 0;

    friend bool operator==(const ScrollRequest&, const ScrollRequest&) = default;
};

// The scroll position of an area, shared by the Reader and the area's view.
struct ScrollHandle {
    float offset = 0;      // vertical; 0 at the top, negative as the content moves up
    float max_offset = 0;  // content height minus viewport height
    float viewport = 0;    // viewport height
    std::optional<ScrollRequest> request;
};

// One scrolled area's state: its scroll handle and what its overlay scroll bar remembers between
// paints. Copies share everything.
struct ScrollState {
    std::shared_ptr<ScrollHandle> handle = std::make_shared<ScrollHandle>();
    std::shared_ptr<std::optional<float>> drag_grab = std::make_shared<std::optional<float>>();
    std::shared_ptr<float> last_offset = std::make_shared<float>(0.0f);
    std::shared_ptr<std::optional<std::chrono::steady_clock::time_point>> changed =
        std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();

    void scroll_to_top() const { handle->request = ScrollRequest{ScrollRequest::Kind::Top, 0}; }

    void reveal(std::size_t index) const {
        handle->request = ScrollRequest{ScrollRequest::Kind::Reveal, index};
    }

    void center(std::size_t index) const {
        handle->request = ScrollRequest{ScrollRequest::Kind::Center, index};
    }
};

}  // namespace vantrel
