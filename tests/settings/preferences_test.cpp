/*
 * Checks how a Preferences record is read from and written to the settings table, and how both
 * cope with odd values, a missing table and refused writes. The fixture keeps two connections to
 * one database file: load and save go through db_, while raw_ arranges the faults and reads back
 * the results. Triggers copy the writes into a log table, so a test calls save and then
 * take_writes to compare the exact keys and their order, and the log is empty again for its next
 * step.
 */
#include "settings/preferences.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store/sqlite.h"
#include "testing/temp_dir.h"

namespace vantrel {
namespace {

// A migrated database file, a second raw connection to it for arranging rows and triggers, and
// a log of every write to the settings table in the order the writes happened.
class PreferencesTest : public ::testing::Test {
protected:
    // The database is opened through Db first, because the triggers need the settings table to
    // exist already. Failures are reported with EXPECT, as googletest's ASSERT macros return from
    // the function and cannot be used in a constructor.
    PreferencesTest() {
        auto opened = Db::open(path());
        EXPECT_TRUE(opened) << opened.error().message;
        db_ = std::move(*opened);
        auto raw = db::Connection::open(path(), SQLITE_OPEN_READWRITE);
        EXPECT_TRUE(raw) << raw.error().message;
        raw_ = std::move(*raw);
        exec(
            "CREATE TABLE writes (seq INTEGER PRIMARY KEY, key TEXT, value TEXT);"
            "CREATE TRIGGER log_insert AFTER INSERT ON settings BEGIN"
            "  INSERT INTO writes (key, value) VALUES (NEW.key, NEW.value); END;"
            "CREATE TRIGGER log_update AFTER UPDATE ON settings BEGIN"
            "  INSERT INTO writes (key, value) VALUES (NEW.key, NEW.value); END;");
    }

    std::string path() const { return (dir_.path() / "feeds.sqlite").string(); }

    void exec(const std::string& sql) {
        auto done = raw_->exec(sql);
        ASSERT_TRUE(done) << done.error().message;
    }

    void store(std::string_view key, std::string_view value) {
        auto done = db_.set_setting(key, value);
        ASSERT_TRUE(done) << done.error().message;
    }

    // Every logged write as "key=value", oldest first; the log is emptied.
    std::vector<std::string> take_writes() {
        std::vector<std::string> writes;
        // The seq numbers start again once the log has been emptied, so they order the writes
        // within one call's batch, not across calls.
        auto statement = raw_->prepare("SELECT key || '=' || value FROM writes ORDER BY seq");
        EXPECT_TRUE(statement);
        while (statement) {
            auto row = statement->step();
            if (!row || !*row) {
                break;
            }
            auto text = statement->text(0);
            EXPECT_TRUE(text);
            writes.push_back(text ? *text : "");
        }
        exec("DELETE FROM writes");
        return writes;
    }

