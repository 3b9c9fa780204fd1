// The sidebar tree: building it from rows and moving nodes, written as before/after tables in a
// small notation: "x F1(a b) y" is subscription x, folder 1 holding a and b, then subscription y.
// Subscription ids are letters (a = 1, b = 2, ...), folder ids the digits after "F".
#include "store/tree.h"

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::tree {
namespace {

std::int64_t letter_id(char c) {
    return c - 'a' + 1;
}

std::vector<Entry> parse(const std::string& text) {
    std::vector<Entry> entries;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ') {
            ++i;
        } else if (c == 'F') {
            std::size_t end = i + 1;
            while (std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            Entry folder = Entry::folder(std::stoll(text.substr(i + 1, end - i - 1)));
            i = end + 1;  // past "("
            for (; text[i] != ')'; ++i) {
                if (text[i] != ' ')
                    folder.feeds.push_back(letter_id(text[i]));
            }
            ++i;
            entries.push_back(std::move(folder));
        } else {
            entries.push_back(Entry::feed(letter_id(c)));
            ++i;
        }
    }
    return entries;
}

std::string show(const std::vector<Entry>& entries) {
    std::string out;
    const auto letter = [](std::int64_t id) {
        return std::string(1, static_cast<char>('a' + id - 1));
    };
    for (const Entry& entry : entries) {
        if (!out.empty())
            out += ' ';
        if (entry.kind == Kind::Feed) {
            out += letter(entry.id);
            continue;
        }
        out += "F" + std::to_string(entry.id) + "(";
        for (std::size_t k = 0; k < entry.feeds.size(); ++k)
            out += (k > 0 ? " " : "") + letter(entry.feeds[k]);
        out += ")";
    }
    return out;
}

// A subscription row with only what the tree reads.
Feed row(char c, std::optional<std::int64_t> folder, std::int64_t position) {
    Feed feed;
    feed.id = letter_id(c);
    feed.folder_id = folder;
    feed.position = position;
    return feed;
}

Node feed(char c) {
    return Node::feed(letter_id(c));
}

TEST(TreeBuild, OrdersByPositionWithFoldersFirstAtEqualPositions) {
    // Folders A (1) at 0 and B (2) at 2; x unfiled at 1, y and z in A, w unfiled at 2.
    const std::vector<Folder> folders = {{2, "B", 2, true}, {1, "A", 0, true}};
    std::vector<Feed> feeds(4);
    feeds[0] = row('x', std::nullopt, 1);
    feeds[1] = row('z', 1, 1);
    feeds[2] = row('w', std::nullopt, 2);
    feeds[3] = row('y', 1, 0);
    EXPECT_EQ(show(build(folders, feeds)), "F1(y z) x F2() w");
}

TEST(TreeBuild, OrphansStandAtTheTopLevelAndTiesGoById) {
    const std::vector<Folder> folders = {{1, "A", 0, true}};
    std::vector<Feed> feeds(4);
    feeds[0] = row('c', 1, 3);
    feeds[1] = row('b', 1, 3);
    feeds[2] = row('e', 9, 1);  // folder 9 is gone
    feeds[3] = row('d', std::nullopt, 1);
    EXPECT_EQ(show(build(folders, feeds)), "F1(b c) d e");
    EXPECT_EQ(show(build({}, {})), "");
}

TEST(Tree, ParentAndFeedOrder) {
    const auto entries = parse("x F1(a b) y F2()");
    EXPECT_EQ(parent(entries, letter_id('b')), std::optional<std::int64_t>(1));
    EXPECT_EQ(parent(entries, letter_id('x')), std::nullopt);
    EXPECT_EQ(parent(entries, letter_id('q')), std::nullopt);
    const std::vector<std::int64_t> order = {letter_id('x'), letter_id('a'), letter_id('b'),
                                             letter_id('y')};
    EXPECT_EQ(feed_order(entries), order);
}

TEST(Tree, TargetExists) {
    const auto entries = parse("x F1(a) F2()");
    EXPECT_TRUE(target_exists(entries, Placement::end()));
    EXPECT_TRUE(target_exists(entries, Placement::into(2)));
    EXPECT_FALSE(target_exists(entries, Placement::into(3)));
    EXPECT_TRUE(target_exists(entries, Placement::before(feed('a'))));
    EXPECT_TRUE(target_exists(entries, Placement::after(Node::folder(1))));
    EXPECT_FALSE(target_exists(entries, Placement::after(feed('q'))));
    // A folder id is not a subscription id, and the reverse.
    EXPECT_FALSE(target_exists(entries, Placement::after(Node::folder(24))));
    EXPECT_FALSE(target_exists(entries, Placement::after(Node::feed(2))));
}

struct MoveCase {
    const char* before;
    Node node;
    Placement placement;
    bool moved;
    const char* after;
};

TEST(TreeMoveNode, Table) {
    const MoveCase cases[] = {
        // Subscriptions.
        {"x F1(a b) y", feed('y'), Placement::after(feed('b')), true, "x F1(a b y)"},
        {"x F1(a b) y", feed('a'), Placement::before(Node::folder(1)), true, "x a F1(b) y"},
        {"x F1(a b) y", feed('x'), Placement::into(1), true, "F1(a b x) y"},
        {"x F1(a b) y", feed('b'), Placement::into(1), true, "x F1(a b) y"},
        {"x F1(a b) y", feed('a'), Placement::end(), true, "x F1(b) y a"},
        {"x F1(a b) y", feed('y'), Placement::before(feed('x')), true, "y x F1(a b)"},
        {"x y z", feed('x'), Placement::before(feed('y')), true, "x y z"},
        {"x F1(a b) y", feed('a'), Placement::after(feed('b')), true, "x F1(b a) y"},
        {"x F1(a b) y", feed('a'), Placement::before(feed('a')), false, "x F1(a b) y"},
        {"x F1(a b) y", feed('q'), Placement::end(), false, "x F1(a b) y"},
        {"x F1(a b) y", feed('x'), Placement::into(7), false, "x F1(a b) y"},
        {"x F1(a b) y", feed('x'), Placement::after(feed('q')), false, "x F1(a b) y"},
        // Folders never go into folders: onto a filed subscription they go beside its folder.
        {"x F1(a) F2(b c) y", Node::folder(1), Placement::after(feed('c')), true,
         "x F2(b c) F1(a) y"},
        {"x F1(a) F2(b c) y", Node::folder(1), Placement::before(feed('b')), true,
         "x F1(a) F2(b c) y"},
        {"x F1(a) F2(b c) y", Node::folder(2), Placement::before(feed('a')), true,
         "x F2(b c) F1(a) y"},
        {"x F1(a) F2(b c) y", Node::folder(1), Placement::into(2), true, "x F2(b c) F1(a) y"},
        {"x F1(a) F2(b c) y", Node::folder(2), Placement::before(feed('x')), true,
         "F2(b c) x F1(a) y"},
        {"x F1(a) F2(b c) y", Node::folder(1), Placement::end(), true, "x F2(b c) y F1(a)"},
        {"x F1(a) F2(b c) y", Node::folder(2), Placement::after(Node::folder(2)), false,
         "x F1(a) F2(b c) y"},
        {"x F1(a) F2(b c) y", Node::folder(2), Placement::into(2), false, "x F1(a) F2(b c) y"},
        {"x F1(a) F2(b c) y", Node::folder(2), Placement::after(feed('b')), false,
         "x F1(a) F2(b c) y"},
        {"x F1(a) F2(b c) y", Node::folder(5), Placement::end(), false, "x F1(a) F2(b c) y"},
    };
    for (const MoveCase& c : cases) {
        auto entries = parse(c.before);
        SCOPED_TRACE(std::string(c.before) + " moving " +
                     (c.node.kind == Kind::Feed ? "feed " : "folder ") + std::to_string(c.node.id));
        EXPECT_EQ(move_node(entries, c.node, c.placement), c.moved);
        EXPECT_EQ(show(entries), c.after);
    }
}

TEST(TreeResolve, DraggedFolderOntoFiledSubscriptionGoesBesideItsFolder) {
    const auto entries = parse("x F1(a) F2(b c)");
    EXPECT_EQ(resolve(entries, Node::folder(1), Placement::before(feed('c'))),
              Placement::before(Node::folder(2)));
    EXPECT_EQ(resolve(entries, Node::folder(1), Placement::into(2)),
              Placement::after(Node::folder(2)));
    EXPECT_EQ(resolve(entries, Node::folder(1), Placement::after(feed('x'))),
              Placement::after(feed('x')));
    EXPECT_EQ(resolve(entries, Node::folder(1), Placement::into(1)), std::nullopt);
    EXPECT_EQ(resolve(entries, feed('b'), Placement::into(1)), Placement::into(1));
    EXPECT_EQ(resolve(entries, feed('b'), Placement::after(feed('b'))), std::nullopt);
}

struct MoveFeedsCase {
    const char* before;
    const char* ids;
    Placement placement;
    bool moved;
    const char* after;
};

TEST(TreeMoveFeeds, Table) {
    const MoveFeedsCase cases[] = {
        {"x F1(a b) y", "ab", Placement::end(), true, "x F1() y a b"},
        {"x F1(a b) y", "yx", Placement::into(1), true, "F1(a b y x)"},
        {"a F1(b c)", "ab", Placement::into(1), true, "F1(c a b)"},
        {"x F1(a b) y z", "zx", Placement::before(feed('b')), true, "F1(a z x b) y"},
        {"x F1(a b) y z", "xz", Placement::after(feed('b')), true, "F1(a b x z) y"},
        {"x F1(a b) y z", "ab", Placement::before(Node::folder(1)), true, "x a b F1() y z"},
        {"x F1(a b) y z", "ab", Placement::after(feed('y')), true, "x F1() y a b z"},
        {"x F1(a b) y z", "a", Placement::after(feed('y')), true, "x F1(b) y a z"},
        // Nothing moves when the target is one of the moved, something is missing, or the
        // list or the tree is empty.
        {"x F1(a b) y", "ay", Placement::before(feed('y')), false, "x F1(a b) y"},
        {"x F1(a b) y", "aq", Placement::end(), false, "x F1(a b) y"},
        {"x F1(a b) y", "ax", Placement::into(4), false, "x F1(a b) y"},
        {"x F1(a b) y", "", Placement::end(), false, "x F1(a b) y"},
        {"", "a", Placement::end(), false, ""},
        // A single subscription follows the single move, including its refusal to sit by itself.
        {"x F1(a b) y", "a", Placement::after(feed('a')), false, "x F1(a b) y"},
    };
    for (const MoveFeedsCase& c : cases) {
        auto entries = parse(c.before);
        std::vector<std::int64_t> ids;
        for (const char* p = c.ids; *p != '\0'; ++p)
            ids.push_back(letter_id(*p));
        SCOPED_TRACE(std::string(c.before) + " moving " + c.ids);
        EXPECT_EQ(move_feeds(entries, ids, c.placement), c.moved);
        EXPECT_EQ(show(entries), c.after);
    }
}

TEST(TreeRemoveFolder, SubscriptionsTakeItsPlace) {
    auto entries = parse("x F1(a b) y");
    remove_folder(entries, 1);
    EXPECT_EQ(show(entries), "x a b y");
    remove_folder(entries, 5);
    EXPECT_EQ(show(entries), "x a b y");
}

}  // namespace
}  // namespace vantrel::tree
