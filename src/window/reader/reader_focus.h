// Which part of the main window has the keyboard focus: the Reader's focus handles.
//
// A handle stands for one focusable part (the window's root, the sidebar list, the item list, the
// search field, the edit field). The view that draws the part binds its widget to the handle;
// from then on Qt's focus is the truth, and the handle reports a blur when the widget loses the
// focus to another widget of the application (not when the window is deactivated or a popup
// opens). A handle without a widget keeps a focus of its own among the handles of its group, so
// the Reader's commands behave the same without views.
#pragma once

#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vantrel {

class FocusHandle;

// The handles that share one keyboard focus (those of one Reader).
class FocusGroup : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

private:
    friend class FocusHandle;

    std::vector<QPointer<FocusHandle>> handles_;
    QPointer<FocusHandle> current_;  // the focused handle among those without a widget
};

class FocusHandle : public QObject {
    Q_OBJECT

public:
    FocusHandle(FocusGroup* group, QObject* parent);

    // Binds the widget that takes the focus for this handle (null unbinds). The handle goes
    // back to its own focus when the widget is destroyed.
    void bind(QWidget* widget);

    QWidget* widget() const { return widget_; }

    // Moves the keyboard focus here.
    void focus();

    // True when this part has the keyboard focus itself (not one of its children).
    bool is_focused() const;

    // True when the focus is this part or inside it.
    bool contains_focused() const;

Q_SIGNALS:
    // The focus left this part for another one.
    void blurred();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusGroup* group_;
    QPointer<QWidget> widget_;
};

}  // namespace vantrel
