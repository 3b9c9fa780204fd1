#include "window/input/keymap.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace vantrel {

namespace {

constexpr const char* kContextProperty = "vantrel_key_context";
constexpr const char* kKeymapProperty = "vantrel_keymap";

// Widget handlers by widget; an entry leaves with its widget (see set_action_handler).
std::unordered_map<const QWidget*, std::function<bool(Action)>>& widget_handlers() {
    static std::unordered_map<const QWidget*, std::function<bool(Action)>> handlers;
    return handlers;
}

std::array<std::function<void()>, kActionCount>& application_handlers() {
    static std::array<std::function<void()>, kActionCount> handlers;
    return handlers;
}

// The next widget of a chain: the parent, up to and including the window.
QWidget* next_in_chain(const QWidget* widget) {
    return widget->isWindow() ? nullptr : widget->parentWidget();
}

bool is_strict_ancestor(const QWidget* ancestor, const QWidget* widget) {
    for (const QWidget* w = widget ? next_in_chain(widget) : nullptr; w; w = next_in_chain(w))
        if (w == ancestor)
            return true;
    return false;
}

bool takes_part(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = next_in_chain(w))
        if (w->property(kKeymapProperty).toBool() || key_context(w))
            return true;
    return false;
}

bool in_popup(const QWidget* widget) {
    return widget->window()->windowType() == Qt::Popup;
}

class KeymapFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        if (!first_delivery(widget, event)) {
            // A key the focused widget was given as text goes no further, even when ignored.
            if (event == swallowed_) {
                event->accept();
                return true;
            }
            return false;
        }
        swallowed_ = nullptr;
        if (in_popup(widget) || !takes_part(widget))
            return false;
        const auto& key_event = static_cast<const QKeyEvent&>(*event);
        const std::vector<KeyContext> chain = context_chain(widget);
        const KeyBinding* binding = match_binding(key_bindings(), keystroke_of(key_event), chain);
        if (!binding)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Claim the key: no QShortcut fires, the key press comes to the widget (and to us).
            event->accept();
            return true;
        }
        if (!binding->action) {
            swallowed_ = event;
            return false;
        }
        event->accept();
        dispatch_action(*binding->action, widget);
        return true;
    }

private:
    // Qt hands an ignored key event to each parent in turn, up to the window. The keymap acts
    // once, where the event starts: at the window's focus widget, or, when the window has none,
    // at the first receiver (the same event reaching that receiver's parent is propagation).
    bool first_delivery(QWidget* widget, const QEvent* event) {
        bool first;
        if (const QWidget* focus = widget->window()->focusWidget()) {
            first = !is_strict_ancestor(widget, focus);
        } else {
            first = !(event == last_event_ && event->type() == last_type_ && last_receiver_ &&
                      next_in_chain(last_receiver_) == widget);
        }
        last_event_ = event;
        last_type_ = event->type();
        last_receiver_ = widget;
        return first;
    }

    const QEvent* last_event_ = nullptr;  // only compared, never read through
    QEvent::Type last_type_ = QEvent::None;
    QPointer<QWidget> last_receiver_;
    const QEvent* swallowed_ = nullptr;  // the no-op key now being delivered
};

QPointer<KeymapFilter>& installed_filter() {
    static QPointer<KeymapFilter> filter;
    return filter;
}

}  // namespace

void install_keymap() {
    QPointer<KeymapFilter>& filter = installed_filter();
    if (filter || !qApp)
        return;
    filter = new KeymapFilter(qApp);
    qApp->installEventFilter(filter);
}

void set_key_context(QWidget* widget, KeyContext context) {
    widget->setProperty(kContextProperty, static_cast<int>(context));
}

std::optional<KeyContext> key_context(const QWidget* widget) {
    const QVariant value = widget->property(kContextProperty);
    if (!value.isValid())
        return std::nullopt;
    return static_cast<KeyContext>(value.toInt());
}

std::vector<KeyContext> context_chain(const QWidget* widget) {
    std::vector<KeyContext> chain;
    for (const QWidget* w = widget; w; w = next_in_chain(w))
        if (std::optional<KeyContext> context = key_context(w))
            chain.push_back(*context);
    return chain;
}

void use_keymap(QWidget* widget) {
    widget->setProperty(kKeymapProperty, true);
}

void set_action_handler(QWidget* widget, std::function<bool(Action)> handler) {
    auto& handlers = widget_handlers();
    if (!handler) {
        handlers.erase(widget);
        return;
    }
    const bool known = handlers.contains(widget);
    handlers[widget] = std::move(handler);
    if (!known)
        QObject::connect(widget, &QObject::destroyed, qApp,
                         [widget] { widget_handlers().erase(widget); });
}

void set_application_action(Action action, std::function<void()> handler) {
    application_handlers()[static_cast<std::size_t>(action)] = std::move(handler);
}

bool dispatch_action(Action action, QWidget* from) {
    if (is_input_action(action)) {
        const std::vector<KeyContext> chain =
            from ? context_chain(from) : std::vector<KeyContext>{};
        if (std::find(chain.begin(), chain.end(), KeyContext::Input) == chain.end())
            return false;
    }
    for (QWidget* w = from; w; w = next_in_chain(w)) {
        // A handler may close the window: keep the chain only while it lives.
        QPointer<QWidget> alive = w;
        if (auto* listener = dynamic_cast<ActionListener*>(w);
            listener && listener->handle_action(action))
            return true;
        if (!alive)
            break;
        const auto& handlers = widget_handlers();
        if (auto it = handlers.find(w); it != handlers.end()) {
            // Copied: the handler may replace itself while it runs.
            const std::function<bool(Action)> handler = it->second;
            if (handler(action))
                return true;
        }
        if (!alive)
            break;
    }
    const std::function<void()> handler = application_handlers()[static_cast<std::size_t>(action)];
    if (!handler)
        return false;
    handler();
    return true;
}

bool dispatch_action(Action action) {
    QWidget* from = QApplication::focusWidget();
    if (from && in_popup(from))
        from = nullptr;
    if (!from) {
        QWidget* active = QApplication::activeWindow();
        if (active && !in_popup(active))
            from = active->focusWidget() ? active->focusWidget() : active;
    }
    return dispatch_action(action, from);
}

}  // namespace vantrel
