// Sidebar drag and drop over a seeded tree:
//
//   row 0 Today, 1 All, 2 t1, 3 folder F (open), 4 f1, 5 f2, 6 folder G (closed, holds g1), 7 t2
#include "window/views/sidebar_drag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "layout_testing.h"
#include "views_testing.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/drag_ghost.h"

namespace vantrel::testing {
namespace {

using tree::Entry;
using tree::Node;
using tree::Placement;
using Target = std::optional<std::pair<Placement, DropIndicator>>;

DropIndicator line(std::size_t row, bool after, bool nested = false) {
    return {false, after, nested, row};
}

DropIndicator outline(std::size_t row) {
    return {true, false, false, row};
}

class DragTest : public ReaderTest {
protected:
    void SetUp() override {
        t1 = add_feed(refused_url("t1"));
        f = add_folder("F");
        f1 = add_feed(refused_url("f1"), f);
        f2 = add_feed(refused_url("f2"), f);
        g = add_folder("G", false);
        g1 = add_feed(refused_url("g1"), g);
        t2 = add_feed(refused_url("t2"));
    }

    std::int64_t t1 = 0, f = 0, f1 = 0, f2 = 0, g = 0, g1 = 0, t2 = 0;
};

TEST_F(DragTest, DropTargetsByRowAndFraction) {
    auto reader = open();
    ASSERT_EQ(reader->rows.size(), 8u);

    struct Case {
        Node node;
        std::vector<std::int64_t> ids;
        double row;  // row index plus the fraction of the row height
        Target expected;
    };

    const Case cases[] = {
        // Today and All: before the first top-level entry.
        {Node::feed(t2), {}, 0.7, {{Placement::before(Node::feed(t1)), line(2, false)}}},
        {Node::folder(g), {}, 1.2, {{Placement::before(Node::feed(t1)), line(2, false)}}},
        // A folder row: a folder goes by the half, a subscription by the upper quarter.
        {Node::folder(g), {}, 3.3, {{Placement::before(Node::folder(f)), line(3, false)}}},
        {Node::folder(g), {}, 3.6, std::nullopt},  // after F is where G stands
        {Node::feed(t2), {}, 3.2, {{Placement::before(Node::folder(f)), line(3, false)}}},
        {Node::feed(t2), {}, 3.3, {{Placement::into(f), outline(3)}}},
        {Node::feed(t2), {}, 6.3, {{Placement::into(g), outline(6)}}},
        {Node::feed(t1), {}, 3.2, std::nullopt},  // right below itself
        // A subscription row: before or after it by the half, indented inside a folder.
        {Node::feed(t2), {}, 4.4, {{Placement::before(Node::feed(f1)), line(4, false, true)}}},
        {Node::feed(t2), {}, 5.6, {{Placement::after(Node::feed(f2)), line(5, true, true)}}},
        {Node::feed(f1), {}, 5.3, std::nullopt},
        {Node::feed(t1), {}, 2.3, std::nullopt},  // on itself
        {Node::feed(t1), {}, 7.6, {{Placement::after(Node::feed(t2)), line(7, true)}}},
        // A folder over a subscription inside another folder goes beside that folder.
        {Node::folder(g), {}, 4.4, {{Placement::before(Node::folder(f)), line(3, false)}}},
        {Node::folder(g), {}, 5.6, std::nullopt},  // after F again
        {Node::folder(g), {}, 7.6, {{Placement::after(Node::feed(t2)), line(7, true)}}},
        // Past the last row: the end.
        {Node::feed(f1), {}, 9.5, {{Placement::end(), line(7, true)}}},
        {Node::feed(t2), {}, 9.5, std::nullopt},
        // Several subscriptions move as one run.
        {Node::feed(t1),
         {t1, t2},
         4.2,
         {{Placement::before(Node::feed(f1)), line(4, false, true)}}},
        {Node::feed(f1), {f1, f2}, 3.5, std::nullopt},  // into the folder they fill
    };
    for (const int size : {10, 13, 18}) {
        reader->prefs.list_text = static_cast<std::uint8_t>(size);
        const double height = 2.0 * size;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "size " << size << ", row " << c.row << ", node " << c.node.id);
            const auto y = static_cast<float>(c.row * height);
            EXPECT_EQ(reader->drop_target_at(c.node, c.ids, y), c.expected);
        }
    }

