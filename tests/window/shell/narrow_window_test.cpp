// The main window at its minimum size, with the default and the largest text sizes: every text
// of the panes is painted whole or cut with a trailing "…", never cut in the middle of a letter,
// and the article's byline wraps between its parts with the link mark beside its last part.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

#include "reader_testing.h"
#include "store/db.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/pane/block_box.h"
#include "window/reader/reader.h"
#include "window/shell/main_window.h"
#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"

namespace vantrel {
namespace {

const QString kEllipsis = QStringLiteral("…");

// Measured here, not by the code under test: the advance and the ink of `text`.
qreal measured(const QString& text, const QFont& font, const QWidget* widget) {
    const QFontMetricsF metrics(font, widget);
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right());
}

// `shown` is `whole`, or a beginning of it ended with "…" (or nothing at all), and it fits in
// `width` px of `font`.
void expect_whole_or_cut(const QString& whole, const QString& shown, const QFont& font, int width,
                         const QWidget* widget) {
    SCOPED_TRACE(whole.toStdString());
    if (shown != whole && !shown.isEmpty()) {
        EXPECT_TRUE(shown.endsWith(kEllipsis)) << "shown: " << shown.toStdString();
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << "shown: " << shown.toStdString();
    }
    EXPECT_LE(measured(shown, font, widget), width) << "shown: " << shown.toStdString();
}

// Nothing of `widget` lies left or right of any widget it is inside, up to the window.
void expect_inside_its_parents(const QWidget* widget) {
    const QRect box(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent && !parent->isWindow();
         parent = parent->parentWidget()) {
        const QRect outer(parent->mapToGlobal(QPoint(0, 0)), parent->size());
        EXPECT_GE(box.left(), outer.left())
            << widget->objectName().toStdString() << " in " << parent->objectName().toStdString();
        EXPECT_LE(box.right(), outer.right())
            << widget->objectName().toStdString() << " in " << parent->objectName().toStdString();
    }
}

// Every text label of the window: its text, or each piece of a wrapping text, whole or cut
// with "…" in its own width; and every text button inside the panes.
void expect_no_text_cut(QWidget* window) {
    int labels = 0;
    for (TextLabel* label : window->findChildren<TextLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++labels;
        SCOPED_TRACE(label->objectName().toStdString());
        expect_inside_its_parents(label);
        EXPECT_GE(label->height(), QFontMetrics(label->text_font()).height());
        auto* flowing = qobject_cast<FlowText*>(label);
        if (!flowing || !flowing->placed()) {
            expect_whole_or_cut(label->text(), label->shown_text(), label->text_font(),
                                label->width(), label);
            continue;
        }
        const auto& placed = *flowing->placed();
        const QStringList shown = flowing->shown_pieces();
        ASSERT_EQ(static_cast<std::size_t>(shown.size()), flowing->pieces().size());
        ASSERT_EQ(placed.size(), flowing->pieces().size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const FlowText::Piece& piece = flowing->pieces()[i];
            const QString whole = placed[i].opens_line ? piece.text : piece.separator + piece.text;
            expect_whole_or_cut(whole, shown[static_cast<qsizetype>(i)], label->text_font(),
                                placed[i].box.width(), label);
            EXPECT_LE(placed[i].box.right(), label->width() - 1);
        }
    }
    EXPECT_GT(labels, 3);
    for (TextButton* button : window->findChildren<TextButton*>()) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
        expect_inside_its_parents(button);
    }
}

struct TextSizes {
    std::uint8_t list_text;
    std::uint8_t article_text;
};

class NarrowWindowTest : public testing::ReaderTest {
protected:
    void SetUp() override { install_keymap(); }

    void TearDown() override {
        if (QWidget* window = main_window())
            window->close();
        QApplication::processEvents();
        AppPreferences::instance().replace(Preferences{});
    }

    // The main window at `size` with the text sizes, laid out.
    MainWindow* open_at(QSize size, TextSizes sizes) {
        Preferences prefs = AppPreferences::instance().value();
        prefs.list_text = sizes.list_text;
        prefs.article_text = sizes.article_text;
        AppPreferences::instance().replace(prefs);
        MainWindow* window = open_main_window();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->reader().queued.empty(); }, 10'000));
        window->resize(size);
        QApplication::processEvents();
        return window;
    }
};

const TextSizes kSizes[] = {{13, 15}, {18, 24}};

TEST_F(NarrowWindowTest, EveryTextOfThePanesIsWholeOrEndsWithAnEllipsis) {
    // A subscription in a folder, both with long names, holding an item with a long byline.
    auto folder = seed().add_folder("Engineering and Operations Reading");
    ASSERT_TRUE(folder);
    auto added = seed().add_feed("http://127.0.0.1:9/feed", "The Long-Running Weekly Notes",
                                 std::nullopt, *folder);
    ASSERT_TRUE(added);
    NewItem item;
    item.guid = "1";
    item.title = "What a compiler learns from a decade of build logs, and what it forgets";
    item.author = "Alexandra Montgomery-Fitzgerald";
    item.link = "https://a.example/posts/1";
    item.content = "<p>Some words.</p>";
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 18;
    local.tm_hour = 9;
    local.tm_min = 41;
    local.tm_isdst = -1;
    item.published = static_cast<std::int64_t>(std::mktime(&local));
    ASSERT_TRUE(seed().upsert_items(added->id, {&item, 1}));
    const QString date = QStringLiteral("18 December 2026 at 09:41");

    for (const QSize size : {QSize(700, 400), QSize(1200, 760)}) {
        for (const TextSizes sizes : kSizes) {
            SCOPED_TRACE(::testing::Message() << size.width() << " px, list " << +sizes.list_text
                                              << ", article " << +sizes.article_text);
            MainWindow* window = open_at(size, sizes);
            Reader& reader = window->reader();
            reader.select_item(0);
            QApplication::processEvents();
            ASSERT_TRUE(reader.article);
            expect_no_text_cut(window);

            // The byline's date stays whole, and the link mark sits on its line, after it.
            auto* byline = window->findChild<FlowText*>(QStringLiteral("article-meta"));
            auto* open = window->findChild<QWidget*>(QStringLiteral("open-in-browser"));
            ASSERT_TRUE(byline && open);
            ASSERT_TRUE(byline->placed());
            EXPECT_TRUE(byline->shown_pieces().last().endsWith(date))
                << byline->shown_pieces().join('|').toStdString();
            const QRect last = byline->placed()->back().box.translated(byline->pos());
            EXPECT_TRUE(open->geometry().center().y() >= last.top() &&
                        open->geometry().center().y() <= last.bottom())
                << "the mark is on a line of its own";
            EXPECT_GT(open->x(), last.right());
            EXPECT_LE(open->geometry().right(), open->parentWidget()->width() - 1);

            window->close();
            QApplication::processEvents();
        }
    }
}

TEST_F(NarrowWindowTest, TheEmptySidebarShowsItsButtonsWhole) {
    for (const TextSizes sizes : kSizes) {
        SCOPED_TRACE(+sizes.list_text);
        MainWindow* window = open_at(QSize(700, 400), sizes);
        ASSERT_TRUE(window->findChild<QWidget*>(QStringLiteral("feeds-empty"))->isVisible());
        expect_no_text_cut(window);
        window->close();
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace vantrel
