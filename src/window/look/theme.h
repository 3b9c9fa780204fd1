// The colour palette of the program's own views, and the rule by which view sizes follow the
// preferred text sizes.
//
// Every colour a view draws with comes from one of the 32 roles of `Theme`. Two fixed palettes
// exist, light and dark; the current one (`theme::current()`) is replaced as a whole. It is
// dark until the first main window chooses. Only the main thread reads or writes it, and views
// read it while they paint, so a change shows at the next repaint.
//
// Choosing and applying (AppearanceSource is in window/look/appearance.h), as the main window does
// it (at start, when the window appearance changes, and when the application-wide preferences are
// replaced):
//
//     theme::apply(prefs.appearance, AppearanceSource::instance().current());
//     theme::redraw_all_windows();
#pragma once

#include <cstdint>

#include <QColor>
#include <QPalette>

class QMenu;
class QMenuBar;
class QWidget;

namespace vantrel {

struct Preferences;

// The roles, in the layout order of the two palettes.
struct Theme {
    QColor background;              // window background; text field fill
    QColor sidebar;                 // sidebar background; code block background
    QColor surface;                 // banners, notices, menus, tooltips, plain buttons; inline code
    QColor border;                  // pane borders, separators, card and field borders
    QColor text;                    // main text
    QColor text_muted;              // secondary text and icons
    QColor text_faint;              // placeholders, disabled menu rows, snippets
    QColor accent;                  // primary button, unread dot, focus border, menu hover
    QColor accent_hover;            // primary button hover
    QColor selection;               // selected row in the focused list; drag label
    QColor selection_inactive;      // selected row in a list without focus
    QColor hover;                   // hover background of buttons and list rows
    QColor error;                   // error text
    QColor error_background;        // error notice and error strip background
    QColor text_selection;          // selected-text highlight
    QColor caret;                   // text caret
    QColor link;                    // links, the feed name in the article header, play icons
    QColor heading;                 // article title, headings, card titles
    QColor quote;                   // block quote text
    QColor code;                    // inline code text
    QColor icon;                    // feed row icons and chevrons
    QColor avatar_background;       // letter tile behind a feed without icon; chevron hover
    QColor avatar_text;             // the letter on that tile
    QColor scrollbar_track;         // scroll bar track while hovered or dragged
    QColor scrollbar_thumb;         // scroll bar thumb at rest
    QColor scrollbar_thumb_hover;   // scroll bar thumb when hovered
    QColor scrollbar_thumb_active;  // scroll bar thumb while dragged
    QColor card_background;         // social post card background
    QColor card_border;             // social post card border
    QColor card_title;              // social post card author name
    QColor card_muted;              // social post card handle, date and counts
    QColor card_text;               // social post card text
};

// The window's own appearance, as the desktop reports it.
enum class WindowAppearance { Light, VibrantLight, Dark, VibrantDark };

namespace theme {

inline constexpr int kRoleCount = 32;

const Theme& light();
const Theme& dark();

// The role at `index` (0 to 31) in layout order.
const QColor& role(const Theme& palette, int index);

// The palette in force. Main thread only.
const Theme& current();

// Replaces the palette in force, all roles at once. Main thread only.
void set_current(const Theme& palette);

// The light palette when `appearance` is Light, or System with a light window appearance; the
// dark palette otherwise (Dark, System with a dark window, or any other value).
const Theme& choose(std::uint8_t appearance, WindowAppearance window);

// set_current(choose(appearance, window)).
void apply(std::uint8_t appearance, WindowAppearance window);

// The palette in Qt's terms, for what Qt's style draws rather than the program: the menu bar and
// its menus. Window, button and base are `surface`, every text `text` (`text_faint` when
// disabled), the highlight of the row under the pointer `accent` with white text, frames and
// separators `border`.
QPalette style_palette(const Theme& palette);

// The palette of the whole application in Qt's terms, for every window Qt's style draws: dialogs
// (file dialogs, prompts), menus that no bar dresses, tooltips. Window and base are `background`,
// buttons and tooltips `surface`, every text `text` (`text_faint` when disabled), the selected
// row `selection` with white text (`selection_inactive` with `text` in an inactive window).
// Every role of every colour group is set, so nothing in it is filled in from the desktop's
// palette.
QPalette application_palette(const Theme& palette);

// Whether `palette` is the application palette of the light or the dark palette: one the program
// set, not the desktop's.
bool is_application_palette(const QPalette& palette);

// Puts the palette in force on the whole application: the application palette and the tooltip
// palette become application_palette(current()), every menu bar and every menu in it
// style_palette(current()), and every open dialog is dressed again (dress_dialog). From the first
// call on, whatever later replaces the application or the tooltip palette (the desktop's theme
// changing, for one) is answered by dressing again, and every dialog, whoever made it (a file
// dialog's own questions too), is dressed as it is first polished. Main thread only.
void dress_application();

// Gives a dialog application_palette(current()) as its own, every role of every group, so that it
// and every part inside it (a file dialog's lists and fields, a message box's label and buttons)
// draw in the palette in force whatever the application palette is when it is made or becomes
// while it is open, and whatever palettes a desktop's theme gives classes of widgets. Every
// dialog the program makes is dressed when it is created.
void dress_dialog(QWidget* dialog);

// Gives a menu bar and every menu in it style_palette(current()).
void dress_menu_bar(QMenuBar* bar);

// Gives one menu style_palette(current()): a menu of its own, like the tray's, that no bar dresses.
void dress_menu(QMenu* menu);

// Dresses the application in the palette in force (dress_application), then asks every widget of
// every open window to repaint, so a new palette, font or size shows.
void redraw_all_windows();

}  // namespace theme

// Sizes that follow the preferred text sizes. A view gives a base size (the size at the default
// text size) and gets round(text_size × base ÷ reference) logical pixels, computed in single
// precision, multiplying first, halves rounded away from zero.
//
// scaled_list: the sidebar, the item list and other list-sized chrome (reference 13, list_text).
// scaled_article: the reading pane (reference 15, article_text).
int scaled(std::uint8_t text_size, std::uint8_t reference, float base);
int scaled_list(const Preferences& prefs, float base);
int scaled_article(const Preferences& prefs, float base);

}  // namespace vantrel