    // 51 px below the top at 13 px lies in the All row; scrolled down by a row it lies in t1's.
    reader->prefs.list_text = 13;
    const Target first = {{Placement::before(Node::feed(t1)), line(2, false)}};
    EXPECT_EQ(reader->drop_target_at(Node::feed(t2), {}, 51), first);
    reader->sidebar_scroll.handle->offset = -26;
    EXPECT_EQ(reader->drop_target_at(Node::feed(t2), {}, 51),
              Target({{Placement::after(Node::feed(t1)), line(2, true)}}));
    EXPECT_EQ(reader->drop_target_at(Node::feed(t2), {}, -40), first) << "above the top is 0";
    reader->sidebar_scroll.handle->offset = 0;

    // After a folder: below the last subscription shown inside it. With G first, the rows are
    // 0 Today, 1 All, 2 G, 3 t1, 4 F, 5 f1, 6 f2, 7 t2.
    reader->move_node(Node::folder(g), Placement::before(Node::feed(t1)));
    EXPECT_EQ(reader->drop_target_at(Node::folder(g), {}, 6.6f * 26),
              Target({{Placement::after(Node::folder(f)), line(6, true)}}));
}

TEST_F(DragTest, PayloadOfEachRow) {
    add_items(t1, {"example"}, 1'700'000'000);
    auto reader = open();
    reader->click_row(2, {});
    reader->click_row(4, {false, true, 1, true});
    reader->click_row(7, {false, true, 1, true});
    ASSERT_EQ(reader->multi.size(), 3u);

    EXPECT_FALSE(reader->drag_payload(0));
    EXPECT_FALSE(reader->drag_payload(1));
    EXPECT_EQ(reader->drag_payload(3), (SidebarDrag{Node::folder(f), {}, "F"}));
    EXPECT_EQ(reader->drag_payload(4), (SidebarDrag{Node::feed(f1), {t1, f1, t2}, "3 feeds"}));
    EXPECT_EQ(reader->drag_payload(5), (SidebarDrag{Node::feed(f2), {}, refused_url("f2")}));

    // Not the row whose name is being edited, and nothing while searching.
    reader->edit = InputState::make(input_kind::RenameFolder{f}, "F");
    EXPECT_FALSE(reader->drag_payload(3));
    reader->edit = InputState::make(input_kind::EditFeedUrl{f2}, "x");
    EXPECT_FALSE(reader->drag_payload(5));
    EXPECT_TRUE(reader->drag_payload(3));
    reader->edit.reset();
    reader->search.buffer.insert("example");
    reader->run_search();
    ASSERT_TRUE(finish_search(*reader));
    ASSERT_GT(reader->rows.size(), 2u);
    ASSERT_EQ(reader->rows[2], SidebarRow::feed(t1));
    EXPECT_FALSE(reader->drag_payload(2));
}

TEST_F(DragTest, DropsAreStored) {
    struct Case {
        const char* name;
        SidebarDrag drag;
        double row;
        std::vector<Entry> expected;
        bool g_open;
    };

    const Case cases[] = {
        {"one subscription into a closed folder",
         {Node::feed(t1), {}, ""},
         6.5,
         {Entry::folder(f, {f1, f2}), Entry::folder(g, {g1, t1}), Entry::feed(t2)},
         true},
        {"a folder before another",
         {Node::folder(g), {}, ""},
         3.2,
         {Entry::feed(t1), Entry::folder(g, {g1}), Entry::folder(f, {f1, f2}), Entry::feed(t2)},
         false},
        {"three subscriptions in sidebar order",
         {Node::feed(t2), {t1, f2, t2}, ""},
         6.5,
         {Entry::folder(f, {f1}), Entry::folder(g, {g1, t1, f2, t2})},
         true},
        {"a subscription out of its folder to the end",
         {Node::feed(f1), {}, ""},
         9.0,
         {Entry::feed(t1), Entry::folder(f, {f2}), Entry::folder(g, {g1}), Entry::feed(t2),
          Entry::feed(f1)},
         false},
    };
    const std::vector<Entry> seeded = stored_entries(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seed().save_layout(seeded));
        ASSERT_TRUE(seed().set_folder_expanded(g, false));
        auto reader = open();
        reader->drag_moved(c.drag, static_cast<float>(c.row * 26));
        ASSERT_TRUE(reader->drop_target);
        reader->drop(c.drag);
        EXPECT_FALSE(reader->drop_target);
        EXPECT_EQ(stored_entries(path()), c.expected);
        EXPECT_EQ(reader->entries, c.expected);
        EXPECT_EQ(stored_folder(path(), g).expanded, c.g_open);
    }
}

