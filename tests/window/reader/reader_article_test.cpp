// Opening an item: the read mark, the byline, the blocks and their images, keeping the selection
// on the article shown when an item cannot be read, and following the article's subscription.
#include <climits>
#include <ctime>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../audio/fake_platform_player.h"
#include "commands_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Sets TZ for the test and puts the old zone back afterwards.
class ScopedZone {
public:
    // Changing TZ is not enough by itself; tzset makes the C library read the variable again.
    explicit ScopedZone(const char* zone) : env_(std::make_unique<ScopedEnv>("TZ", zone)) {
        tzset();
    }

    ~ScopedZone() {
        // The variable must be restored before tzset runs. Left to the member's own destruction,
        // that would happen after this body, and the library would keep the test's zone.
        env_.reset();
        tzset();
    }

private:
    std::unique_ptr<ScopedEnv> env_;
};

class ArticleTest : public ReaderTest {
protected:
    // Saves one item and finds its id by title in the list of all items, so titles must differ
    // across every feed of a test. Returns 0 when the title is not found.
    std::int64_t store(std::int64_t feed, NewItem item) {
        EXPECT_TRUE(seed().upsert_items(feed, {&item, 1}));
        auto listed = seed().items(ListFilter::all());
        for (const ItemSummary& summary : listed.value()) {
            if (summary.title == item.title)
                return summary.id;
        }
        return 0;
    }

    static NewItem item(std::string title, std::int64_t published) {
        NewItem made;
        // The title doubles as the guid and has to be copied here, before the next line moves it
        // away.
        made.guid = title;
        made.title = std::move(title);
        made.published = published;
        return made;
    }
};

