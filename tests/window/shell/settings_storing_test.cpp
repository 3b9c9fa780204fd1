// The Settings window beside a real main window: what its controls change is stored by the main
// window's Reader, key by key; odd stored values show as the numbers they are read as; a locked
// database gives one notice while the palette still changes; without a main window nothing is
// stored, and the next main window shows the stored value again.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "reader_testing.h"
#include "store/sqlite.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"
#include "window/shell/main_window.h"
#include "window/shell/settings_window.h"

namespace vantrel {
namespace {

constexpr const char* kKeys[] = {"appearance", "article_font", "article_text",
                                 "list_font",  "list_text",    "check_updates"};

class SettingsStoringTest : public testing::ReaderTest {
protected:
    void SetUp() override {
        install_keymap();
        AppPreferences::instance().replace(Preferences{});
    }

    void TearDown() override {
        if (QWidget* settings = settings::window())
            settings->close();
        if (QWidget* window = main_window())
            window->close();
        QApplication::processEvents();
        AppPreferences::instance().replace(Preferences{});
    }

    // The main window (which publishes the stored preferences), then the Settings window.
    void open_both() {
        ASSERT_NE(open_main_window(), nullptr);
        settle();
        settings::open();
        ASSERT_NE(settings::window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings::window()));
    }

    void click(const char* name) {
        QWidget* control = settings::window()->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(control, nullptr) << name;
        QTest::mouseClick(control, Qt::LeftButton);
        settle();
    }

    QString shown(const char* name) const {
        QWidget* label = settings::window()->findChild<QWidget*>(QString::fromUtf8(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->property("text").toString() : QString();
    }

    // The Reader stores after the handler that published has returned.
    static void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Every stored preference key with its text; absent keys as none.
    std::map<std::string, std::optional<std::string>> stored() {
        std::map<std::string, std::optional<std::string>> values;
        for (const char* key : kKeys) {
            auto value = seed().setting(key);
            EXPECT_TRUE(value) << key;
            values[key] = value.value_or(std::nullopt);
        }
        return values;
    }
};

TEST_F(SettingsStoringTest, EachControlStoresOnlyTheKeyItChanged) {
    open_both();
    click("list-size-increase");
    auto expected = stored();
    EXPECT_EQ(expected["list_text"], "14");
    for (const char* key : kKeys) {
        if (std::string(key) != "list_text") {
            EXPECT_EQ(expected[key], std::nullopt) << key;
        }
    }

    click("appearance-dark");
    click("check-updates-manual");
    EXPECT_EQ(stored()["appearance"], "dark");
    EXPECT_EQ(stored()["check_updates"], "manual");
    EXPECT_EQ(theme::current().background, theme::dark().background);

    click("appearance-system");
    click("check-updates-automatic");
    EXPECT_EQ(stored()["appearance"], "system");
    EXPECT_EQ(stored()["check_updates"], "automatic");
    EXPECT_EQ(stored()["list_text"], "14");
}

TEST_F(SettingsStoringTest, OddStoredSizesShowAsTheNumbersTheyAreReadAs) {
    const struct {
        const char* article;
        const char* list;
        const char* article_shown;
        const char* list_shown;
    } cases[] = {
        {"Large", "", "15 px", "13 px"},
        {"020", "8", "20 px", "10 px"},
        {" 15", "19", "15 px", "18 px"},
        {"300", "12", "15 px", "12 px"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.article);
        ASSERT_TRUE(seed().set_setting("article_text", c.article));
        ASSERT_TRUE(seed().set_setting("list_text", c.list));
        open_both();
        EXPECT_EQ(shown("article-size-value"), QString::fromUtf8(c.article_shown));
        EXPECT_EQ(shown("list-size-value"), QString::fromUtf8(c.list_shown));
        TearDown();
    }
}

TEST_F(SettingsStoringTest, ALockedDatabaseGivesOneNoticeAndThePaletteStillChanges) {
    ASSERT_TRUE(seed().set_setting("appearance", "light"));
    open_both();
    ASSERT_EQ(theme::current().background, theme::light().background);
    auto lock = db::Connection::open(path(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->exec("BEGIN EXCLUSIVE"));

    click("appearance-dark");
    Reader& reader = main_window()->reader();
    EXPECT_EQ(reader.notice, Notice::error("Database error: database is locked"));
    EXPECT_EQ(theme::current().background, theme::dark().background);
    ASSERT_TRUE(lock->exec("ROLLBACK"));
    EXPECT_EQ(stored()["appearance"], "light");
}

TEST_F(SettingsStoringTest, WithoutAMainWindowNothingIsStored) {
    open_both();
    main_window()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    ASSERT_EQ(main_window(), nullptr);

    click("list-size-increase");
    EXPECT_EQ(AppPreferences::instance().value().list_text, 14);
    EXPECT_EQ(stored()["list_text"], std::nullopt);

    // The next main window publishes what is stored.
    reopen_main_window();
    settle();
    EXPECT_EQ(AppPreferences::instance().value().list_text, 13);
    EXPECT_EQ(shown("list-size-value"), QStringLiteral("13 px"));
}

}  // namespace
}  // namespace vantrel
