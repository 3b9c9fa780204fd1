// Dragging sidebar rows: an internal drag on the feed list, without the platform's drag and
// drop. A left press on a row that can be dragged, then a move past the platform's drag
// distance with the button held, starts it; from then on a label (DragGhost) follows the
// pointer over the window, every move tells the Reader where the pointer is over the list (or
// that it is outside), and the release drops there, or just ends the drag outside the list. The
// press and the moves of a drag are the list's, so no click follows a drag.
#pragma once

#include <cstddef>
#include <optional>

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "window/reader/reader_types.h"

class QAbstractScrollArea;

namespace vantrel {

class DragGhost;
class FixedRowList;
class Reader;

class SidebarDragger : public QObject {
    Q_OBJECT

public:
    // Watches the list's viewport; lives as long as the list.
    SidebarDragger(Reader* reader, FixedRowList* list);

    // The drag under way, if any.
    const std::optional<SidebarDrag>& drag() const { return drag_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moved(QPoint viewport_point);
    void finish(QPoint viewport_point);

    Reader* reader_;
    FixedRowList* list_;
    std::optional<std::size_t> pressed_row_;
    QPoint pressed_at_;
    std::optional<SidebarDrag> drag_;
    QPointer<DragGhost> ghost_;
};

}  // namespace vantrel
