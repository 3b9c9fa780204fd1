// The main window's root view (widget "root", key context FeedReader): the sidebar, the
// content column (update banner, notice bar, the item list and the reading pane), the sidebar
// toggle over the title area and, above everything, the context menu's slot.
//
// The panes are placed by hand in resizeEvent from the window width W, and never change the
// stored widths:
//   sidebar S = max(min(sidebar_width, W − 560), 140) while shown, else 0;
//   list    L = max(min(list_width, W − S − 320), 240), or all of W − S while no item is open;
//   reading pane W − S − L.
// Dragging a pane's resize handle stores a new width within bounds that follow the window, and a
// double click on it restores the default (220 for the sidebar, 320 for the list).
//
// The root carries the window-level actions: they reach it from any focused widget inside and
// call the Reader's commands. It redraws from the Reader each time the Reader says it changed.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;

#include "window/input/keymap.h"

namespace vantrel {

class Reader;
class SidebarView;
class ItemListView;
class ResizeHandle;
class SvgButton;
class PaneBox;
class TextLabel;
class TextButton;
class Spinner;

namespace layout {

inline constexpr float kSidebarDefault = 220;
inline constexpr float kListDefault = 320;

struct PaneWidths {
    float sidebar = 0;
    float list = 0;
    float reading = 0;  // 0 while no item is open
};

// The widths shown in a window `width` wide.
PaneWidths pane_widths(float width, bool sidebar_visible, float sidebar_width, float list_width,
                       bool item_open);

// The sidebar width a drag of its handle stores, with the pointer `x` px from the root's left edge.
float sidebar_drag(float width, float x);

// The list width a drag of its handle stores, with the pointer `x` px from the root's left edge
// and the sidebar shown `shown_sidebar` wide (0 while hidden).
float list_drag(float width, float shown_sidebar, float x);

}  // namespace layout

class MainView : public QWidget, public ActionListener {
    Q_OBJECT

public:
    // The root view of the Reader's window. The Reader must outlive it (it is normally the
    // window's child, created before the view).
    MainView(Reader* reader, QWidget* parent);

    Reader* reader() const { return reader_; }

    SidebarView* sidebar() const { return sidebar_; }

    ItemListView* item_list() const { return item_list_; }

    // The area of the reading pane (widget "reading-pane"), shown while an item is open. The
    // reading pane's view lives inside it (set_reading_pane).
    QWidget* reading_pane_area() const { return reading_area_; }

    // Puts the reading pane's view into its area (it fills the area; the view keeps it).
    void set_reading_pane(QWidget* pane);

    // The open context menu's view: kept above every other child, placed by its owner.
    void set_menu_overlay(QWidget* overlay);

    // Reads the Reader again: which parts are present, their texts, and their places.
    void refresh();

    bool handle_action(Action action) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    void refresh_banner();

    Reader* reader_;
    SidebarView* sidebar_ = nullptr;
    ItemListView* item_list_ = nullptr;
    QWidget* reading_area_ = nullptr;
    QPointer<QWidget> reading_pane_;
    ResizeHandle* sidebar_handle_ = nullptr;
    ResizeHandle* list_handle_ = nullptr;
    SvgButton* sidebar_toggle_ = nullptr;
    PaneBox* update_ = nullptr;
    TextLabel* update_text_ = nullptr;
    TextButton* install_ = nullptr;
    TextButton* later_ = nullptr;
    Spinner* installing_ = nullptr;
    PaneBox* notice_ = nullptr;
    TextLabel* notice_text_ = nullptr;
    Spinner* importing_ = nullptr;  // while an OPML import runs, shown in the notice bar
    QAbstractButton* dismiss_notice_ = nullptr;
    QPointer<QWidget> menu_overlay_;
};

}  // namespace vantrel
