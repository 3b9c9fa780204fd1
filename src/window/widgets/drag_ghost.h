// The label that follows the pointer while sidebar feeds are dragged: a small box over the
// window's content, showing the drag's label ("3 feeds", a feed's title, a folder's name).
#pragma once

#include <QString>
#include <QWidget>

namespace vantrel {

// Padding 2 px above and below and 8 px beside, 6 px corners, the selection colour at opacity
// 0.9, the label at 14 px in white. It lets every mouse event through to what is under it.
class DragGhost : public QWidget {
    Q_OBJECT

public:
    // A ghost floating over `parent` (normally the window's root view), hidden until `follow`.
    DragGhost(const QString& label, QWidget* parent);

    const QString& label() const { return label_; }

    // Puts the ghost under the pointer, at `position` in the parent's coordinates, shows it and
    // raises it above its siblings.
    void follow(QPoint position);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

}  // namespace vantrel