TEST_F(DragTest, DropsThatChangeNothingShowNothingAndStoreNothing) {
    auto reader = open();
    const std::vector<Entry> before = stored_entries(path());
    const SidebarDrag drag{Node::feed(f1), {}, ""};
    reader->drag_moved(drag, 5.6f * 26);  // after f2
    ASSERT_TRUE(reader->drop_target);
    reader->drag_moved(drag, 5.3f * 26);  // before f2: where it is
    EXPECT_FALSE(reader->drop_target);
    reader->drop(drag);
    EXPECT_EQ(stored_entries(path()), before);

    // A pending drop is forgotten once the pointer leaves the list.
    reader->drag_moved(drag, 7.6f * 26);
    ASSERT_TRUE(reader->drop_target);
    reader->drag_moved(drag, std::nullopt);
    EXPECT_FALSE(reader->drop_target);
}

TEST_F(DragTest, DeletingAFolderLeavesItsSubscriptionsWhereItStood) {
    auto reader = open();
    reader->delete_folder(f);
    const std::vector<Entry> expected = {Entry::feed(t1), Entry::feed(f1), Entry::feed(f2),
                                         Entry::folder(g, {g1}), Entry::feed(t2)};
    EXPECT_EQ(stored_entries(path()), expected);
    EXPECT_EQ(stored_folder(path(), f).id, 0) << "the folder is gone";
}

// ---- Dragging with the mouse

class DragViewTest : public DragTest {
protected:
    // Presses on a row's middle, moves past the drag distance, then to `to`.
    void drag(FeedList* list, std::size_t row, QPoint to) {
        QWidget* viewport = list->viewport();
        const QPoint from = list->row_rect(row).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, from + QPoint(0, QApplication::startDragDistance() + 2));
        QTest::mouseMove(viewport, to);
    }
};

TEST_F(DragViewTest, DraggingASubscriptionOntoAClosedFolder) {
    auto window = open_view();
    FeedList* list = window.view->sidebar()->list();
    const QRect folder_row = list->row_rect(6);

    // The lower three quarters: into the folder, which opens.
    drag(list, 2, QPoint(folder_row.center().x(), folder_row.top() + folder_row.height() / 2));
    QPointer<DragGhost> ghost = window.find<DragGhost>("drag-ghost");
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->label(), QString::fromStdString(refused_url("t1")));
    ASSERT_TRUE(window.reader->drop_target);
    EXPECT_EQ(window.reader->drop_target->second, outline(6));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, folder_row.center());
    EXPECT_TRUE(!ghost || !ghost->isVisible());
    EXPECT_EQ(stored_entries(path()), (std::vector{Entry::folder(f, {f1, f2}),
                                                   Entry::folder(g, {g1, t1}), Entry::feed(t2)}));
    EXPECT_TRUE(stored_folder(path(), g).expanded);
    EXPECT_EQ(window.reader->filter, ListFilter::all()) << "a drag is no click";

    // Rows now: 0 Today, 1 All, 2 F, 3 f1, 4 f2, 5 G, 6 g1, 7 t1, 8 t2. The upper quarter of
    // G's row: before the folder.
    const QRect g_row = list->row_rect(5);
    drag(list, 8, QPoint(g_row.center().x(), g_row.top() + 2));
    EXPECT_EQ(window.reader->drop_target->second, line(5, false));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {},
                        QPoint(g_row.center().x(), g_row.top() + 2));
    EXPECT_EQ(stored_entries(path()), (std::vector{Entry::folder(f, {f1, f2}), Entry::feed(t2),
                                                   Entry::folder(g, {g1, t1})}));
}

TEST_F(DragViewTest, ReleasingOutsideTheListMovesNothing) {
    auto window = open_view();
    FeedList* list = window.view->sidebar()->list();
    const std::vector<Entry> before = stored_entries(path());
    drag(list, 2, list->row_rect(7).center());
    ASSERT_TRUE(window.reader->drop_target);
    const QPoint outside(list->viewport()->width() + 50, list->row_rect(7).center().y());
    QTest::mouseMove(list->viewport(), outside);
    EXPECT_FALSE(window.reader->drop_target);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, outside);
    EXPECT_EQ(stored_entries(path()), before);
}

}  // namespace
}  // namespace vantrel::testing
