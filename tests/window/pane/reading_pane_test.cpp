// The reading pane on a real Reader and database: opening an item builds its widgets, images go
// through their states from a loopback server, link clicks, mouse selection with copying, post
// cards, and the episode cards and audio links driving the application's player.
#include "window/pane/reading_pane.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "../../audio/fake_platform_player.h"
#include "audio/audio.h"
#include "mouse_testing.h"
#include "refresh_testing.h"
#include "testing/http_server.h"
#include "views_testing.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/look/fonts.h"
#include "window/pane/article_text.h"
#include "window/pane/block_box.h"
#include "window/pane/block_cards.h"
#include "window/pane/block_image.h"
#include "window/pane/post_card.h"
#include "window/reader/open_address.h"
#include "window/shell/settings_window.h"
#include "window/views/item_list_view.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/progress_bar.h"
#include "window/widgets/spinner.h"
#include "window/widgets/tooltip.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using testing::FakeEngine;
using testing::FakePlatformPlayer;

// Records what would have been opened in the browser.
class Opened {
public:
    // The lambda holds a pointer to this object, so an Opened must stay where it was built for as
    // long as its opener is installed.
    Opened() {
        set_address_opener([this](const QUrl& url) {
            urls.push_back(url.toString().toStdString());
            return true;
        });
    }

    // Puts an empty opener in place of the lambda, which would otherwise point to a destroyed
    // object in the tests that follow.
    ~Opened() { set_address_opener({}); }

    std::vector<std::string> urls;
};

// Widgets of one kind share an object name, and the "number" property tells them apart by the
// index of their block in the article. The result is null when none matches, which the image test
// uses to show that an image is gone.
template <typename T>
T* numbered(const ViewWindow& window, const char* name, int number) {
    for (T* found : window.window->findChildren<T*>(QString::fromLatin1(name))) {
        // A widget without the property reads as 0 here, so a search for number 0 would accept it
        // too.
        if (found->property("number").toInt() == number)
            return found;
    }
    return nullptr;
}

// Fixture for one feed and its items. A test stores what it needs first and opens the pane
// afterwards, so that the list already has its rows when one is selected; open_item does both for
// a single item.
class ReadingPaneTest : public ReaderTest {
protected:
    // The copy and select-all steps are sent as key presses, so the key bindings have to be
    // installed before a test runs.
    ReadingPaneTest() { install_keymap(); }

    // The root view with the reading pane in it, as the main window builds them.
    ViewWindow open_pane() {
        ViewWindow window = open_view();
        window.view->set_reading_pane(new ReadingPane(window.reader, window.view));
        QApplication::processEvents();
        return window;
    }

    std::int64_t store(NewItem item) {
        // The feed is added with the first item, and later calls in the same test reuse it.
        if (!feed_)
            feed_ = add_feed("https://a.example/feed");
        // The title doubles as the guid, so items meant to be separate need different titles.
        item.guid = item.title;
        // A fixed time keeps the item independent of the day the test runs.
        if (!item.published)
            item.published = 1'700'000'000;
        EXPECT_TRUE(seed().upsert_items(*feed_, {&item, 1}));
        return *feed_;
    }

    // Opens the only item, holding `html`.
    ViewWindow open_item(std::string html, std::string title = "A title") {
        NewItem item;
        item.title = std::move(title);
        item.content = std::move(html);
        store(std::move(item));
        ViewWindow window = open_pane();
        window.reader->select_item(0);
        QApplication::processEvents();
        return window;
    }

    // Empty until the first call of store.
    std::optional<std::int64_t> feed_;
};