TEST_F(ArticleTest, Bylines) {
    ScopedZone utc("UTC");
    const auto feed = add_feed("https://a.example/");
    // 7 March 2024 09:05 UTC.
    constexpr std::int64_t kMarch7 = 1'709'802'300;
    NewItem with_author = item("with author", kMarch7);
    with_author.author = "Ann Lee";
    store(feed, with_author);
    // Six days before 7 March at the same time of day, so 1 March at 09:05.
    store(feed, item("without author", kMarch7 - 86'400 * 6));
    // Fault mended: a date that cannot be shown left "Ann Lee · ".
    NewItem far = item("far future", LLONG_MAX);
    far.author = "Ann Lee";
    store(feed, far);
    auto reader = open();
    reader->show_feed(ListFilter::feed(feed));

    // Keyed by title, so the expected entries stand in alphabetical order whatever order the list
    // has.
    std::map<std::string, std::string> bylines;
    for (std::size_t index = 0; index < reader->items.size(); ++index) {
        reader->select_item(index);
        ASSERT_TRUE(reader->article);
        bylines[reader->article->title] = reader->article->meta;
    }
    // When the date cannot be shown, the separator goes with it and only the author remains.
    EXPECT_THAT(bylines, ElementsAre(Pair("far future", "Ann Lee"),
                                     Pair("with author", "Ann Lee · 7 March 2024 at 09:05"),
                                     Pair("without author", "1 March 2024 at 09:05")));
}

TEST_F(ArticleTest, OpeningMarksReadOnce) {
    const auto feed = add_feed("https://a.example/");
    add_items(feed, {"one", "two"}, now_seconds());
    auto reader = open();
    reader->select_item(0);
    const auto id = reader->items[0].id;
    EXPECT_EQ(reader->selected, id);
    EXPECT_TRUE(reader->items[0].read);
    EXPECT_TRUE(reader->kept.contains(id));
    // Two unread items less the one just opened: the subscription's count follows without a reload
    // by the test.
    EXPECT_EQ(reader->feeds.front().unread, 1);

    // Selecting the open item again reads nothing and marks nothing.
    ASSERT_TRUE(reader->db.set_read(id, false));
    // The stored read mark was cleared and the shown title changed, so a second load of the item
    // would show up as the stored title, and a second marking as a read row.
    reader->article->title = "as shown";
    reader->select_item(0);
    EXPECT_EQ(reader->article->title, "as shown");
    auto detail = reader->db.items(ListFilter::all());
    ASSERT_TRUE(detail);
    EXPECT_EQ(
        std::count_if(detail->begin(), detail->end(), [](const ItemSummary& s) { return s.read; }),
        0);
    reader->select_item(7);  // past the end: nothing
    EXPECT_EQ(reader->selected, id);
}

TEST_F(ArticleTest, BlocksLeaveOutTheEpisodeAndImagesArePruned) {
    const auto feed = add_feed("https://a.example/");
    NewItem episode = item("episode", 2000);
    episode.link = "https://a.example/posts/1";
    episode.audio = "https://a.example/ep.mp3";
    episode.content =
        "<p>Hear it</p><audio src=\"/ep.mp3\"></audio><audio src=\"/extra.mp3\"></audio>"
        "<img src=\"pic.png\"><img src=\"pic.png\"><img src=\"/shared.png\">";
    const auto first = store(feed, episode);
    NewItem other = item("other", 1000);
    other.content = "<img src=\"https://a.example/shared.png\">";
    store(feed, other);
    auto reader = open();
    ASSERT_EQ(reader->items[0].id, first);
    reader->select_item(0);

    std::vector<std::string> audio;
    for (const text::Block& block : reader->article->blocks) {
        if (const auto* a = block.get<text::Block::Audio>())
            audio.push_back(a->url);
    }
    // Relative addresses are resolved first: "/ep.mp3" becomes the item's own audio and is left
    // out of the blocks, while "/extra.mp3" stays.
    EXPECT_THAT(audio, ElementsAre("https://a.example/extra.mp3"));
    EXPECT_EQ(reader->article->audio, "https://a.example/ep.mp3");
    EXPECT_EQ(reader->article->link, "https://a.example/posts/1");

    // What the next article does not show leaves the cache; what it shows stays.
    reader->article_images["https://a.example/posts/pic.png"] = ImageState{};
    // Marked as loaded with a real image, so the check on its kind below can tell an entry that
    // was kept from one that was created anew.
    reader->article_images["https://a.example/shared.png"] =
        ImageState{ImageState::Kind::Loaded, QImage(1, 1, QImage::Format_RGB32), 1, 1};
    reader->select_item(1);
    // Both articles show shared.png, the second by its full address. The key is the resolved
    // address, so the entry is found again, while posts/pic.png goes.
    ASSERT_EQ(reader->article_images.size(), 1u);
    EXPECT_EQ(reader->article_images.begin()->first, "https://a.example/shared.png");
    EXPECT_EQ(reader->article_images.begin()->second.kind, ImageState::Kind::Loaded);
}

// Fault mended: when an item could not be read the selection moved while the old article stayed.
TEST_F(ArticleTest, TheSelectionStaysOnTheArticleShown) {
    const auto feed = add_feed("https://a.example/");
    add_items(feed, {"one", "two", "three"}, now_seconds());
    auto reader = open();
    reader->select_item(0);
    const auto shown = reader->items[0].id;

    // The item is gone.
    exec("DELETE FROM items WHERE id = " + std::to_string(reader->items[1].id));
    reader->select_item(1);
    // The row was deleted directly in the database, so the reader's list still offers it.
    // Selecting it finds nothing to show and must leave both the selection and the article as they
    // were.
    EXPECT_EQ(reader->selected, shown);
    EXPECT_EQ(reader->article->item_id, shown);
    // An item that is gone is no error, so the user is told nothing.
    EXPECT_FALSE(reader->notice);

    // The database fails.
    exec("ALTER TABLE items DROP COLUMN author");
    reader->select_item(2);
    EXPECT_EQ(reader->selected, shown);
    EXPECT_EQ(reader->article->item_id, shown);
    // A failing query differs from a missing item: the selection stays as well, but an error
    // notice appears.
    EXPECT_TRUE(reader->notice->is_error);
}

TEST_F(ArticleTest, FollowingTheArticlesSubscription) {
    const auto folder = add_folder("F");
    const auto feed = add_feed("https://a.example/", folder);
    add_feed("https://b.example/", folder);
    add_items(feed, {"one", "two"}, now_seconds());
    auto reader = open();
    reader->show_feed(ListFilter::folder(folder));
    reader->select_item(1);
    const auto id = reader->selected;

    reader->show_article_feed();
    EXPECT_EQ(reader->filter, ListFilter::feed(feed));
    EXPECT_EQ(reader->anchor, feed);
    // Going from the folder to the subscription rebuilds the list, and the open article stays
    // selected because the new list still contains it.
    EXPECT_EQ(reader->selected, id);
    ASSERT_TRUE(reader->article);
    EXPECT_EQ(reader->article->item_id, id);

    // Hidden by unread-only mode once read: the article closes.
    reader->show_feed(ListFilter::folder(folder));
    // The mode goes on before the item is opened. Opening marks it read, so the narrower list
    // loaded afterwards no longer contains it, and the article and selection are cleared together.
    reader->toggle_unread_only();
    reader->select_item(0);
    reader->show_article_feed();
    EXPECT_EQ(reader->filter, ListFilter::feed(feed));
    EXPECT_FALSE(reader->article);
    EXPECT_FALSE(reader->selected);
}

TEST_F(ArticleTest, ShowingThePlayingEpisode) {
    const auto feed = add_feed("https://a.example/");
    add_items(feed, {"one", "two"}, now_seconds());
    auto reader = open();
    reader->show_playing();  // nothing playing: nothing
    EXPECT_EQ(reader->filter, ListFilter::all());

    const auto id = reader->items[1].id;
    // Set by hand, with no player involved: show_playing needs only the item id and the
    // subscription id that the episode carries.
    reader->now_playing = audio::NowPlaying{{"two", "A", id, feed}, std::nullopt, "https://e/"};
    reader->show_playing();
    EXPECT_EQ(reader->filter, ListFilter::feed(feed));
    EXPECT_EQ(reader->anchor, feed);
    EXPECT_EQ(reader->selected, id);
    ASSERT_TRUE(reader->article);
    EXPECT_EQ(reader->article->item_id, id);

    // An episode whose item is gone only shows its subscription.
    reader->show_feed(ListFilter::all());
    // No item has this id, while the subscription id is still valid. The filter therefore changes,
    // but there is no article to open.
    reader->now_playing->episode.item_id = 999;
    reader->show_playing();
    EXPECT_EQ(reader->filter, ListFilter::feed(feed));
    EXPECT_FALSE(reader->article);
}

TEST_F(ArticleTest, FollowingThePlayer) {
    // The engine is shared between the test and the player's platform object, so the test can
    // change the position behind the player's back.
    auto engine = std::make_shared<FakeEngine>();
    audio::Player player([engine] { return std::make_unique<FakePlatformPlayer>(engine); });
    auto reader = open();
    int redraws = 0;
    QObject::connect(reader.get(), &Reader::changed, [&] { ++redraws; });

    // An error is shown once.
    player.play({"Episode", "A", 1, 2}, "ftp://files.example/ep.mp3");
    reader->sync_playback(player);
    ASSERT_TRUE(reader->notice);
    EXPECT_TRUE(reader->notice->is_error);
    EXPECT_THAT(reader->notice->text, ::testing::StartsWith("Couldn't play “Episode”"));
    // Dismisses the notice while the player still holds the same error. The next sync must not
    // bring it back or ask for a redraw.
    reader->notice.reset();
    redraws = 0;
    reader->sync_playback(player);
    EXPECT_FALSE(reader->notice);
    EXPECT_EQ(redraws, 0);

    // What is loaded is copied; an unchanged player causes no redraw.
    player.play({"Episode", "A", 1, 2}, "https://a.example/ep.mp3");
    reader->sync_playback(player);
    EXPECT_EQ(reader->now_playing, player.now());
    EXPECT_EQ(redraws, 1);
    reader->sync_playback(player);
    EXPECT_EQ(redraws, 1);
    // The new position travels in two steps: poll takes it from the engine into the player, and
    // sync_playback copies it from the player into the reader.
    engine->position = 12;
    player.poll();
    reader->sync_playback(player);
    EXPECT_EQ(reader->now_playing->position, 12);
    EXPECT_EQ(redraws, 2);
    player.stop();
    reader->sync_playback(player);
    // Stopping clears the copy as well, so the reader does not go on showing an episode that is no
    // longer loaded.
    EXPECT_FALSE(reader->now_playing);
}

}  // namespace
}  // namespace vantrel::testing
