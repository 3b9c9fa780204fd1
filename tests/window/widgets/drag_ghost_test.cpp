/*
 * Checks that the label drawn beside a drag appears at the first follow(), sits at the given
 * point, lets the mouse through to the row below, and is painted slightly see-through.
 */
#include "window/widgets/drag_ghost.h"

#include <gtest/gtest.h>

#include <QTest>

#include "window/look/theme.h"

namespace vantrel {
namespace {

TEST(DragGhost, FollowsThePointerOverTheWindowWithoutTakingClicks) {
    theme::set_current(theme::light());
    QWidget root;
    root.resize(300, 200);
    auto* row = new QWidget(&root);
    row->setGeometry(0, 0, 300, 30);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

    auto* ghost = new DragGhost(QStringLiteral("3 feeds"), &root);
    EXPECT_FALSE(ghost->isVisible());
    ghost->follow(QPoint(40, 12));
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->pos(), QPoint(40, 12));
    EXPECT_EQ(ghost->label(), QStringLiteral("3 feeds"));
    // The point lies 5 px right and 3 px down inside the ghost, yet childAt must pass over it.
    EXPECT_EQ(root.childAt(45, 15), row) << "the pointer sees through the ghost";
    EXPECT_EQ(root.findChild<DragGhost*>(QStringLiteral("drag-ghost")), ghost);

    // The selection colour at 0.9 over what is below.
    QImage under(ghost->size(), QImage::Format_ARGB32);
    // Black adds nothing to the blend, so each channel should be 0.9 of the selection's: 200 would
    // show as 180, give or take rounding.
    under.fill(Qt::black);
    ghost->render(&under, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor shown = under.pixelColor(2, ghost->height() / 2);
    const QColor selection = theme::light().selection;
    EXPECT_NEAR(shown.red(), selection.red() * 0.9, 2);
    EXPECT_NEAR(shown.blue(), selection.blue() * 0.9, 2);
    theme::set_current(theme::dark());
}

}  // namespace
}  // namespace vantrel
