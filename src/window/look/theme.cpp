/*
 * Turns two fixed colour tables into `Theme` values, keeps one of them in force, and translates it
 * into `QPalette`s for what Qt draws. A change runs from choose() through set_current(), which
 * repaints nothing, to redraw_all_windows(), which carries the colours to the widgets. The
 * dressing functions compare before they set, so calling them again is cheap and raises no
 * needless palette events. The first dress_application() installs a Keeper on the application
 * object, which calls the same functions when a palette or theme changes or a widget is polished.
 * The size helpers at the end stand apart.
 */
#include "window/look/theme.h"

#include <cmath>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include "settings/preferences.h"

namespace vantrel {

namespace {

// A new role means growing kRoleCount, both tables and kRoles together. This check only ties the
// number of fields to the count: a table with too few entries is filled up with zeros, and two
// entries in the wrong order still compile, so the order has to be kept by hand.
static_assert(sizeof(Theme) == theme::kRoleCount * sizeof(QColor),
              "Theme holds exactly its roles, in layout order");

// Both tables in layout order; red in the high byte.
constexpr std::uint32_t kLight[theme::kRoleCount] = {
    0xFFFFFF, 0xF3F3F5, 0xF3F3F5, 0xDCDCDF, 0x1D1D1F, 0x6E6E73, 0x8A8A8F, 0x3B82F6,
    0x2563EB, 0x2F6FDE, 0xDCDCE0, 0xE9E9EC, 0xD0312D, 0xFDE8E7, 0xB3D4FC, 0x1D1D1F,
    0x0B62D6, 0x000000, 0x5C5C62, 0xA3440F, 0x7A7A80, 0xDEDEE2, 0x4A4A50, 0xECECEF,
    0xB5B5BA, 0x9C9CA2, 0x838389, 0xF7F7F9, 0xDCDCDF, 0x0F1419, 0x6B6F76, 0x1D1D1F,
};

// Entry i is the same role as entry i of kLight. Index 0, the background, goes from 0xFFFFFF to
// 0x1E1F22, while index 7, the accent, is 0x3B82F6 in both.
constexpr std::uint32_t kDark[theme::kRoleCount] = {
    0x1E1F22, 0x18191B, 0x232427, 0x2F3034, 0xD4D4D4, 0x7D7F85, 0x5A5C61, 0x3B82F6,
    0x2563EB, 0x2B3A55, 0x2C2D31, 0x26272B, 0xF87171, 0x3A1F22, 0x264F78, 0xAEAFAD,
    0x6CB6FF, 0xFFFFFF, 0xA9ABB0, 0xE5C07B, 0xA4A6AC, 0x3A3B40, 0xC4C6CC, 0x26272B,
    0x5A5C62, 0x6B6E75, 0x8B8E95, 0x161719, 0x2F3034, 0xE7E9EA, 0x8B8E94, 0xD9DADC,
};

// The roles in layout order.
constexpr QColor Theme::*kRoles[theme::kRoleCount] = {
    &Theme::background,
    &Theme::sidebar,
    &Theme::surface,
    &Theme::border,
    &Theme::text,
    &Theme::text_muted,
    &Theme::text_faint,
    &Theme::accent,
    &Theme::accent_hover,
    &Theme::selection,
    &Theme::selection_inactive,
    &Theme::hover,
    &Theme::error,
    &Theme::error_background,
    &Theme::text_selection,
    &Theme::caret,
    &Theme::link,
    &Theme::heading,
    &Theme::quote,
    &Theme::code,
    &Theme::icon,
    &Theme::avatar_background,
    &Theme::avatar_text,
    &Theme::scrollbar_track,
    &Theme::scrollbar_thumb,
    &Theme::scrollbar_thumb_hover,
    &Theme::scrollbar_thumb_active,
    &Theme::card_background,
    &Theme::card_border,
    &Theme::card_title,
    &Theme::card_muted,
    &Theme::card_text,
};

Theme build(const std::uint32_t (&table)[theme::kRoleCount]) {
    Theme palette;
    for (int i = 0; i < theme::kRoleCount; ++i) {
        // The pointer to member at i picks the field that table entry i fills. 0xD0312D becomes
        // red 208, green 49, blue 45, fully opaque.
        palette.*kRoles[i] = QColor::fromRgb(static_cast<QRgb>(0xFF000000u | table[i]));
    }
    return palette;
}

// A function-local static, so the palette exists at the first call, whichever static initialiser
// makes it.
Theme& current_palette() {
    static Theme palette = theme::dark();
    return palette;
}

// Comparing palettes with == looks at the colours only. The resolve mask records which roles were
// set explicitly, so a palette that has the right colours but merely inherited some of them counts
// as different here.
bool same_palette(const QPalette& one, const QPalette& other) {
    return one == other && one.resolveMask() == other.resolveMask();
}

// Keeps the application dressed once it has been: the application palette can be replaced after
// the program set it (QApplication::setPalette elsewhere), and a change of the desktop's theme
// resets the tooltip palette to the desktop's; either is answered by dressing again, on the next
// turn of the event loop. A menu or a dialog is dressed as it is first polished, whoever made it.
class Keeper : public QObject {
public:
    // Installed on the application object, the filter sees the events of every object in the main
    // thread, not only the application's own. The parent also owns the Keeper.
    explicit Keeper(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ApplicationPaletteChange:
                // The change that dress_application() makes itself arrives here too. It finds the
                // palette already as wanted and queues nothing, so the Keeper does not answer its
                // own work for ever.
                if (watched == QCoreApplication::instance() &&
                    !same_palette(QGuiApplication::palette(),
                                  theme::application_palette(theme::current()))) {
                    dress_soon();
                }
                break;
            case QEvent::ThemeChange:
                // No comparison here: the tooltip palette may have changed alone, and
                // dress_application() compares each palette before it sets it.
                dress_soon();
                break;
            case QEvent::Polish:
                // Done at once rather than through dress_soon(), because it touches only this
                // widget, and it has to be in its colours before it is first shown.
                if (auto* menu = qobject_cast<QMenu*>(watched)) {
                    theme::dress_menu(menu);
                } else if (auto* dialog = qobject_cast<QDialog*>(watched)) {
                    theme::dress_dialog(dialog);
                }
                break;
            default:
                break;
        }
        // False lets the event go on to its receiver; true would swallow it, and the widget would
        // miss its own polish or palette change.
        return false;
    }

private:
    void dress_soon() {
        // Several events in one turn of the event loop share one timer: three palette changes in a
        // row lead to one dressing.
        if (pending_) {
            return;
        }
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before dressing, so that a change raised while dressing can queue another
            // turn instead of being dropped.
            pending_ = false;
            theme::dress_application();
        });
    }

    bool pending_ = false;
};