    // Declared first and so destroyed last, after both connections into the directory are gone.
    testing::TempDir dir_;
    // Only a starting value: the constructor replaces it with the database in the file, which raw_
    // can open too.
    Db db_ = std::move(*Db::open_in_memory());
    std::optional<db::Connection> raw_;
};

TEST_F(PreferencesTest, EmptyTableGivesTheDefaults) {
    const Preferences prefs = Preferences::load(db_);
    EXPECT_EQ(prefs.appearance, Preferences::kSystem);
    EXPECT_EQ(prefs.article_font, ".SystemUIFont");
    EXPECT_EQ(prefs.article_text, 15);
    EXPECT_EQ(prefs.list_font, ".SystemUIFont");
    EXPECT_EQ(prefs.list_text, 13);
    EXPECT_TRUE(prefs.check_updates);
    EXPECT_EQ(prefs, Preferences{});
}

// A number outside the range is clamped, while a text that isn't a plain number gives the default.
// For article_text the range is 12 to 24 and the default 15, so "9" gives 12; for list_text it is
// 10 to 18 with 13. Numbers are accepted up to 255: "255" clamps to 24, but "256" counts as
// unreadable and gives 15. One leading plus and leading zeros are allowed, spaces are not. Words
// match by exact case.
TEST_F(PreferencesTest, StoredTextsReadBackByTheirRules) {
    struct Case {
        const char* key;
        const char* stored;
        int expected;  // the loaded field, booleans as 0 and 1
    };

    const Case cases[] = {
        {"article_text", "large", 15},
        {"article_text", "medium", 13},
        {"article_text", "small", 12},
        {"article_text", "Large", 15},
        {"article_text", "Small", 15},
        {"article_text", "9", 12},
        {"article_text", "30", 24},
        {"article_text", "300", 15},
        {"article_text", "255", 24},
        {"article_text", "256", 15},
        {"article_text", "+20", 20},
        {"article_text", "020", 20},
        {"article_text", "0000000000018", 18},
        {"article_text", " 20", 15},
        {"article_text", "20 ", 15},
        {"article_text", "-20", 15},
        {"article_text", "+", 15},
        {"article_text", "++20", 15},
        {"article_text", "", 15},
        {"article_text", "2.5", 15},
        {"article_text", "0", 12},
        {"list_text", "8", 10},
        {"list_text", "19", 18},
        {"list_text", "", 13},
        {"list_text", "bogus", 13},
        {"list_text", "small", 12},
        {"list_text", "large", 15},
        {"list_text", "16", 16},
        {"appearance", "dark", Preferences::kDark},
        {"appearance", "Dark", Preferences::kSystem},
        {"appearance", "light", Preferences::kLight},
        {"appearance", "system", Preferences::kSystem},
        {"appearance", "2", Preferences::kSystem},
        {"check_updates", "manual", 0},
        {"check_updates", "MANUAL", 1},
        {"check_updates", "automatic", 1},
        {"check_updates", "never", 1},
        {"check_updates", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = \"" + c.stored + "\"");
        store(c.key, c.stored);
        const Preferences prefs = Preferences::load(db_);
        const std::string key = c.key;
        // A key this chain doesn't know yields -1, which none of the cases expects, so a mistyped
        // key fails instead of passing unnoticed.
        const int loaded = key == "article_text"    ? prefs.article_text
                           : key == "list_text"     ? prefs.list_text
                           : key == "appearance"    ? prefs.appearance
                           : key == "check_updates" ? int{prefs.check_updates}
                                                    : -1;
        EXPECT_EQ(loaded, c.expected);
        exec("DELETE FROM settings");
    }
}

// Unlike the sizes, a font name has no fallback for an odd value: an empty stored name replaces
// the default .SystemUIFont.
TEST_F(PreferencesTest, FontsAreTakenAsStoredEvenEmpty) {
    store("article_font", "");
    store("list_font", "Iowan Old Style");
    const Preferences prefs = Preferences::load(db_);
    EXPECT_EQ(prefs.article_font, "");
    EXPECT_EQ(prefs.list_font, "Iowan Old Style");
}

TEST_F(PreferencesTest, ReadErrorsLeaveTheDefaults) {
    store("appearance", "dark");
    store("list_text", "17");
    // Both stored values differ from the defaults, so the comparison below would fail if either
    // were still read.
    exec("DROP TABLE settings");
    EXPECT_EQ(Preferences::load(db_), Preferences{});
}

TEST_F(PreferencesTest, SavedRecordLoadsBackWithItsStoredTexts) {
    Preferences prefs;
    prefs.appearance = Preferences::kDark;
    prefs.article_font = "Georgia";
    prefs.article_text = 21;
    prefs.list_font = "Avenir Next";
    prefs.list_text = 10;
    prefs.check_updates = false;
    ASSERT_TRUE(Preferences::save(prefs, Preferences{}, db_));
    EXPECT_EQ(take_writes(), (std::vector<std::string>{"appearance=dark", "article_font=Georgia",
                                                       "article_text=21", "list_font=Avenir Next",
                                                       "list_text=10", "check_updates=manual"}));
    EXPECT_EQ(Preferences::load(db_), prefs);

    Preferences back = prefs;
    back.appearance = Preferences::kLight;
    back.check_updates = true;
    ASSERT_TRUE(Preferences::save(back, prefs, db_));
    EXPECT_EQ(take_writes(),
              (std::vector<std::string>{"appearance=light", "check_updates=automatic"}));
    back.appearance = Preferences::kSystem;
    // Here the old record comes from the table, which now holds light and automatic, so only the
    // appearance differs. Going back to the default writes the word system and doesn't delete the
    // row.
    ASSERT_TRUE(Preferences::save(back, Preferences::load(db_), db_));
    EXPECT_EQ(take_writes(), std::vector<std::string>{"appearance=system"});
}

TEST_F(PreferencesTest, SavesOnlyChangedKeysInFieldOrder) {
    Preferences old;
    Preferences only_list = old;
    only_list.list_text = 16;
    ASSERT_TRUE(Preferences::save(only_list, old, db_));
    EXPECT_EQ(take_writes(), std::vector<std::string>{"list_text=16"});

    Preferences two = old;
    two.article_font = "Charter";
    two.appearance = Preferences::kLight;
    // The table still holds list_text=16 from the first save, but save compares its two records
    // and not the table: both have 13 here, so that row is left alone.
    ASSERT_TRUE(Preferences::save(two, old, db_));
    EXPECT_EQ(take_writes(),
              (std::vector<std::string>{"appearance=light", "article_font=Charter"}));

    ASSERT_TRUE(Preferences::save(two, two, db_));
    EXPECT_TRUE(take_writes().empty());
}

// Keys go out one by one in field order, and a failure doesn't undo the earlier ones. The
// appearance is written and stays, the article font is refused, and the four keys after it are not
// tried.
TEST_F(PreferencesTest, SaveStopsAtTheFirstRefusedWrite) {
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'article_font' BEGIN"
        "  SELECT RAISE(ABORT, 'the disk said no'); END;");
    Preferences next;
    next.appearance = Preferences::kDark;
    next.article_font = "Palatino";
    next.article_text = 20;
    next.list_font = "Charter";
    next.list_text = 11;
    next.check_updates = false;
    auto saved = Preferences::save(next, Preferences{}, db_);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("the disk said no"), std::string::npos)
        << saved.error().message;
    EXPECT_EQ(take_writes(), std::vector<std::string>{"appearance=dark"});
}

TEST_F(PreferencesTest, ReadOnlyDatabaseRefusesTheFirstChangedKey) {
    auto opened = Db::open("file:" + path() + "?mode=ro");
    ASSERT_TRUE(opened) << opened.error().message;
    Preferences next;
    next.list_text = 17;
    auto saved = Preferences::save(next, Preferences{}, *opened);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message.empty());
    EXPECT_TRUE(take_writes().empty());
}

}  // namespace
}  // namespace vantrel
