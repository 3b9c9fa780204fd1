// The Settings window: one window of its size; each control publishes a copy of the
// application-wide preferences with one field changed; steppers stop at their bounds; the font
// menus open, close and pick as their buttons and presses say; Escape closes an open menu, then
// the window, and Ctrl+W closes the window.
#include "window/shell/settings_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "settings/preferences.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/look/fonts.h"

namespace vantrel {
namespace {

// Drives the real Settings window with mouse and key events and checks both ends: the preferences
// it publishes through the shared AppPreferences instance, and what the window then shows. The
// fixture publishes the defaults, opens the window and finds its controls by object name. Data
// also runs the other way, when a test publishes preferences itself and reads the labels. The
// preferences, the open window and the list of installed families belong to the process and not to
// a test, so TearDown puts them back. No main window is opened here, so nothing is asked of the
// preference store.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The defaults go in before the window opens, so its first state never depends on an earlier
    // test. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        AppPreferences::instance().replace(Preferences{});
        settings::open();
        view = qobject_cast<SettingsView*>(settings::window());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }

    // Asks settings::window() again instead of using `view`, since a test may have closed that
    // window or opened another. It is null when no window is open.
    void TearDown() override {
        if (QWidget* window = settings::window()) {
            window->close();
        }
        QApplication::processEvents();
        AppPreferences::instance().replace(Preferences{});
        // Drops the made-up list of families that a test may have set, so that it does not decide
        // which rows the next test finds enabled.
        take_installed_families(std::nullopt);
    }

    // Finds children at any depth, hidden ones included. ASSERT_NE needs a function that returns
    // void, so a missing name is recorded without stopping and null is returned; the name must
    // exist wherever the result is used directly.
    QWidget* find(const char* name) const {
        auto* widget = view->findChild<QWidget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void click(const char* name) const { QTest::mouseClick(find(name), Qt::LeftButton); }

    static const Preferences& prefs() { return AppPreferences::instance().value(); }

    static void publish(Preferences next) { AppPreferences::instance().replace(std::move(next)); }

    // The menu widget is found even while it is closed, which is why tests can ask it for
    // isVisible() after a close.
    QWidget* menu() const { return find("font-menu"); }

    // The families whose menu row carries the check mark.
    QStringList checked_rows() const {
        QStringList checked;
        for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("font-menu-item"))) {
            if (row->property("checked").toBool()) {
                checked << row->property("family").toString();
            }
        }
        return checked;
    }

    // The rows of the open font menu, in menu order.
    QList<QWidget*> rows() const {
        // The result follows the order in which the widgets hold their children, so it is the menu
        // order only while the rows are created from top to bottom.
        return view->findChildren<QWidget*>(QStringLiteral("font-menu-item"));
    }

    // Needs an open font menu that lists `family`; otherwise it records a failure and returns
    // null. The name is compared exactly, case included.
    QWidget* row(const char* family) const {
        for (QWidget* row : rows()) {
            if (row->property("family").toString() == QString::fromUtf8(family)) {
                return row;
            }
        }
        ADD_FAILURE() << "no row for " << family;
        return nullptr;
    }

    // Not owned. It must be fetched again after a close and a new open, because a closed window is
    // deleted later and the next one is another object.
    SettingsView* view = nullptr;
};

// A family as the font database names it, without the foundry it adds to a family that several
// foundries install ("Nimbus Sans [UKWN]").
QString bare(const QString& family) {
    // "Nimbus Sans [UKWN]" gives "Nimbus Sans"; a name without " [" comes back unchanged.
    return family.section(QStringLiteral(" ["), 0, 0);
}

TEST_F(SettingsWindowTest, OpeningTwiceGivesOneWindowOfItsSize) {
    settings::open();
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Adds 1 for each visible Settings window. A closed one still waiting for deletion is
        // hidden and does not count.
        windows += qobject_cast<SettingsView*>(widget) != nullptr && widget->isVisible();
    }
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(settings::window(), view);
    EXPECT_EQ(view->size(), QSize(460, 424));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Settings"));
    EXPECT_FALSE(view->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(find("settings-titlebar")->height(), 38);
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);
}