void keep_dressed() {
    // The application owns the Keeper and deletes it; the QPointer then turns null by itself, so a
    // later application object would get a new one. Without an application nothing is made, and
    // the next call tries again.
    static QPointer<Keeper> keeper;
    if (!keeper && QCoreApplication::instance() != nullptr) {
        keeper = new Keeper(QCoreApplication::instance());
    }
}

}  // namespace

namespace theme {

const Theme& light() {
    static const Theme palette = build(kLight);
    return palette;
}

const Theme& dark() {
    static const Theme palette = build(kDark);
    return palette;
}

const QColor& role(const Theme& palette, int index) {
    // Checked only where assertions are compiled in; the caller keeps the index in range. The
    // reference returned points into `palette` and lives no longer than it does.
    Q_ASSERT(index >= 0 && index < kRoleCount);
    return palette.*kRoles[index];
}

const Theme& current() {
    return current_palette();
}

void set_current(const Theme& palette) {
    // Assigns into the same object, so a reference taken earlier from current() stays valid and
    // shows the new colours.
    current_palette() = palette;
}

const Theme& choose(std::uint8_t appearance, WindowAppearance window) {
    // The vibrant variants count as their plain ones: kSystem with VibrantLight gives the light
    // palette, and with VibrantDark it falls through to dark.
    const bool light_window =
        window == WindowAppearance::Light || window == WindowAppearance::VibrantLight;
    if (appearance == Preferences::kLight || (appearance == Preferences::kSystem && light_window)) {
        return light();
    }
    return dark();
}

void apply(std::uint8_t appearance, WindowAppearance window) {
    set_current(choose(appearance, window));
}

QPalette style_palette(const Theme& palette) {
    QPalette style;
    // Both groups get the same colours, so a menu looks the same whether or not its window is the
    // active one.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base,
                                               QPalette::AlternateBase, QPalette::ToolTipBase}) {
            style.setColor(group, role, palette.surface);
        }
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::ToolTipText}) {
            style.setColor(group, role, palette.text);
        }
        style.setColor(group, QPalette::BrightText, palette.heading);
        style.setColor(group, QPalette::PlaceholderText, palette.text_faint);
        style.setColor(group, QPalette::Highlight, palette.accent);
        style.setColor(group, QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
        style.setColor(group, QPalette::Link, palette.link);
        style.setColor(group, QPalette::LinkVisited, palette.link);
        // The style draws frames and separators from these.
        style.setColor(group, QPalette::Light, palette.surface.lighter(115));
        style.setColor(group, QPalette::Midlight, palette.border);
        style.setColor(group, QPalette::Mid, palette.border);
        style.setColor(group, QPalette::Dark, palette.border);
        style.setColor(group, QPalette::Shadow, palette.border);
    }
    // Disabled items (a menu command with nothing to act on) keep the surface and fade their
    // text.
    style.setColor(QPalette::Disabled, QPalette::Window, palette.surface);
    style.setColor(QPalette::Disabled, QPalette::Button, palette.surface);
    style.setColor(QPalette::Disabled, QPalette::Base, palette.surface);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText}) {
        style.setColor(QPalette::Disabled, role, palette.text_faint);
    }
    // A disabled row under the pointer gets the faint hover colour instead of the accent, matching
    // its faded text.
    style.setColor(QPalette::Disabled, QPalette::Highlight, palette.hover);
    style.setColor(QPalette::Disabled, QPalette::Mid, palette.border);
    style.setColor(QPalette::Disabled, QPalette::Dark, palette.border);
    return style;
}