TEST_F(ReadingPaneTest, AnOpenedItemShowsItsHeaderCardsAndBlocks) {
    NewItem item;
    item.title = "Hello world";
    item.author = "Ann Lee";
    item.link = "https://a.example/posts/1";
    item.audio = "https://www.www.cdn.example/ep.mp3";
    item.content =
        "<p>First <b>para</b>graph with <a href=\"https://a.example/x\">a link</a>.</p>"
        "<ul><li>one</li><li>two</li></ul><p>after the list</p><hr>"
        "<audio src=\"https://b.example/other.mp3\"></audio>";
    store(item);
    ViewWindow window = open_pane();
    auto* empty = window.find<TextLabel>("reader-empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "Select an item to read it");

    Reader& reader = *window.reader;
    reader.select_item(0);
    QApplication::processEvents();
    ASSERT_TRUE(reader.article);
    EXPECT_FALSE(empty->isVisible());
    auto* scroll = window.find<QScrollArea>("article");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->property("number").toLongLong(), reader.article->item_id);

    auto* feed = window.find<LinkLabel>("article-feed");
    ASSERT_TRUE(feed);
    // The feed was added with nothing but its address, and that is what stands in for its title.
    EXPECT_EQ(feed->text(), "https://a.example/feed");
    auto* meta = window.find<TextLabel>("article-meta");
    ASSERT_TRUE(meta);
    // The feed's name is a separate link label, so this text begins with the separator that
    // follows it. Only the part up to the date is compared.
    EXPECT_TRUE(meta->text().startsWith(QStringLiteral(" · Ann Lee · ")))
        << meta->text().toStdString();
    ASSERT_TRUE(window.find<QWidget>("open-in-browser"));
    EXPECT_TRUE(window.find<QWidget>("open-in-browser")->isVisible());

    auto* episode = window.find<EpisodeCard>("episode");
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->host(), "cdn.example");
    // Nothing is loaded in the player yet, so the card has no time to show.
    EXPECT_EQ(episode->time_text(), "");
    EXPECT_EQ(tooltip_text(episode->button()), "Play");

    // The pane is 660 px wide: a column of 660, blocks of 596, 4 px between list items.
    auto* blocks = window.find<BlockBox>("article-blocks");
    ASSERT_TRUE(blocks);
    std::vector<QWidget*> shown;
    // children() also returns objects that are not widgets, such as a layout, so the cast filters
    // them out. The order of the children is taken as the order of the blocks.
    for (QObject* child : blocks->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            shown.push_back(widget);
    }
    ASSERT_EQ(shown.size(), 6u);  // paragraph, two items, paragraph, rule, audio
    EXPECT_EQ(window.find<BlockBox>("article-column")->width(), 660);
    std::vector<int> gaps;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->width(), 596);
        // QRect::bottom() is the last row inside the rectangle, y + height - 1, hence the extra 1.
        // A block at 0 with height 20 has its bottom at 19, and a next block at 36 gives 36 - 19 -
        // 1 = 16.
        if (i > 0)
            gaps.push_back(shown[i]->y() - shown[i - 1]->geometry().bottom() - 1);
    }
    EXPECT_THAT(gaps, ElementsAre(16, 4, 16, 16, 16));
    ASSERT_TRUE(numbered<ArticleText>(window, "article-text", 0)) << "the paragraph with a link";
    auto* audio = numbered<EpisodeCard>(window, "audio", 5);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->host(), "b.example");

    // The close button closes the article.
    auto* close = window.find<QAbstractButton>("close-reader");
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Closing has to clear the selected row as well as the article.
    EXPECT_FALSE(reader.article);
    EXPECT_FALSE(reader.selected);
}

TEST_F(ReadingPaneTest, TheArticleTextSizeScalesTheTextNotTheColumn) {
    std::string html;
    // Enough paragraphs to make the article much taller than the pane, since the scroll bar has to
    // be able to reach 400 at both sizes.
    for (int i = 0; i < 60; ++i)
        html +=
            "<p>A paragraph long enough to wrap onto a second line in the reading column, "
            "at the default size and at a larger one.</p>";
    ViewWindow window = open_item(html);
    // The title is the first ArticleText in the window and the paragraphs follow it. value(0)
    // gives null on an empty list, which the assertion below then reports.
    auto* title = window.window->findChildren<ArticleText*>().value(0);
    auto* column = window.find<BlockBox>("article-column");
    ASSERT_TRUE(title && column);
    EXPECT_EQ(title->height(), 32);
    EXPECT_EQ(column->width(), 660);
    QScrollBar* bar = window.find<QScrollArea>("article")->verticalScrollBar();
    bar->setValue(400);

    Preferences larger = AppPreferences::instance().value();
    larger.article_text = 18;
    AppPreferences::instance().replace(larger);
    QApplication::processEvents();
    // processEvents does not deliver deferred deletions. Without this call the search below could
    // still return the title and column built at the old size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old column
    // The new size builds the column again, so the earlier pointers are dead and both widgets have
    // to be looked up a second time.
    title = window.window->findChildren<ArticleText*>().value(0);
    column = window.find<BlockBox>("article-column");
    ASSERT_TRUE(title && column);
    // 32 × 18 / 15 = 38.4, rounded to 38.
    EXPECT_EQ(title->height(), 38);  // scaled(32) at 18
    EXPECT_EQ(column->width(), 660);
    EXPECT_EQ(window.find<QScrollArea>("article")->verticalScrollBar()->value(), 400)
        << "the same article stays where it was";
}

