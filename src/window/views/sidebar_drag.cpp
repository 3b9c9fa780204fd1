/*
 * Turns mouse events on the list's viewport into the drag of a sidebar row. A left press is noted
 * and passed on; a move past the drag distance asks the Reader for a payload and opens the ghost.
 * From then on the moves and the left release are swallowed and go to moved() and finish().
 * pressed_row_ stands for a press that may still become a drag, drag_ for the drag under way.
 */
#include "window/views/sidebar_drag.h"

#include <QApplication>
#include <QMouseEvent>

#include "window/reader/reader.h"
#include "window/views/fixed_row_list.h"
#include "window/widgets/drag_ghost.h"

namespace vantrel {

namespace {

// The widget the ghost floats over: the window's root view, else the window.
QWidget* ghost_parent(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("root") || w->isWindow())
            return w;
    }
    return widget;
}

}  // namespace

SidebarDragger::SidebarDragger(Reader* reader, FixedRowList* list)
    : QObject(list), reader_(reader), list_(list) {
    list->viewport()->installEventFilter(this);
}

bool SidebarDragger::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            pressed_at_ = mouse->position().toPoint();
            pressed_row_ = list_->row_at(pressed_at_);
            // The list must see the press too, because only later moves tell a drag from a click.
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint point = mouse->position().toPoint();
            if (!drag_) {
                if (!pressed_row_ || !(mouse->buttons() & Qt::LeftButton))
                    return false;
                if ((point - pressed_at_).manhattanLength() < QApplication::startDragDistance())
                    return false;
                // The exchange clears the pressed row first, so a row without a payload is asked
                // once per press and the moves after that pass through to the list.
                drag_ = reader_->drag_payload(*std::exchange(pressed_row_, std::nullopt));
                if (!drag_)
                    return false;
                QWidget* over = ghost_parent(list_);
                ghost_ = new DragGhost(QString::fromStdString(drag_->label), over);
            }
            moved(point);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            pressed_row_.reset();
            if (!drag_)
                return false;
            finish(mouse->position().toPoint());
            return true;
        }
        default:
            return false;
    }
}

void SidebarDragger::moved(QPoint point) {
    QWidget* viewport = list_->viewport();
    if (ghost_)
        ghost_->follow(viewport->mapTo(ghost_->parentWidget(), point));
    const bool over = viewport->rect().contains(point);
    // The height is in viewport coordinates; nullopt says that the pointer is outside the list.
    reader_->drag_moved(*drag_, over ? std::optional(static_cast<float>(point.y())) : std::nullopt);
}

void SidebarDragger::finish(QPoint point) {
    // drag_ is emptied before the Reader is called, so drag() reports none during the drop.
    const SidebarDrag drag = *std::exchange(drag_, std::nullopt);
    if (ghost_) {
        ghost_->hide();
        ghost_->deleteLater();
    }
    if (list_->viewport()->rect().contains(point))
        reader_->drop(drag);
    else
        reader_->end_drag();
}

}  // namespace vantrel
