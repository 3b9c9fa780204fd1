// The main window: its size, bounds and title; the Reader as its root with the focus in the
// sidebar list; menu items and keys reaching the Reader's commands through the root view; the menus
// in the colours of the appearance, and every other window (file dialogs, the unsubscribe prompt,
// tooltips) too, whatever the desktop's palette is and whatever later resets it.
#include "window/shell/main_window.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include "reader_testing.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"
#include "window/shell/about.h"
#include "window/shell/settings_window.h"

namespace vantrel {
namespace {

class MainWindowTest : public testing::ReaderTest {
protected:
    void SetUp() override { install_keymap(); }

    void TearDown() override {
        if (QWidget* window = main_window()) {
            window->close();
        }
        QApplication::processEvents();
    }
};

TEST_F(MainWindowTest, OpensCentredWithItsSizeMinimumAndTitleAndTheFocusInTheSidebar) {
    MainWindow* window = open_main_window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(700, 400));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
    const QPoint off_centre = window->geometry().center() -
                              QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(off_centre.manhattanLength(), 2);
    EXPECT_EQ(QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("feeds")));
    EXPECT_TRUE(window->reader().feeds_focus->is_focused());
    QStringList menus;
    for (const QAction* menu : window->menuBar()->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, (QStringList{"Vantrel", "File", "Edit", "View"}));
}

TEST_F(MainWindowTest, KeysAndTheSidebarDriveTheReader) {
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Reader& reader = window->reader();
    ASSERT_EQ(reader.rows.size(), 3u);  // Today, All Items, the subscription
    QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
    QTest::keyClick(feeds, Qt::Key_End);
    EXPECT_EQ(reader.filter, ListFilter::feed(feed));
    QTest::keyClick(feeds, Qt::Key_Home);
    EXPECT_EQ(reader.filter, ListFilter::today());
}

