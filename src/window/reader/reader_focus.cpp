// Focus handles over Qt's focus, with a focus of their own while no widget is bound.
#include "window/reader/reader_focus.h"

#include <QApplication>
#include <QFocusEvent>

namespace vantrel {

FocusHandle::FocusHandle(FocusGroup* group, QObject* parent) : QObject(parent), group_(group) {
    group->handles_.emplace_back(this);
}

void FocusHandle::bind(QWidget* widget) {
    if (widget_)
        widget_->removeEventFilter(this);
    widget_ = widget;
    if (!widget)
        return;
    widget->installEventFilter(this);
    if (widget->focusPolicy() == Qt::NoFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    // A bound handle that held the group's focus hands it to its widget.
    if (group_->current_ == this) {
        group_->current_ = nullptr;
        widget->setFocus(Qt::OtherFocusReason);
    }
}

void FocusHandle::focus() {
    if (widget_) {
        widget_->setFocus(Qt::OtherFocusReason);
        return;
    }
    FocusHandle* previous = group_->current_;
    if (previous == this)
        return;
    group_->current_ = this;
    // Moving the focus between handles without widgets blurs the one that had it; a focused
    // widget of the group loses Qt's focus so that only one part is focused.
    if (QWidget* focused = QApplication::focusWidget()) {
        for (const QPointer<FocusHandle>& other : group_->handles_) {
            if (other && other->widget_ == focused)
                focused->clearFocus();
        }
    }
    if (previous)
        Q_EMIT previous->blurred();
}

bool FocusHandle::is_focused() const {
    if (widget_)
        return widget_->hasFocus();
    return group_->current_ == this;
}

bool FocusHandle::contains_focused() const {
    if (!widget_)
        return group_->current_ == this;
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == widget_ || widget_->isAncestorOf(focused));
}

bool FocusHandle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Q_EMIT blurred();
    } else if (watched == widget_ && event->type() == QEvent::FocusIn) {
        // Qt's focus moved to a widget of the group: no handle keeps a focus of its own.
        if (FocusHandle* previous = group_->current_; previous && previous != this) {
            group_->current_ = nullptr;
            Q_EMIT previous->blurred();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vantrel