TEST_F(SettingsWindowTest, StepperPublishesTheOneFieldItChanges) {
    click("list-size-increase");
    Preferences expected;
    expected.list_text = 14;
    // Comparing the whole struct also proves that no other field moved. `expected` keeps the 14
    // for the second click, so that click must start from the current preferences: article text
    // goes from 15 to 14 while list text stays 14.
    EXPECT_EQ(prefs(), expected);
    EXPECT_EQ(find("list-size-value")->property("text").toString(), QStringLiteral("14 px"));
    click("article-size-decrease");
    expected.article_text = 14;
    EXPECT_EQ(prefs(), expected);
}

TEST_F(SettingsWindowTest, SegmentedOptionsPublishTheirValueEvenWhenCurrent) {
    // Created after SetUp has published, so only the clicks below are counted.
    QSignalSpy replaced(&AppPreferences::instance(), &AppPreferences::replaced);
    click("appearance-system");
    // "System" is already the default, so the value stays equal and only the signal count shows
    // that the click published.
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(prefs(), Preferences{});

    click("appearance-dark");
    click("check-updates-manual");
    EXPECT_EQ(prefs().appearance, Preferences::kDark);
    EXPECT_FALSE(prefs().check_updates);
    click("appearance-light");
    EXPECT_EQ(prefs().appearance, Preferences::kLight);
    click("appearance-system");
    click("check-updates-automatic");
    EXPECT_EQ(prefs(), Preferences{});
    // One for each click: system, dark, manual, light, system, automatic.
    EXPECT_EQ(replaced.count(), 6);
}

TEST_F(SettingsWindowTest, AStepperAtItsBoundIsDisabledAndPublishesNothing) {
    const struct {
        const char* stepper;
        // A pointer to member lets one loop set and read either size.
        std::uint8_t Preferences::*field;
        std::uint8_t value;
        bool decrease;
        bool increase;
    } cases[] = {
        {"article-size", &Preferences::article_text, 24, true, false},
        {"article-size", &Preferences::article_text, 12, false, true},
        {"article-size", &Preferences::article_text, 13, true, true},
        {"list-size", &Preferences::list_text, 18, true, false},
        {"list-size", &Preferences::list_text, 10, false, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stepper) + " at " + std::to_string(c.value));
        Preferences at_bound;
        at_bound.*c.field = c.value;
        // Published from outside the window, so the open window must update its buttons from the
        // new value without a click.
        publish(at_bound);
        const std::string name = c.stepper;
        QWidget* decrease = find((name + "-decrease").c_str());
        QWidget* increase = find((name + "-increase").c_str());
        EXPECT_EQ(decrease->isEnabled(), c.decrease);
        EXPECT_EQ(increase->isEnabled(), c.increase);

        QSignalSpy replaced(&AppPreferences::instance(), &AppPreferences::replaced);
        // Picks the button that should be disabled. At 24, decrease is allowed, so it is increase;
        // at 12 it is decrease. At 13 both are enabled, and the check below skips the click.
        QWidget* blocked = c.decrease ? increase : decrease;
        if (!blocked->isEnabled()) {
            QTest::mouseClick(blocked, Qt::LeftButton);
            EXPECT_EQ(replaced.count(), 0);
            EXPECT_EQ(prefs().*c.field, c.value);
        }
    }
}

TEST_F(SettingsWindowTest, StepperShowsThePublishedSize) {
    Preferences odd;
    odd.article_text = 20;
    odd.list_text = 10;
    publish(odd);
    EXPECT_EQ(find("article-size-value")->property("text").toString(), QStringLiteral("20 px"));
    EXPECT_EQ(find("list-size-value")->property("text").toString(), QStringLiteral("10 px"));
}

TEST_F(SettingsWindowTest, FontMenusOpenOneAtATimeAndTheirButtonClosesThem) {
    click("article-font");
    ASSERT_EQ(view->font_menu(), SettingsView::FontMenu::Article);
    EXPECT_TRUE(menu()->isVisible());
    QWidget* article_button = find("article-font");
    // The menu hangs 4 px under the bottom left corner of its button, measured in the coordinates
    // of the window.
    EXPECT_EQ(menu()->geometry().topLeft(),
              article_button->mapTo(view, QPoint(0, article_button->height() + 4)));
    EXPECT_EQ(menu()->width(), 180);
    EXPECT_EQ(checked_rows(), QStringList{QStringLiteral(".SystemUIFont")});

    // Clicked while the article menu is still open: a single click must both close that menu and
    // open this one.
    click("list-font");
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::List);
    QWidget* list_button = find("list-font");
    EXPECT_EQ(menu()->geometry().topLeft(),
              list_button->mapTo(view, QPoint(0, list_button->height() + 4)));

    // The press on the open menu's own button closes it and does not open it again.
    click("list-font");
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);
    EXPECT_FALSE(menu()->isVisible());
}