TEST_F(MainWindowTest, ClosingEndsItsReaderAndTheNextOneIsNew) {
    MainWindow* first = open_main_window();
    QPointer<Reader> reader = &first->reader();
    first->close();
    EXPECT_EQ(main_window(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(reader.isNull());
    reopen_main_window();
    ASSERT_NE(main_window(), nullptr);
    EXPECT_NE(&main_window()->reader(), reader.data());
}

TEST_F(MainWindowTest, MenuItemsReachTheRootViewWhileNoWidgetHasTheFocus) {
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    add_items(feed, {"one", "two"}, 1'700'000'000);
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::focusWidget()->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    const auto item = [window](const char* menu, const char* label) -> QAction* {
        for (QAction* entry : window->menuBar()->actions()) {
            if (entry->text() != QString::fromUtf8(menu) || !entry->menu())
                continue;
            for (QAction* action : entry->menu()->actions()) {
                if (action->text() == QString::fromUtf8(label))
                    return action;
            }
        }
        return nullptr;
    };

    item("View", "Mark All as Read")->trigger();
    const auto feeds = seed().feeds();
    ASSERT_TRUE(feeds && feeds->size() == 1u);
    EXPECT_EQ(feeds->front().unread, 0);
    item("File", "New Folder")->trigger();
    EXPECT_TRUE(seed().folder_id_by_name("New Folder").value_or(std::nullopt));
}

TEST_F(MainWindowTest, MenuBarAndMenusFollowTheAppearance) {
    // Stored dark: the menus are dark from the start, before any change.
    ASSERT_TRUE(seed().set_setting("appearance", "dark"));
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QMenuBar* bar = window->menuBar();
    QList<QMenu*> menus;
    for (const QAction* entry : bar->actions()) {
        menus << entry->menu();
    }
    ASSERT_EQ(menus.size(), 4);
    const auto wears = [&](const Theme& palette) {
        for (QWidget* widget : {static_cast<QWidget*>(bar), static_cast<QWidget*>(menus.front()),
                                static_cast<QWidget*>(menus.back())}) {
            SCOPED_TRACE(widget->metaObject()->className());
            const QPalette& worn = widget->palette();
            EXPECT_EQ(worn.color(QPalette::Window), palette.surface);
            EXPECT_EQ(worn.color(QPalette::Base), palette.surface);
            EXPECT_EQ(worn.color(QPalette::Button), palette.surface);
            EXPECT_EQ(worn.color(QPalette::WindowText), palette.text);
            EXPECT_EQ(worn.color(QPalette::Text), palette.text);
            EXPECT_EQ(worn.color(QPalette::ButtonText), palette.text);
            EXPECT_EQ(worn.color(QPalette::Disabled, QPalette::Text), palette.text_faint);
        }
    };
    {
        SCOPED_TRACE("stored dark");
        wears(theme::dark());
    }

    // Choosing Light, then Dark again, while the window is open; the style draws the bar and an
    // open menu in those colours.
    const auto mean_lightness = [](QWidget* widget) {
        const QImage drawn = widget->grab().toImage();
        long long sum = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                sum += QColor(drawn.pixel(x, y)).lightness();
        return sum / std::max(1LL, static_cast<long long>(drawn.width()) * drawn.height());
    };
    QMenu* file = menus[1];
    file->popup(window->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_LT(mean_lightness(bar), 80);
    EXPECT_LT(mean_lightness(file), 80);
    Preferences prefs = AppPreferences::instance().value();
    for (const auto& [appearance, palette] : {std::pair(Preferences::kLight, &theme::light()),
                                              std::pair(Preferences::kDark, &theme::dark())}) {
        SCOPED_TRACE(static_cast<int>(appearance));
        prefs.appearance = appearance;
        AppPreferences::instance().replace(prefs);
        QApplication::processEvents();
        wears(*palette);
        const bool light = appearance == Preferences::kLight;
        EXPECT_EQ(mean_lightness(bar) > 170, light);
        EXPECT_EQ(mean_lightness(file) > 170, light);
    }
    file->close();
    AppPreferences::instance().replace(Preferences{});
    QApplication::processEvents();
}

// The item `label` of the menu `menu` in a window's menu bar.
QAction* menu_item(QMainWindow* window, const char* menu, const char* label) {
    for (QAction* entry : window->menuBar()->actions()) {
        if (entry->text() != QString::fromUtf8(menu) || !entry->menu())
            continue;
        for (QAction* action : entry->menu()->actions()) {
            if (action->text() == QString::fromUtf8(label))
                return action;
        }
    }
    return nullptr;
}

// The mean lightness (0 to 255) of a widget as drawn.
long long drawn_lightness(QWidget* widget) {
    const QImage drawn = widget->grab().toImage();
    long long sum = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            sum += QColor(drawn.pixel(x, y)).lightness();
    return sum / std::max(1LL, static_cast<long long>(drawn.width()) * drawn.height());
}

// Runs the event loop for a moment, so that queued work is done.
void settle() {
    QDeadlineTimer deadline(100);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The palette of a light desktop, every role filled in as a desktop's theme gives it.
QPalette light_desktop() {
    return QPalette(QColor(0xEF, 0xEF, 0xEF), QColor(0xF6, 0xF5, 0xF4));
}

TEST_F(MainWindowTest, EveryWindowWearsTheAppearanceOnALightDesktop) {
    QApplication::setPalette(light_desktop());
    ASSERT_TRUE(seed().set_setting("appearance", "dark"));
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Reader& reader = window->reader();
    QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
    ASSERT_NE(feeds, nullptr);

    // A window Qt's style draws wears the palette's background and text, and looks it.
    const auto wears = [](QWidget* shown, const Theme& palette) {
        SCOPED_TRACE(shown->objectName().toStdString());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        const QPalette& worn = shown->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(worn.color(group, QPalette::Window), palette.background);
            EXPECT_EQ(worn.color(group, QPalette::Base), palette.background);
            EXPECT_EQ(worn.color(group, QPalette::Text), palette.text);
            EXPECT_EQ(worn.color(group, QPalette::WindowText), palette.text);
            EXPECT_EQ(worn.color(group, QPalette::ButtonText), palette.text);
        }
        // The parts inside (a file list, a text field, a button) take it from the window.
        for (QWidget* part : shown->findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractScrollArea*>(part) || qobject_cast<QLineEdit*>(part)) {
                EXPECT_EQ(part->palette().color(QPalette::Base), palette.background)
                    << part->metaObject()->className();
                EXPECT_EQ(part->palette().color(QPalette::Text), palette.text)
                    << part->metaObject()->className();
            }
        }
        const bool light = palette.background == theme::light().background;
        const long long lightness = drawn_lightness(shown);
        EXPECT_EQ(lightness > 170, light) << lightness;
        EXPECT_EQ(lightness < 80, !light) << lightness;
    };
    // The menu items act from the focused widget: the main window is the active one before each.
    const auto back_to_the_window = [&] {
        settle();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    };
    const auto check_every_window = [&](const Theme& palette) {
        back_to_the_window();
        {
            SCOPED_TRACE("Import OPML");
            menu_item(window, "File", "Import OPML\u2026")->trigger();
            auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("import-opml-dialog"));
            ASSERT_NE(dialog, nullptr);
            wears(dialog, palette);
            dialog->reject();
            back_to_the_window();
        }
        {
            SCOPED_TRACE("Export OPML");
            menu_item(window, "File", "Export OPML\u2026")->trigger();
            auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("export-opml-dialog"));
            ASSERT_NE(dialog, nullptr);
            wears(dialog, palette);
            dialog->reject();
            back_to_the_window();
        }
        {
            SCOPED_TRACE("Unsubscribe");
            reader.show_feed(ListFilter::feed(feed));
            feeds->setFocus();
            QTest::keyClick(feeds, Qt::Key_Backspace, Qt::ControlModifier);
            auto* prompt = window->findChild<QMessageBox*>(QStringLiteral("unsubscribe-prompt"));
            ASSERT_NE(prompt, nullptr);
            wears(prompt, palette);
            for (QAbstractButton* button : prompt->buttons()) {
                EXPECT_EQ(button->palette().color(QPalette::Button), palette.surface);
                EXPECT_EQ(button->palette().color(QPalette::ButtonText), palette.text);
            }
            prompt->reject();
            back_to_the_window();
        }
        {
            SCOPED_TRACE("menu bar and an open menu");
            QMenuBar* bar = window->menuBar();
            QMenu* file = nullptr;
            for (QAction* entry : bar->actions()) {
                if (entry->text() == QStringLiteral("File"))
                    file = entry->menu();
            }
            ASSERT_NE(file, nullptr);
            file->popup(window->mapToGlobal(QPoint(20, 20)));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
            for (QWidget* widget : {static_cast<QWidget*>(bar), static_cast<QWidget*>(file)}) {
                EXPECT_EQ(widget->palette().color(QPalette::Window), palette.surface);
                EXPECT_EQ(widget->palette().color(QPalette::Base), palette.surface);
                EXPECT_EQ(widget->palette().color(QPalette::Text), palette.text);
                const bool light = palette.background == theme::light().background;
                EXPECT_EQ(drawn_lightness(widget) > 170, light);
            }
            file->close();
        }
        {
            SCOPED_TRACE("tooltip");
            EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), palette.surface);
            EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), palette.text);
        }
        // Nothing is left on the desktop's palette.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), palette.background);
    };
    {
        SCOPED_TRACE("dark on a light desktop");
        check_every_window(theme::dark());
    }

    // A long session: the desktop's theme changes under the window (Qt then resets the tooltip
    // palette, and whoever sets the application palette puts the desktop's back), and the
    // Settings window comes and goes, choosing Light and Dark.
    QApplication::setPalette(light_desktop());
    QToolTip::setPalette(light_desktop());
    QEvent theme_change(QEvent::ThemeChange);
    QApplication::sendEvent(window->windowHandle(), &theme_change);
    for (int round = 0; round < 3; ++round) {
        settings::open();
        QWidget* settings_window = settings::window();
        ASSERT_NE(settings_window, nullptr);
        for (const char* option : {"appearance-light", "appearance-dark"}) {
            QTest::mouseClick(settings_window->findChild<QWidget*>(QString::fromUtf8(option)),
                              Qt::LeftButton);
            settle();
        }
        settings_window->close();
        settle();
    }
    {
        SCOPED_TRACE("dark after a long session");
        check_every_window(theme::dark());
    }

    Preferences prefs = AppPreferences::instance().value();
    prefs.appearance = Preferences::kLight;
    AppPreferences::instance().replace(prefs);
    settle();
    {
        SCOPED_TRACE("light");
        check_every_window(theme::light());
    }
    AppPreferences::instance().replace(Preferences{});
    settle();
}

