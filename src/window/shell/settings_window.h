// The Settings window: appearance, the article and list fonts and text sizes, and automatic
// update checks.
//
// It exists at most once and works with or without the main window. Every control does the same
// thing: it copies the application-wide preferences (app_preferences.h), changes one field and
// publishes the copy. The window writes nothing itself: the main window's Reader observes the
// value, stores the keys that changed and picks the palette again; with no main window open a
// change is published and shown but not stored.
//
// Widgets carry these object names: the window "settings", its strip "settings-titlebar"; the
// segmented controls "appearance" (options "appearance-system", "-light", "-dark") and
// "check-updates" ("check-updates-automatic", "-manual"); the steppers "article-size" and
// "list-size" (buttons "<stepper>-decrease" and "<stepper>-increase", the value
// "<stepper>-value"); the font buttons "article-font" and "list-font"; the open font menu
// "font-menu" with its rows "font-menu-item" in menu order, a row disabled while no face of its
// family is installed (window/look/fonts.h). What they show is also kept in
// dynamic properties: "text" on the stepper values, "shown" (the label as drawn) on the font
// buttons, "family" and "checked" on the menu rows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <QWidget>

#include "window/input/keymap.h"

namespace vantrel {

namespace settings {

struct FontChoice {
    std::string_view family;  // as stored in article_font / list_font
    std::string_view label;   // as shown
};

// The families the font menus offer, in menu order; each draws in the face that
// installed_face() names (window/look/fonts.h).
inline constexpr std::array<FontChoice, 7> kFonts{{
    {".SystemUIFont", "System"},
    {"Charter", "Charter"},
    {"Georgia", "Georgia"},
    {"Iowan Old Style", "Iowan Old Style"},
    {"Palatino", "Palatino"},
    {"Avenir Next", "Avenir Next"},
    {"Helvetica Neue", "Helvetica Neue"},
}};

// The label of a family: its label in kFonts, else the family name itself.
std::string_view font_label(std::string_view family);

// Which font a button or a menu sets.
enum class FontTarget : std::uint8_t { Article = 0, List = 1 };

// The OpenSettings handler: brings the open Settings window back, whatever its state (restored
// when minimised, shown when hidden), to the front and focused; or opens a new one (460 × 424,
// centred, neither resizable nor minimisable) with no font menu open.
void open();

// The open Settings window, or nullptr.
QWidget* window();

// Publish a copy of the application-wide preferences with one field set.
void update(FontTarget which, std::string family);
void set_appearance(std::uint8_t appearance);
void set_article_text(std::uint8_t size);
void set_list_text(std::uint8_t size);
void set_check_updates(bool check_updates);

}  // namespace settings

// The root view of the Settings window (the window itself). It draws with the current palette
// and shows the application-wide preferences, following every replacement at once. Escape (the
// Dismiss action) closes an open font menu, else the window; Ctrl+W closes the window. Nothing is
// lost by closing it: every change was published as it was made.
class SettingsView : public QWidget, public ActionListener {
    Q_OBJECT

public:
    // Which font menu is open.
    enum class FontMenu : std::uint8_t { Article = 0, List = 1, None = 2 };

    explicit SettingsView(QWidget* parent = nullptr);
    ~SettingsView() override;

    FontMenu font_menu() const { return font_menu_; }

    // A click on a font button: closes that button's menu when it is open, else opens it
    // (closing the other).
    void toggle_font_menu(settings::FontTarget which);

    bool handle_action(Action action) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Controls;

    void sync();
    void set_font_menu(FontMenu menu);

    std::unique_ptr<Controls> controls_;  // pointers to the child widgets (owned by Qt parents)
    FontMenu font_menu_ = FontMenu::None;
};

}  // namespace vantrel