TEST_F(ReadingPaneTest, TheArticleDrawsInTheFaceOfEachFamilyOfTheFontMenu) {
    ViewWindow window = open_item("<p>A paragraph of the article.</p>");
    for (const settings::FontChoice& choice : settings::kFonts) {
        SCOPED_TRACE(choice.family);
        Preferences chosen = AppPreferences::instance().value();
        chosen.article_font = std::string(choice.family);
        AppPreferences::instance().replace(chosen);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old column
        ArticleText* paragraph = nullptr;
        // Found by its text, because the title is an ArticleText too, and looked up anew for each
        // family because a change of font replaces the widgets.
        for (auto* text : window.window->findChildren<ArticleText*>()) {
            if (text->text() == "A paragraph of the article.")
                paragraph = text;
        }
        ASSERT_TRUE(paragraph);
        const std::optional<QString> face = installed_face(choice.family);
        ASSERT_TRUE(face) << "scripts/deps.sh installs a face for every family of the menu";
        const QFont& font = paragraph->look().font;
        EXPECT_EQ(font.pixelSize(), 15);
        // The system font is not a family name that could be compared with the result, so for that
        // choice the pixel size is the last check.
        if (choice.family != Preferences::kSystemFont) {
            // QFont::family() would return what was asked for, while QFontInfo tells which font is
            // really used, so a silent fallback shows up here. Qt may add the foundry in brackets,
            // and the part from " [" on is cut off before comparing.
            EXPECT_EQ(QFontInfo(font).family().section(QStringLiteral(" ["), 0, 0), *face);
        }
    }
}

TEST_F(ReadingPaneTest, ImagesInEachState) {
    HttpServer server;
    server.serve("/wide.png", png(1200, 800), "image/png");
    server.serve("/big.png", png(1200, 800), "image/png");
    server.serve("/pixel.png", png(1, 1), "image/png");
    server.server().Get("/chart.png", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
    });
    // Held back until the test has seen it loading.
    std::atomic_bool release{false};
    server.server().Get("/slow.png", [&](const httplib::Request&, httplib::Response& response) {
        // Waits in steps of 10 ms and gives up after 500 of them, about 5 seconds, so a test that
        // stops early does not leave the request hanging.
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.status = 404;
    });
    Opened opened;
    std::string html;
    // Some entries close the src attribute themselves and leave another one open for the quote
    // added below: the first becomes src=".../chart.png" alt="Chart". The position in this list is
    // the image's number.
    for (const char* image : {"/chart.png\" alt=\"Chart", "/wide.png\" width=\"300", "/pixel.png",
                              "/big.png", "/slow.png"})
        html += "<img src=\"" + server.url(image) + "\">";
    ViewWindow window = open_item(html);
    auto images = window.window->findChildren<ArticleImage*>();
    ASSERT_EQ(images.size(), 5);
    // The server is still holding this answer back, so the loading state can be checked without a
    // race.
    EXPECT_EQ(images[4]->shown(), ArticleImage::Shown::Loading);
    auto* spinning = numbered<Spinner>(window, "image-loading", 4);
    ASSERT_TRUE(spinning);
    EXPECT_TRUE(spinning->isVisible());
    // A loading image takes up a fixed 48 px, before its real size is known.
    EXPECT_EQ(images[4]->height(), 48);
    release = true;
    // The pointers collected before the wait are used again here and below: an image changes state
    // within its widget and is not replaced by another one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::none_of(images.begin(), images.end(), [](ArticleImage* image) {
                return image->shown() == ArticleImage::Shown::Loading;
            });
        },
        20'000));
    EXPECT_FALSE(spinning->isVisible());

    auto* failed = numbered<ArticleImage>(window, "article-image", 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->shown(), ArticleImage::Shown::Failed);
    // The failure text is built from the image's alt text.
    EXPECT_EQ(failed->failure_text(), "Image: Chart");

    auto* narrow = numbered<ArticleImage>(window, "article-image", 1);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->image_width(), 300);
    // The page's width of 300 scales the height with it: 800 × 300 / 1200 = 200.
    EXPECT_EQ(narrow->height(), 200);
    // The dropped image can no longer be found under this name, though its widget is still there
    // with no height, as the next line checks.
    EXPECT_EQ(numbered<ArticleImage>(window, "article-image", 2), nullptr) << "a 1 x 1 image";
    EXPECT_EQ(images[2]->height(), 0);
    auto* full = numbered<ArticleImage>(window, "article-image", 3);
    ASSERT_TRUE(full);
    // 1200 px does not fit, so the image is limited to the block width of 596.
    EXPECT_EQ(full->image_width(), 596);

    // Clicking the failure opens the image's address; the dropped pixel takes no click.
    Mouse mouse(window.window.get());
    mouse.click(failed, QPointF(10, failed->height() / 2.0));
    // Without the pause the next press could count as the second half of a double click.
    mouse.pause();
    mouse.click(images[2], QPointF(0, 0));
    // A single entry covers both clicks: the failed image opened its address once and the dropped
    // one added nothing.
    EXPECT_THAT(opened.urls, ElementsAre(server.url("/chart.png")));
}