QPalette application_palette(const Theme& palette) {
    QPalette style;
    const QColor white(0xFF, 0xFF, 0xFF);
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // One choice serves every text role below, so the disabled group fades as a whole.
        const QColor& text = disabled ? palette.text_faint : palette.text;
        const auto set = [&](QPalette::ColorRole role, const QColor& colour) {
            style.setColor(group, role, colour);
        };
        set(QPalette::Window, palette.background);
        set(QPalette::Base, palette.background);
        set(QPalette::AlternateBase, palette.sidebar);
        set(QPalette::Button, palette.surface);
        set(QPalette::ToolTipBase, palette.surface);
        set(QPalette::WindowText, text);
        set(QPalette::Text, text);
        set(QPalette::ButtonText, text);
        set(QPalette::ToolTipText, text);
        set(QPalette::BrightText, disabled ? palette.text_faint : palette.heading);
        set(QPalette::PlaceholderText, palette.text_faint);
        set(QPalette::Link, palette.link);
        set(QPalette::LinkVisited, palette.link);
        // The style draws frames, separators and bevels from these.
        set(QPalette::Light, palette.hover);
        set(QPalette::Midlight, palette.border);
        set(QPalette::Mid, palette.border);
        set(QPalette::Dark, palette.border);
        set(QPalette::Shadow, palette.border);
        set(QPalette::NoRole, palette.background);
        // The highlight is the one part that differs in all three groups. White suits the strong
        // `selection`, but `selection_inactive` is pale in the light palette (0xDCDCE0), so there
        // the row keeps the normal text colour.
        if (group == QPalette::Active) {
            set(QPalette::Highlight, palette.selection);
            set(QPalette::HighlightedText, white);
        } else if (group == QPalette::Inactive) {
            set(QPalette::Highlight, palette.selection_inactive);
            set(QPalette::HighlightedText, palette.text);
        } else {
            set(QPalette::Highlight, palette.hover);
            set(QPalette::HighlightedText, palette.text_faint);
        }
    }
    return style;
}

bool is_application_palette(const QPalette& palette) {
    // Tests against both palettes, not just the one in force, so the answer does not change when
    // the program switches between them. Colours alone decide; the resolve mask plays no part.
    return palette == application_palette(light()) || palette == application_palette(dark());
}

void dress_application() {
    // Runs on each call but creates the Keeper only when there is none.
    keep_dressed();
    const QPalette wanted = application_palette(current());
    // Setting a palette sends change events through the widgets, so an equal one is left alone.
    if (!same_palette(QGuiApplication::palette(), wanted)) {
        QApplication::setPalette(wanted);
    }
    if (QToolTip::palette() != wanted) {
        QToolTip::setPalette(wanted);
    }
    // After the application palette: the roles the menus' own palette leaves out come from it.
    const auto widgets = QApplication::allWidgets();
    // A menu inside a bar comes up twice, through its bar and by itself; the second visit finds
    // the palette in place and does nothing. Menus without a bar are reached only by themselves.
    for (QWidget* widget : widgets) {
        if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            dress_menu_bar(bar);
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            dress_menu(menu);
        } else if (qobject_cast<QDialog*>(widget) != nullptr) {
            dress_dialog(widget);
        }
    }
}

void dress_dialog(QWidget* dialog) {
    const QPalette wanted = application_palette(current());
    // One that only happens to equal it follows the application palette, wherever that goes.
    if (!dialog->testAttribute(Qt::WA_SetPalette) || dialog->palette() != wanted) {
        dialog->setPalette(wanted);
    }
}

void dress_menu(QMenu* menu) {
    const QPalette style = style_palette(current());
    if (menu->palette() != style) {
        menu->setPalette(style);
    }
}

void dress_menu_bar(QMenuBar* bar) {
    const QPalette style = style_palette(current());
    if (bar->palette() != style) {
        bar->setPalette(style);
    }
    // A menu is a window of its own: it does not take its palette from the bar.
    const auto menus = bar->findChildren<QMenu*>();
    for (QMenu* menu : menus) {
        dress_menu(menu);
    }
}

void redraw_all_windows() {
    // Comes before the updates. update() only schedules a paint, so by the time the widgets draw,
    // the palettes are all in place.
    dress_application();
    const auto widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        widget->update();
    }
}

}  // namespace theme

int scaled(std::uint8_t text_size, std::uint8_t reference, float base) {
    // With reference 13 and base 26, a text size of 13 gives 26, and 15 gives 390 / 13 = 30. The
    // reference must not be zero.
    const float product = static_cast<float>(text_size) * base;
    return static_cast<int>(std::lround(product / static_cast<float>(reference)));
}

int scaled_list(const Preferences& prefs, float base) {
    return scaled(prefs.list_text, Preferences::kListTextDefault, base);
}

int scaled_article(const Preferences& prefs, float base) {
    return scaled(prefs.article_text, Preferences::kArticleTextDefault, base);
}

}  // namespace vantrel
