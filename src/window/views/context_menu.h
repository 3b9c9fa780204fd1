// The main window's context menu (widget "context-menu"): one overlay over the root view,
// shown while the Reader has a menu open, with its top-left corner at the point where the menu
// was opened (moved in as far as needed to stay inside the window).
//
// Its rows are the Reader's menu_rows, read again at every change of the Reader, so an open menu
// follows what changes under it. Each row widget remembers the target and the action it was
// built for, and a click on an enabled row hands exactly those to the Reader. A mouse press
// anywhere in the window outside the box closes the menu, and the press then goes on to what it
// landed on. The menu never takes the focus: keys keep going where they went (Escape dismisses
// the menu first, Quit closes it before quitting).
#pragma once

#include <cstddef>
#include <vector>

#include <QString>
#include <QWidget>

#include "window/reader/reader_types.h"

namespace vantrel {

class Reader;

// One row of the menu, or a separator: a widget named "context-menu-item" with its position
// (separators count) in the property "position".
class ContextMenuRow : public QWidget {
    Q_OBJECT

public:
    ContextMenuRow(Reader* reader, QWidget* parent);

    // Shows a row (or, with none, a separator) of the menu of `target`, at `position`.
    void set_row(const MenuTarget& target, const std::optional<MenuRow>& row, std::size_t position);

    bool separator() const { return !row_; }

    // True while the pointer is over an enabled row: it then shows the hover look.
    bool hovered() const;

    QString label() const;
    QString shortcut() const;

    // The width the row needs for its content, and its height.
    int natural_width() const;
    int natural_height() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Reader* reader_;
    MenuTarget target_;
    std::optional<MenuRow> row_;
    bool pressed_ = false;
    bool pointer_over_ = false;
};

class ContextMenu : public QWidget {
    Q_OBJECT

public:
    // An overlay over `root` (the window's root view) for the Reader's menu; hidden while none
    // is open.
    ContextMenu(Reader* reader, QWidget* root);

    // The rows shown now, separators included, top to bottom.
    std::vector<ContextMenuRow*> rows() const;

    // Reads the Reader's menu again: hides, or rebuilds the rows and places the box.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Reader* reader_;
    std::vector<ContextMenuRow*> rows_;
};

}  // namespace vantrel