TEST_F(ReadingPaneTest, LinkClicksNeedPressAndReleaseOnTheSameLink) {
    Opened opened;
    ViewWindow window = open_item(
        "<p><a href=\"file:///etc/passwd\">local</a> then <a href=\"https://ok.example/\">web</a> "
        "and <a href=\"https://two.example/\">two</a></p>");
    // Index 0 is the title, so the paragraph is index 1.
    auto* text = window.window->findChildren<ArticleText*>().value(1);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->text(), "local then web and two");
    Mouse mouse(window.window.get());

    mouse.click(text, text->point_of(2));  // "local": not a link at all
    mouse.pause();
    // In "local then web and two" the word "web" covers offsets 11 to 13 and "two" covers 19 to
    // 21, so 12 and 20 lie inside the two links.
    mouse.press(text, text->point_of(12));    // "web" ...
    mouse.release(text, text->point_of(20));  // ... to "two"
    mouse.pause();
    // Checked once for both gestures, the click on "local" and the press and release on different
    // links.
    EXPECT_TRUE(opened.urls.empty());

    mouse.click(text, text->point_of(12));
    EXPECT_THAT(opened.urls, ElementsAre("https://ok.example/"));
}

TEST_F(ReadingPaneTest, ATripleClickSelectsTheParagraphAndCtrlCCopiesIt) {
    ViewWindow window =
        open_item("<p>First paragraph.</p><p>Second paragraph, <code>code</code> here.</p>");
    Reader& reader = *window.reader;
    reader.items_focus->focus();
    auto texts = window.window->findChildren<ArticleText*>();
    // The title and the two paragraphs, so the second paragraph is index 2.
    ASSERT_EQ(texts.size(), 3);
    ArticleText* second = texts[2];
    Mouse mouse(window.window.get());
    const QPointF at = second->point_of(3);
    // Each click sends two events of 20 ms each, so the presses are 40 ms apart at the same point
    // and count as one, two and three. A pause in between would start again at one.
    for (int i = 0; i < 3; ++i)
        mouse.click(second, at);
    EXPECT_EQ(reader.article->drag_unit, selection::SelectUnit::Line);

    // The selection paints the whole line's background, the code's too; the other paragraph
    // keeps its own.
    const QImage painted = grab(second);
    const QColor selection = theme::current().text_selection;
    // Row 1 is at the top edge of the line, away from the body of the letters, so the pixel shows
    // the background.
    EXPECT_EQ(pixel(painted, QPoint(static_cast<int>(at.x()), 1)), selection);
    // Offset 20 falls inside "code", which covers 18 to 21. Its own background has to give way to
    // the selection's.
    EXPECT_EQ(pixel(painted, QPoint(static_cast<int>(second->point_of(20).x()), 1)), selection);
    EXPECT_NE(pixel(grab(texts[1]), QPoint(static_cast<int>(texts[1]->point_of(3).x()), 1)),
              selection);

    // The key goes to the item list, not to the article, so copying has to work while the list has
    // the focus.
    QTest::keyClick(window.view->item_list()->rows(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Second paragraph, code here.");
}

TEST_F(ReadingPaneTest, DraggingSelectsAcrossTheArticle) {
    ViewWindow window = open_item(
        "<p>One two</p><img src=\"http://127.0.0.1:1/x.png\"><p>Three four</p><p>Five six</p>",
        "The title");
    Reader& reader = *window.reader;
    // The focus starts in the search field so that the press below has something to take it from.
    reader.search_focus->focus();
    auto texts = window.window->findChildren<ArticleText*>();
    // The title and three paragraphs; the image between them is not an ArticleText.
    ASSERT_EQ(texts.size(), 4);
    Mouse mouse(window.window.get());

    // From the middle of the title to the middle of the last paragraph, past the image.
    mouse.press(texts[0], texts[0]->point_of(4));
    EXPECT_TRUE(reader.items_focus->contains_focused()) << "the search field gives up the focus";
    EXPECT_TRUE(reader.article_dragging);
    mouse.move(texts[2], texts[2]->point_of(2));
    mouse.move(texts[3], texts[3]->point_of(5));
    mouse.release(texts[3], texts[3]->point_of(5));
    EXPECT_FALSE(reader.article_dragging);
    QTest::keyClick(window.view->item_list()->rows(), Qt::Key_C, Qt::ControlModifier);
    // The ends are cut at the points of the press and the release, and the blocks between them are
    // whole. Each piece stands on its own line, and the image adds neither text nor an empty line.
    EXPECT_EQ(QApplication::clipboard()->text(), "title\nOne two\nThree four\nFive ");

    // Shift extends the selection; a press below the article lands at the end of its text.
    mouse.pause();
    auto* scroll = window.find<QScrollArea>("article");
    // The article is short enough to end above this point. The anchor stays at "title" and only
    // the other end moves, from "Five " to "Five six".
    mouse.click(scroll->viewport(), QPointF(300, scroll->viewport()->height() - 5),
                Qt::ShiftModifier);
    QTest::keyClick(window.view->item_list()->rows(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "title\nOne two\nThree four\nFive six");

    // A single click leaves a caret, which copies nothing; Select All takes everything.
    mouse.pause();
    mouse.click(texts[1], texts[1]->point_of(1));
    EXPECT_TRUE(reader.article->selection.empty());
    // Emptied first, or the text of the earlier copy would still be there and hide whether the
    // caret copied something.
    QApplication::clipboard()->clear();
    QTest::keyClick(window.view->item_list()->rows(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    QTest::keyClick(window.view->item_list()->rows(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.view->item_list()->rows(), Qt::Key_C, Qt::ControlModifier);
    // Select All takes in the title as well as the blocks.
    EXPECT_EQ(QApplication::clipboard()->text(), "The title\nOne two\nThree four\nFive six");
}

// The application's player over a fake platform player.
class PlayingTest : public ReadingPaneTest {
protected:
    PlayingTest() {
        // The factory keeps its own shared pointer to the engine, so the fake player and the test
        // work on the same one, and it stays alive for as long as the factory does. engine_ has
        // its value before this body runs, because member initialisers come first.
        audio::init(*QCoreApplication::instance(),
                    [engine = engine_] { return std::make_unique<FakePlatformPlayer>(engine); });
    }

    int seeks() const {
        // Matched by prefix, so whatever follows "seek" in the recorded call does not matter.
        return static_cast<int>(
            std::count_if(engine_->calls.begin(), engine_->calls.end(),
                          [](const std::string& call) { return call.starts_with("seek"); }));
    }

    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
};

TEST_F(PlayingTest, EpisodeCardsPlayAndSpeakOnlyForTheLoadedAddress) {
    NewItem item;
    item.title = "Episode 1";
    item.audio = "https://a.example/ep.mp3";
    item.content = "<p>Notes</p><audio src=\"https://a.example/bonus.mp3\"></audio>";
    store(item);
    ViewWindow window = open_pane();
    Reader& reader = *window.reader;
    reader.select_item(0);
    QApplication::processEvents();
    auto* episode = window.find<EpisodeCard>("episode");
    // The paragraph is block 0 and the audio element block 1. The other card comes from the item's
    // own audio address and is found by its name alone.
    auto* bonus = numbered<EpisodeCard>(window, "audio", 1);
    ASSERT_TRUE(episode && bonus);

    QTest::mouseClick(episode->button(), Qt::LeftButton);
    audio::Player& player = *audio::player();
    ASSERT_TRUE(player.now());
    EXPECT_EQ(player.now()->url, "https://a.example/ep.mp3");
    EXPECT_EQ(player.now()->episode.title, "Episode 1");
    EXPECT_EQ(player.now()->episode.item_id, reader.article->item_id);
    // The test sets the engine's state by hand, and poll makes the player read it. The cards catch
    // up after that, hence the wait.
    engine_->control = audio::TimeControl::Playing;
    engine_->position = 25;
    engine_->duration = 100;
    player.poll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return episode->time_text() == "0:25 / 1:40"; }, 5'000));
    EXPECT_EQ(tooltip_text(episode->button()), "Pause");
    EXPECT_TRUE(episode->bar()->progress().seekable);
    // 25 of 100 seconds. The same numbers give the text above, with 100 seconds written as 1:40.
    EXPECT_FLOAT_EQ(episode->bar()->progress().fraction, 0.25f);
    EXPECT_EQ(bonus->time_text(), "");
    EXPECT_EQ(tooltip_text(bonus->button()), "Play");
    EXPECT_FALSE(bonus->bar()->progress().seekable);

    // Only the loaded episode's bar seeks.
    QTest::mouseClick(bonus->bar(), Qt::LeftButton, {}, QPoint(10, 5));
    // The bar of a card that is not loaded ignores the click. It must not move the other episode
    // that is playing.
    EXPECT_EQ(seeks(), 0);
    QTest::mouseClick(episode->bar(), Qt::LeftButton, {}, QPoint(episode->bar()->width() / 2, 5));
    EXPECT_EQ(seeks(), 1);

    // The same button again pauses.
    QTest::mouseClick(episode->button(), Qt::LeftButton);
    EXPECT_EQ(engine_->calls.back(), "pause");
    // The pause call is recorded at once, but the button may change later, so this waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !episode->button()->playing(); }, 5'000));
}

TEST_F(PlayingTest, AnAudioLinkPlaysInThePlayer) {
    Opened opened;
    ViewWindow window =
        open_item("<p>Hear <a href=\"https://a.example/song.MP3\">the song</a></p>", "Songs");
    auto* text = numbered<ArticleText>(window, "article-text", 0);
    ASSERT_TRUE(text);
    Mouse mouse(window.window.get());
    // Offset 7 is the last letter of "the" in "Hear the song", inside the link that starts at 5.
    // The address ends in upper-case MP3, so audio links have to be recognised whatever the case
    // of the extension.
    mouse.click(text, text->point_of(7));
    EXPECT_TRUE(opened.urls.empty());
    ASSERT_TRUE(audio::player()->now());
    EXPECT_EQ(audio::player()->now()->url, "https://a.example/song.MP3");
    // The episode is named after the article, not after the text of the link.
    EXPECT_EQ(audio::player()->now()->episode.title, "Songs");
}

TEST_F(ReadingPaneTest, APostCard) {
    Opened opened;
    ViewWindow window = open_item(
        R"(<div class="twitter-embed" data-attrs='{"url":"https://x.com/ann/status/1",)"
        R"("reply_count":3,"like_count":1250}'></div>)"
        R"(<div class="twitter-embed" data-attrs='{"url":"https://x.com/bo/status/2"}'></div>)");
    auto* card = numbered<PostCard>(window, "post", 0);
    ASSERT_TRUE(card);
    std::vector<std::string> stats;
    // The name is matched in full, so this finds the single counters and not the row around them,
    // which is called "post-stats".
    for (QWidget* stat : card->findChildren<QWidget*>(QStringLiteral("post-stat")))
        stats.push_back(stat->accessibleName().toStdString());
    // 1250 likes are shortened by count_text, which cuts them to 1.2K.
    EXPECT_THAT(stats, ElementsAre("3", "1.2K"));  // replies before likes
    // The post's data names no media, so the media widget exists but stays hidden. The counter row
    // is treated differently: without counts it is not created.
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("post-media"))->isVisible());
    // Without any count there is no counter row.
    auto* bare = numbered<PostCard>(window, "post", 1);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("post-stats")));
    EXPECT_FALSE(bare->findChild<QWidget*>(QStringLiteral("post-stats")));

    Mouse mouse(window.window.get());
    auto* header = card->findChild<QWidget*>(QStringLiteral("post-header"));
    ASSERT_TRUE(header);
    // A click on the card's header opens the address from the post's data.
    mouse.click(header, QPointF(20, 20));
    EXPECT_THAT(opened.urls, ElementsAre("https://x.com/ann/status/1"));
}

}  // namespace
}  // namespace vantrel::testing
