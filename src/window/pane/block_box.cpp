#include "window/pane/block_box.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

namespace {

class ClickFilter : public QObject {
public:
    ClickFilter(std::function<void()> action, QWidget* widget)
        : QObject(widget), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton)
                    return false;
                pressed_ = true;
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton || !pressed_)
                    return false;
                pressed_ = false;
                if (widget->rect().contains(mouse->position().toPoint()))
                    action_();
                return true;
            }
            default:
                return false;
        }
    }

private:
    std::function<void()> action_;
    bool pressed_ = false;
};

}  // namespace

void on_click(QWidget* widget, std::function<void()> action) {
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(new ClickFilter(std::move(action), widget));
}

QSize preferred_size(const QWidget* child) {
    // A fixed-size widget without a size hint of its own (a button) is its fixed size.
    return child->sizeHint().expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
}

int child_height(const QWidget* child, int width) {
    if (child->isHidden())
        return 0;
    if (child->hasHeightForWidth())
        return child->heightForWidth(width);
    return preferred_size(child).height();
}

BlockBox::BlockBox(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (look_.border)
        look_.padding += QMargins(1, 1, 1, 1);
    if (look_.left_border)
        look_.padding.setLeft(look_.padding.left() + 2);
}

void BlockBox::add(QWidget* child, std::optional<int> margin) {
    child->setParent(this);
    children_.push_back({child, margin});
    cached_width_ = -1;
}

void BlockBox::relayout() {
    cached_width_ = -1;
    for (const Child& child : children_) {
        if (auto* box = qobject_cast<BlockBox*>(child.widget))
            box->relayout();
    }
    place();
}

int BlockBox::heightForWidth(int width) const {
    if (width == cached_width_)
        return cached_height_;
    const int inner = std::max(0, width - look_.padding.left() - look_.padding.right());
    int height = look_.padding.top() + look_.padding.bottom();
    bool first = true;
    for (const Child& child : children_) {
        if (child.widget->isHidden())
            continue;
        height += child.margin.value_or(first ? 0 : look_.gap);
        height += child_height(child.widget, inner);
        first = false;
    }
    cached_width_ = width;
    cached_height_ = height;
    return height;
}

QSize BlockBox::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

void BlockBox::place() {
    const int inner = std::max(0, width() - look_.padding.left() - look_.padding.right());
    int y = look_.padding.top();
    bool first = true;
    for (const Child& child : children_) {
        if (child.widget->isHidden())
            continue;
        y += child.margin.value_or(first ? 0 : look_.gap);
        const int height = child_height(child.widget, inner);
        child.widget->setGeometry(look_.padding.left(), y, inner, height);
        y += height;
        first = false;
    }
}

void BlockBox::resizeEvent(QResizeEvent*) {
    place();
}

void BlockBox::paintEvent(QPaintEvent*) {
    if (!look_.background && !look_.border && !look_.left_border)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (look_.background) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.background->resolve());
        painter.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
    }
    if (look_.border) {
        painter.setPen(QPen(look_.border->resolve(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, look_.radius, look_.radius);
    }
    if (look_.left_border)
        painter.fillRect(QRect(0, 0, 2, height()), look_.left_border->resolve());
}

FlowRow::FlowRow(int gap, int line_gap, QWidget* parent)
    : QWidget(parent), gap_(gap), line_gap_(line_gap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowRow::add(QWidget* child, int indent) {
    child->setParent(this);
    children_.push_back({child, indent});
}

int FlowRow::arrange(int width, bool apply) const {
    // Lines of (child, x, size), then each child centred on its line.
    struct Placed {
        QWidget* widget;
        int x;
        QSize size;
    };

    std::vector<std::vector<Placed>> lines(1);
    int x = 0;
    for (const Child& child : children_) {
        if (child.widget->isHidden())
            continue;
        const QSize size = preferred_size(child.widget);
        const int w = std::min(size.width(), width);
        const int lead = lines.back().empty() ? child.indent : gap_ + child.indent;
        if (!lines.back().empty() && x + lead + w > width) {
            lines.emplace_back();
            x = 0;
        }
        x += lines.back().empty() ? child.indent : gap_ + child.indent;
        lines.back().push_back({child.widget, x, QSize(w, size.height())});
        x += w;
    }
    int y = 0;
    bool first = true;
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        if (!first)
            y += line_gap_;
        int height = 0;
        for (const Placed& placed : line)
            height = std::max(height, placed.size.height());
        if (apply) {
            for (const Placed& placed : line) {
                placed.widget->setGeometry(placed.x, y + (height - placed.size.height()) / 2,
                                           placed.size.width(), placed.size.height());
            }
        }
        y += height;
        first = false;
    }
    return y;
}

int FlowRow::heightForWidth(int width) const {
    return arrange(width, false);
}

QSize FlowRow::sizeHint() const {
    int width = 0;
    for (const Child& child : children_) {
        if (!child.widget->isHidden())
            width += preferred_size(child.widget).width() + child.indent + (width > 0 ? gap_ : 0);
    }
    return {width, arrange(std::max(width, this->width()), false)};
}

void FlowRow::resizeEvent(QResizeEvent*) {
    arrange(width(), true);
}

}  // namespace vantrel