// The palette of a dark desktop, every role filled in as a desktop's theme gives it.
QPalette dark_desktop() {
    QPalette palette(QColor(0x35, 0x35, 0x35), QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    return palette;
}

// Fault mended: after a long session a dialog came up in the desktop's colours while the window
// was dark. A dialog took whatever the application palette was when it was made, and the
// palettes a desktop's theme sets for classes of widgets (buttons, labels, lists, fields) were
// never looked at. Here the desktop's palette is put in place of the program's, for the
// application and for those classes, right before each dialog is opened, and the dialog is looked
// at at once, before the program's own re-dressing could run, and again once it has run.
TEST_F(MainWindowTest, DialogsWearTheAppearanceWhateverTheApplicationPaletteIs) {
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");

    struct Case {
        const char* name;
        const char* appearance;
        QPalette desktop;
        const Theme* palette;
    };

    const Case cases[] = {
        {"dark on a light desktop", "dark", light_desktop(), &theme::dark()},
        {"light on a dark desktop", "light", dark_desktop(), &theme::light()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(seed().set_setting("appearance", c.appearance));
        MainWindow* window = open_main_window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        Reader& reader = window->reader();
        QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
        ASSERT_NE(feeds, nullptr);
        const QPalette wanted = theme::application_palette(*c.palette);
        const bool light = c.palette == &theme::light();

        // What a desktop's theme does: its palette for the application, and for these classes.
        const auto desktop_takes_over = [&] {
            QApplication::setPalette(c.desktop);
            for (const char* name : {"QAbstractButton", "QLabel", "QMessageBoxLabel",
                                     "QAbstractItemView", "QHeaderView", "QLineEdit", "QComboBox"})
                QApplication::setPalette(c.desktop, name);
            ASSERT_NE(QApplication::palette().color(QPalette::Window), c.palette->background);
        };
        // The window and every part inside it (lists, fields, labels, buttons) in the colours of
        // the appearance, and drawn light or dark as it is.
        const auto wears = [&](QWidget* shown) {
            QList<QWidget*> parts = shown->findChildren<QWidget*>();
            parts << shown;
            QStringList astray;
            for (QWidget* part : parts) {
                if (part->isWindow() && part != shown)
                    continue;
                for (const QPalette::ColorRole role :
                     {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::WindowText,
                      QPalette::Text, QPalette::ButtonText, QPalette::Highlight}) {
                    if (part->palette().color(QPalette::Active, role) !=
                        wanted.color(QPalette::Active, role)) {
                        astray << QString::fromUtf8(part->metaObject()->className()) +
                                      QStringLiteral(" role ") + QString::number(role);
                    }
                }
            }
            EXPECT_TRUE(astray.isEmpty()) << astray.join(QStringLiteral(", ")).toStdString();
            const long long lightness = drawn_lightness(shown);
            EXPECT_EQ(lightness > 170, light) << lightness;
            EXPECT_EQ(lightness < 80, !light) << lightness;
        };
        // At once, then after the event loop has run (and the program has dressed the
        // application again).
        const auto look_at = [&](QWidget* shown) {
            {
                SCOPED_TRACE("as opened");
                wears(shown);
            }
            settle();
            SCOPED_TRACE("a moment later");
            wears(shown);
        };
        const auto back_to_the_window = [&] {
            settle();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        };

        {
            SCOPED_TRACE("Import OPML");
            back_to_the_window();
            desktop_takes_over();
            menu_item(window, "File", "Import OPML\u2026")->trigger();
            auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("import-opml-dialog"));
            ASSERT_NE(dialog, nullptr);
            look_at(dialog);
            dialog->reject();
        }
        {
            SCOPED_TRACE("Export OPML");
            back_to_the_window();
            desktop_takes_over();
            menu_item(window, "File", "Export OPML\u2026")->trigger();
            auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("export-opml-dialog"));
            ASSERT_NE(dialog, nullptr);
            look_at(dialog);
            dialog->reject();
        }
        {
            SCOPED_TRACE("Unsubscribe");
            back_to_the_window();
            reader.show_feed(ListFilter::feed(feed));
            feeds->setFocus();
            desktop_takes_over();
            QTest::keyClick(feeds, Qt::Key_Backspace, Qt::ControlModifier);
            auto* prompt = window->findChild<QMessageBox*>(QStringLiteral("unsubscribe-prompt"));
            ASSERT_NE(prompt, nullptr);
            look_at(prompt);
            prompt->reject();
        }
        {
            SCOPED_TRACE("About");
            back_to_the_window();
            desktop_takes_over();
            about::show();  // what the About item's application handler does
            QWidget* about = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QStringLiteral("about") && top->isVisible())
                    about = top;
            }
            ASSERT_NE(about, nullptr);
            look_at(about);
            // Open while the appearance is switched: it follows.
            Preferences prefs = AppPreferences::instance().value();
            prefs.appearance = light ? Preferences::kDark : Preferences::kLight;
            AppPreferences::instance().replace(prefs);
            settle();
            EXPECT_EQ(about->palette().color(QPalette::Window),
                      (light ? theme::dark() : theme::light()).background);
            about->close();
        }
        window->close();
        settle();
    }
    AppPreferences::instance().replace(Preferences{});
    settle();
}