TEST_F(SettingsWindowTest, PickingAFontClosesTheMenuAndPublishesIt) {
    click("list-font");
    QWidget* georgia = nullptr;
    QStringList families;
    for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("font-menu-item"))) {
        families << row->property("family").toString();
        if (row->property("family").toString() == QStringLiteral("Georgia")) {
            georgia = row;
        }
    }
    // The order counts here, as the lists are compared element by element.
    EXPECT_EQ(families, (QStringList{".SystemUIFont", "Charter", "Georgia", "Iowan Old Style",
                                     "Palatino", "Avenir Next", "Helvetica Neue"}));
    ASSERT_NE(georgia, nullptr);
    QTest::mouseClick(georgia, Qt::LeftButton);
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);
    Preferences expected;
    expected.list_font = "Georgia";
    EXPECT_EQ(prefs(), expected);

    // Opened again to see that the check mark has moved from the system font to the picked one.
    click("list-font");
    EXPECT_EQ(checked_rows(), QStringList{QStringLiteral("Georgia")});
}

TEST_F(SettingsWindowTest, APressOutsideTheMenuClosesItWithoutAChange) {
    click("article-font");
    QSignalSpy replaced(&AppPreferences::instance(), &AppPreferences::replaced);
    // A press without a release: the menu has to close on the press itself.
    QTest::mousePress(find("settings-titlebar"), Qt::LeftButton);
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_EQ(replaced.count(), 0);
}

TEST_F(SettingsWindowTest, EscapeClosesAnOpenFontMenuThenTheWindowAndCtrlWClosesIt) {
    // Only this test sends keys, so the bindings are installed here and not in SetUp.
    install_keymap();

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool menu_first;  // the first press closes the open font menu only
    };

    const Case cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In both rounds a window is already open, from SetUp or from the end of the round before,
        // so this returns to it.
        settings::open();
        view = qobject_cast<SettingsView*>(settings::window());
        ASSERT_NE(view, nullptr);
        // SetUp waits only until the window is exposed; key shortcuts also need it to be the
        // active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        click("article-font");
        ASSERT_EQ(view->font_menu(), SettingsView::FontMenu::Article);

        QTest::keyClick(view, c.key, c.modifiers);
        if (c.menu_first) {
            EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);
            EXPECT_FALSE(menu()->isVisible());
            EXPECT_TRUE(view->isVisible());
            EXPECT_EQ(settings::window(), view);
            // Escape needs this second press to close the window. Ctrl+W skips the block, so its
            // single press closes the window with the menu still open.
            QTest::keyClick(view, c.key, c.modifiers);
        }
        EXPECT_FALSE(view->isVisible());
        // The closed window is forgotten at once, before its object is deleted; otherwise the next
        // open could bring back the old one.
        EXPECT_EQ(settings::window(), nullptr);

        // Opening it again, even before the closed one is deleted, gives a new window with no
        // menu open.
        const QPointer<SettingsView> closed = view;
        settings::open();
        view = qobject_cast<SettingsView*>(settings::window());
        ASSERT_NE(view, nullptr);
        EXPECT_NE(view, closed.data());
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);
        // Runs the pending deletion now. The old window's end must not clear the record of the new
        // one, which the last check of the loop confirms.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(closed.isNull());
        EXPECT_EQ(settings::window(), view);
    }
}

TEST_F(SettingsWindowTest, AFamilyOutsideTheTableShowsByNameWithoutACheck) {
    Preferences menlo;
    menlo.article_font = "Menlo";
    publish(menlo);
    EXPECT_EQ(find("article-font")->property("shown").toString(), QStringLiteral("Menlo"));
    click("article-font");
    // The menu gains no row for Menlo, and no listed family is marked in its place.
    EXPECT_TRUE(checked_rows().isEmpty());
    EXPECT_EQ(settings::font_label(".SystemUIFont"), "System");
    EXPECT_EQ(settings::font_label("Menlo"), "Menlo");
}

TEST_F(SettingsWindowTest, EveryFontOfTheMenusDrawsInAnInstalledFaceOfItsOwn) {
    // scripts/deps.sh installs a face for each family of the menus that Linux lacks.
    QStringList installed;
    for (const QString& family : QFontDatabase::families()) {
        installed << bare(family);
    }
    // The face Qt falls back on for the desktop, kept to detect a serif family that is silently
    // drawn in it.
    const QString desktop_sans =
        bare(QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    click("article-font");
    ASSERT_EQ(rows().size(), static_cast<qsizetype>(settings::kFonts.size()));
    QStringList drawn;
    for (QWidget* row : rows()) {
        const std::string family = row->property("family").toString().toStdString();
        SCOPED_TRACE(family);
        EXPECT_TRUE(row->isEnabled());
        const std::optional<QString> face = installed_face(family);
        ASSERT_TRUE(face.has_value());
        // What Qt draws with is the face asked for, not a stand-in fontconfig found for it.
        const QString shown = bare(QFontInfo(family_font(family, 14)).family());
        // The system entry has no face name to hold it to, so only the named families are
        // compared, ignoring case.
        if (family != Preferences::kSystemFont) {
            EXPECT_TRUE(installed.contains(*face)) << face->toStdString();
            EXPECT_EQ(shown.toCaseFolded(), face->toCaseFolded());
        }
        drawn << shown;
        // Bold text (weight 600) finds a bold face of the family, not its regular one.
        QFont bold = family_font(family, 14);
        bold.setWeight(QFont::DemiBold);
        // If no bolder face existed, both fonts would resolve to the same style name.
        EXPECT_NE(QFontInfo(bold).styleName(), QFontInfo(family_font(family, 14)).styleName());
    }
    // Each family draws in a face of its own, and none of the serif families in the desktop's
    // sans.
    EXPECT_EQ(QSet<QString>(drawn.begin(), drawn.end()).size(), drawn.size())
        << drawn.join(", ").toStdString();
    // QFontInfo reports the font really used, so a missing serif face would show here as the
    // desktop's sans.
    for (const char* serif : {"Charter", "Georgia", "Iowan Old Style", "Palatino"}) {
        EXPECT_NE(bare(QFontInfo(family_font(serif, 14)).family()), desktop_sans) << serif;
    }
}

TEST_F(SettingsWindowTest, AFamilyWithNoInstalledFaceIsDisabledAndCannotBePicked) {
    // None of these is the name of a menu family. Georgia and Avenir Next are enabled below all
    // the same, so a row counts as installed when a face that stands for its family is there.
    take_installed_families(QStringList{"DejaVu Sans", "PT Serif", "Lato"});
    click("article-font");
    QStringList enabled;
    for (QWidget* row : rows()) {
        if (row->isEnabled()) {
            enabled << row->property("family").toString();
        }
    }
    EXPECT_EQ(enabled.join(", ").toStdString(), ".SystemUIFont, Georgia, Avenir Next");

    QSignalSpy replaced(&AppPreferences::instance(), &AppPreferences::replaced);
    QTest::mouseClick(row("Charter"), Qt::LeftButton);
    EXPECT_EQ(replaced.count(), 0);
    // A press on a disabled row is still inside the menu, so it neither picks a font nor closes
    // the menu as an outside press would.
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::Article);
    EXPECT_TRUE(menu()->isVisible());

    QTest::mouseClick(row("Georgia"), Qt::LeftButton);
    EXPECT_EQ(prefs().article_font, "Georgia");
    EXPECT_EQ(view->font_menu(), SettingsView::FontMenu::None);

    // A face installed since the window opened shows in the next opening of a menu.
    take_installed_families(QStringList{"DejaVu Sans", "Charis SIL"});
    click("list-font");
    EXPECT_TRUE(row("Charter")->isEnabled());
    // The new list has lost PT Serif and Lato, so Georgia is disabled here even though it is now
    // the article font.
    EXPECT_FALSE(row("Georgia")->isEnabled());
}

}  // namespace
}  // namespace vantrel