// Starting Vantrel again opens the running program's window again. While a dialog of the window
// is open (the unsubscribe prompt, the import dialog), the dialog comes forward in front of it
// with the keyboard, so that the keys typed next reach it as before another program took them.
TEST_F(MainWindowTest, OpeningAgainGivesTheKeyboardToTheDialogInFront) {
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    const std::filesystem::path opml = dir_.path() / "other.opml";
    std::ofstream(opml) << R"(<opml version="2.0"><body>)"
                           R"(<outline type="rss" text="Other" xmlUrl="http://127.0.0.1:9/other"/>)"
                           R"(</body></opml>)";
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
    ASSERT_NE(feeds, nullptr);
    QWidget other_program;
    other_program.resize(300, 200);

    // Another program takes the keyboard, then Vantrel is started again.
    const auto start_again = [&](QWidget* dialog) {
        other_program.show();
        other_program.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other_program));
        reopen_main_window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QApplication::activeWindow(), dialog);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->window(), dialog);
    };
    // Keys go where the keyboard is.
    const auto type = [](const QString& text, Qt::Key key) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (!text.isEmpty())
            QTest::keyClicks(focused, text);
        QTest::keyClick(QApplication::focusWidget(), key);
    };

    {
        SCOPED_TRACE("the unsubscribe prompt");
        QTest::keyClick(feeds, Qt::Key_End);
        ASSERT_EQ(window->reader().filter, ListFilter::feed(feed));
        QTest::keyClick(feeds, Qt::Key_Backspace, Qt::ControlModifier);
        QPointer<QMessageBox> prompt =
            window->findChild<QMessageBox*>(QStringLiteral("unsubscribe-prompt"));
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt));
        start_again(prompt);
        type({}, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(prompt.isNull() || !prompt->isVisible());
        EXPECT_EQ(seed().feed_id_by_url("http://127.0.0.1:9/feed").value(), feed);
    }
    {
        SCOPED_TRACE("the import dialog");
        settle();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        menu_item(window, "File", "Import OPML\u2026")->trigger();
        auto* dialog = window->findChild<QFileDialog*>(QStringLiteral("import-opml-dialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        start_again(dialog);
        type(QString::fromStdString(opml.string()), Qt::Key_Return);
        const QDeadlineTimer deadline(10'000);
        while (!seed().feed_id_by_url("http://127.0.0.1:9/other").value() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(seed().feed_id_by_url("http://127.0.0.1:9/other").value().has_value());
    }
}

}  // namespace
}  // namespace vantrel
