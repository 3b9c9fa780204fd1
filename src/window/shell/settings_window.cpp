/*
 * Builds a window of preference controls and keeps it in step with the application-wide
 * Preferences. A click goes through one of the settings functions to publish(), which replaces the
 * shared value; the replaced signal then runs SettingsView::sync(), which writes the new value
 * into the widgets, so a control does not change its own look when clicked. g_window points to the
 * open window and lets open() reuse it. Both font buttons share one menu, a child widget:
 * font_menu_ says whose it is, and an event filter on the application closes it on a press
 * outside. Each paintEvent reads the current theme afresh.
 */
#include "window/shell/settings_window.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "settings/preferences.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/look/fonts.h"
#include "window/look/theme.h"

namespace vantrel {

namespace {

constexpr QSize kWindowSize{460, 424};
constexpr int kStripHeight = 38;
constexpr int kPadding = 24;
constexpr int kRowGap = 16;
constexpr int kItemGap = 8;
constexpr int kTextPx = 14;
constexpr int kSmallPx = 12;
// Line height of one line of 14 px text: the golden ratio of the font size.
constexpr int kLineHeight = 23;
constexpr qreal kFrameRadius = 8;
constexpr qreal kControlRadius = 6;
constexpr QSize kStepButton{24, 24};
constexpr int kStepValueWidth = 44;
constexpr int kStepGap = 4;
constexpr QSize kFontButton{150, 28};
constexpr int kFontButtonPadding = 8;
constexpr int kMenuWidth = 180;
constexpr int kMenuPadding = 4;
constexpr int kMenuOffset = 4;
constexpr int kMenuRowHeight = 26;
constexpr int kMenuRowPadding = 8;
constexpr int kMenuRowGap = 16;
constexpr qreal kMenuRowRadius = 4;

const QString kMinus = QStringLiteral("\u2212");
const QString kCaret = QStringLiteral("\u25BE");
const QString kCheck = QStringLiteral("\u2713");

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The interface's own text uses the system family whatever fonts the user picks for lists and
// articles; those go through family_font() with the stored family instead.
QFont ui_font(int pixel_size, int weight = QFont::Normal) {
    QFont font = family_font(Preferences::kSystemFont, pixel_size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// The change is made on a copy, so the shared value is replaced as a whole and fields that
// `change` leaves alone keep their current values. `change` runs once and before replace(), so
// callers may capture by reference and move from what they captured.
void publish(const std::function<void(Preferences&)>& change) {
    Preferences next = AppPreferences::instance().value();
    change(next);
    AppPreferences::instance().replace(std::move(next));
}

// value + step, saturating at 0 and 255, then held to the stepper's bounds.
std::uint8_t stepped(std::uint8_t value, int step, std::uint8_t min, std::uint8_t max) {
    // The sum is taken in int because a std::uint8_t would wrap: 0 with step -1 gives -1 here and
    // is clamped to 0, where a wrapped value would come out as 255.
    const int next = std::clamp(static_cast<int>(value) + step, 0, 255);
    return static_cast<std::uint8_t>(
        std::clamp(next, static_cast<int>(min), static_cast<int>(max)));
}

// A rounded box with a 1 px border drawn inside the rectangle.
void draw_box(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
              const QColor& border) {
    // A 1 px pen is centred on its path, so the path is drawn half a pixel inside. For a box 24 px
    // wide it runs from 0.5 to 23.5 and the stroke fills exactly the first and last pixel columns
    // instead of being cut off at the widget's edge.
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A widget that acts on a left click: a press and a release both inside it.
class Clickable : public QWidget {
public:
    explicit Clickable(QWidget* parent) : QWidget(parent) {
        // Makes Qt repaint the widget when the pointer enters or leaves; the subclasses test
        // underMouse() in paintEvent and would otherwise keep a stale highlight.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

    // Run on a completed click; it may be left empty, in which case a click does nothing.
    std::function<void()> on_click;

    // Disabled: no hover, no click and the ordinary cursor.
    void set_active(bool active) {
        // A disabled widget gets no mouse events from Qt, so the handlers below need no check of
        // their own.
        setEnabled(active);
        if (active) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Assigned on each press, so pressing another button while the left one is held cancels
        // the pending click.
        pressed_ = event->button() == Qt::LeftButton;
        // Accepting keeps the press from travelling on to the parent widget.
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // The widget that took the press also gets the release, even when the pointer has left it.
        // Testing the position lets the user cancel a click by dragging off before letting go.
        const bool click = pressed_ && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        // Cleared before the callback runs, so the state is already settled whatever on_click
        // does, such as closing the font menu this widget sits in.
        pressed_ = false;
        event->accept();
        if (click && on_click) {
            on_click();
        }
    }

private:
    bool pressed_ = false;
};

// One option of a segmented control, or a stepper's "−" / "+".
class Pill : public Clickable {
public:
    Pill(const QString& text, const QString& name, QWidget* parent)
        : Clickable(parent), text_(text) {
        setObjectName(name);
        setFont(ui_font(kTextPx));
    }

    void set_selected(bool selected) {
        selected_ = selected;
        update();
    }

    bool selected() const { return selected_; }

    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor text = theme.text;
        // The order of the tests is the order of precedence: a selected pill keeps its selection
        // colours even under the pointer, and a disabled one shows no hover.
        if (selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.selection);
            painter.drawRoundedRect(rect(), kControlRadius, kControlRadius);
            text = Qt::white;
        } else if (!isEnabled()) {
            text = theme.text_faint;
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.hover);
            painter.drawRoundedRect(rect(), kControlRadius, kControlRadius);
        }
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    bool selected_ = false;
};

// One line of text in a palette role.
class Text : public QWidget {
public:
    Text(const QString& text, const QFont& font, Qt::Alignment alignment, QWidget* parent)
        : QWidget(parent), text_(text), alignment_(alignment) {
        setFont(font);
        // Mirrors the drawn text in a dynamic property; set_text() has to keep the two equal.
        setProperty("text", text_);
    }

    void set_text(const QString& text) {
        text_ = text;
        setProperty("text", text_);
        update();
    }

    QString text() const { return text_; }

    // The width follows the text at the time of asking. set_text() requests no new layout, which
    // suits the stepper values, as they are given a fixed size.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), kLineHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(theme::current().text);
        painter.drawText(rect(), alignment_ | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    Qt::Alignment alignment_;
};

// The bordered container of a segmented control, a stepper and a font button.
class Frame : public QWidget {
public:
    Frame(const QString& name, int gap, QWidget* parent) : QWidget(parent) {
        setObjectName(name);
        auto* layout = new QHBoxLayout(this);
        // The 1 px margin keeps the children off the border that paintEvent draws inside the
        // frame's rectangle.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSpacing(gap);
        // Holds the frame at exactly the size its children need, so the row's layout cannot
        // stretch it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    // The cast relies on the constructor having installed a QHBoxLayout; the layout must not be
    // replaced by another kind.
    void add(QWidget* widget) { static_cast<QHBoxLayout*>(layout())->addWidget(widget); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw_box(painter, rect(), kFrameRadius, theme.sidebar, theme.border);
    }
};

// The window's own title strip, under the desktop's decorations.
class TitleStrip : public QWidget {
public:
    explicit TitleStrip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("settings-titlebar"));
        setFixedHeight(kStripHeight);
        setFont(ui_font(kTextPx, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(this);
        // A line along the bottom row of pixels, inside the strip's fixed height, separates it
        // from the content.
        painter.fillRect(0, height() - 1, width(), 1, theme.border);
        painter.setPen(theme.text);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Settings"));
    }
};

// A font button: the current family's label in that family, cut off with "…", and a caret.
class FontButton : public Clickable {
public:
    FontButton(const QString& name, QWidget* parent) : Clickable(parent) {
        setObjectName(name);
        // The size is fixed at construction because shown_label() measures with width(), and the
        // first set_family() comes before any layout has run.
        setFixedSize(kFontButton);
    }

    void set_family(const std::string& family) {
        family_ = family;
        // Stores the elided text, not the full label, so it matches what paintEvent draws. It must
        // follow the assignment to family_, which shown_label() reads.
        setProperty("shown", shown_label());
        update();
    }

    // The label as drawn (elided to the room there is).
    QString shown_label() const {
        const QFont caret_font = ui_font(kSmallPx);
        // The room is the button's width less both paddings and the caret: with a caret 8 px wide
        // that is 150 - 16 - 8 = 126 px. The caret is measured in the small interface font because
        // it is drawn in that font, not in the label's.
        const int room =
            width() - 2 * kFontButtonPadding - QFontMetrics(caret_font).horizontalAdvance(kCaret);
        return QFontMetrics(label_font())
            .elidedText(qstring(settings::font_label(family_)), Qt::ElideRight, room);
    }

    QFont label_font() const { return family_font(family_, kTextPx); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw_box(painter, rect(), kFrameRadius, theme.sidebar, theme.border);
        const QRect inner = rect().adjusted(kFontButtonPadding, 0, -kFontButtonPadding, 0);
        painter.setFont(label_font());
        painter.setPen(theme.text);
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, shown_label());
        painter.setFont(ui_font(kSmallPx));
        painter.setPen(theme.text_muted);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, kCaret);
    }

private:
    std::string family_;
};

// A row of a font menu: the label in its own family, and "✓" on the current family. A family
// with no installed face is disabled: its label is faint, in the interface font.
class MenuRow : public Clickable {
public:
    // The choice is copied, but its string_views still point at the text in settings::kFonts,
    // which lives for the whole run.
    MenuRow(const settings::FontChoice& choice, QWidget* parent)
        : Clickable(parent), choice_(choice) {
        setObjectName(QStringLiteral("font-menu-item"));
        setProperty("family", qstring(choice.family));
        setFixedHeight(kMenuRowHeight);
    }

    void set_checked(bool checked) {
        checked_ = checked;
        setProperty("checked", checked);
        update();
    }

    bool checked() const { return checked_; }

    const settings::FontChoice& choice() const { return choice_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor text = theme.text;
        // Disabled is tested before hover, so a family that cannot be picked is not highlighted
        // under the pointer.
        if (!isEnabled()) {
            text = theme.text_faint;
        } else if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.accent);
            painter.drawRoundedRect(rect(), kMenuRowRadius, kMenuRowRadius);
            text = Qt::white;
        }
        const QRect inner = rect().adjusted(kMenuRowPadding, 0, -kMenuRowPadding, 0);
        int room = inner.width();
        painter.setPen(text);
        if (checked_) {
            const QFont check_font = ui_font(kSmallPx);
            painter.setFont(check_font);
            painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, kCheck);
            // The tick takes its own width and a gap from the label's room. A row is 170 px wide
            // (180 less 5 on each side), so its inner width is 154 px; a tick of 10 px leaves 154
            // - 10 - 16 = 128 px before the label is elided.
            room -= QFontMetrics(check_font).horizontalAdvance(kCheck) + kMenuRowGap;
        }
        // A disabled row falls back to the interface font because its own family has no installed
        // face to draw with.
        const QFont label_font =
            isEnabled() ? family_font(choice_.family, kTextPx) : ui_font(kTextPx);
        painter.setFont(label_font);
        painter.drawText(
            inner, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(label_font).elidedText(qstring(choice_.label), Qt::ElideRight, room));
    }

private:
    settings::FontChoice choice_;
    bool checked_ = false;
};

// The font menu's box, over the window's content.
class MenuBox : public QWidget {
public:
    explicit MenuBox(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("font-menu"));
        auto* layout = new QVBoxLayout(this);
        // The extra pixel on each side is for the border, which is drawn inside the box.
        layout->setContentsMargins(kMenuPadding + 1, kMenuPadding + 1, kMenuPadding + 1,
                                   kMenuPadding + 1);
        layout->setSpacing(0);
        // Rows follow the order of kFonts, so adding a family there adds a row here and makes the
        // box taller.
        for (const settings::FontChoice& choice : settings::kFonts) {
            auto* row = new MenuRow(choice, this);
            layout->addWidget(row);
            rows.push_back(row);
        }
        // The box is in no layout of the window, so it sets its own size: 7 rows of 26 px and 2 ×
        // 5 px of margin make 192 px. set_font_menu() gives it its position.
        setFixedSize(kMenuWidth, static_cast<int>(settings::kFonts.size()) * kMenuRowHeight +
                                     2 * (kMenuPadding + 1));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 8);
        shadow->setColor(QColor(0, 0, 0, 64));
        setGraphicsEffect(shadow);
        // An explicit hide() is needed: without it the box would appear together with its parent
        // when the window is first shown.
        hide();
    }

    // For reaching the rows only; the Qt parent owns and deletes them.
    std::vector<MenuRow*> rows;

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw_box(painter, rect(), kControlRadius, theme.surface, theme.border);
    }
};

// The label takes all the spare width (stretch 1), which pushes whatever is added to the row's
// layout afterwards to the right edge. The row is returned so that the caller can add its controls
// there.
QWidget* labelled_row(const QString& label, QVBoxLayout* column, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kItemGap);
    layout->addWidget(new Text(label, ui_font(kTextPx), Qt::AlignLeft, row), 1);
    column->addWidget(row);
    return row;
}

// A QPointer turns null by itself when the window is destroyed, so it cannot dangle even when the
// window goes without a closeEvent.
QPointer<SettingsView> g_window;

}  // namespace

namespace settings {

// For an unknown family the result views the caller's own string, so that string must outlive it.
// ".SystemUIFont" gives "System"; a name that is not in kFonts comes back unchanged.
std::string_view font_label(std::string_view family) {
    for (const FontChoice& choice : kFonts) {
        if (choice.family == family) {
            return choice.label;
        }
    }
    return family;
}

void update(FontTarget which, std::string family) {
    publish([&](Preferences& prefs) {
        (which == FontTarget::List ? prefs.list_font : prefs.article_font) = std::move(family);
    });
}

void set_appearance(std::uint8_t appearance) {
    publish([&](Preferences& prefs) { prefs.appearance = appearance; });
}

void set_article_text(std::uint8_t size) {
    publish([&](Preferences& prefs) { prefs.article_text = size; });
}

void set_list_text(std::uint8_t size) {
    publish([&](Preferences& prefs) { prefs.list_text = size; });
}

void set_check_updates(bool check_updates) {
    publish([&](Preferences& prefs) { prefs.check_updates = check_updates; });
}

void open() {
    if (g_window) {
        // Minimised (by the desktop, which may offer it despite the hints), hidden or behind: a
        // minimised window must be restored first, as raising or activating it does not map it.
        g_window->setWindowState(g_window->windowState() & ~Qt::WindowMinimized);
        g_window->show();
        g_window->raise();
        g_window->activateWindow();
        return;
    }
    auto* view = new SettingsView;
    // close() then also deletes the view, which nobody else owns: it is created without a parent.
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Only a title and a close button: the desktop is asked for neither a minimise nor a
    // maximise button (nor the functions).
    view->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    view->setWindowTitle(QStringLiteral("Settings"));
    view->setFixedSize(kWindowSize);
    // There may be no screen at all, in which case placing the window is left to the platform. On
    // an available area of 1920 × 1040 at the origin the window goes to x = (1920 - 460) / 2 = 730
    // and y = (1040 - 424) / 2 = 308.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        view->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kWindowSize,
                                              screen->availableGeometry()));
    }
    // The bindings without a context (Quit, OpenSettings, Play/Pause) work here too.
    use_keymap(view);
    // Set before the window is shown, so that from here on a further open() finds this window
    // instead of making a second one.
    g_window = view;
    view->show();
    view->raise();
    view->activateWindow();
}

QWidget* window() {
    return g_window.data();
}

}  // namespace settings

// Defined here because it uses the widget types above, which the header does not know. The
// unique_ptr needs the complete type to delete it, so the destructor of SettingsView must stay in
// this file, below this definition.
struct SettingsView::Controls {
    std::vector<std::pair<Pill*, std::uint8_t>> appearance;
    std::vector<std::pair<Pill*, bool>> check_updates;

    struct Stepper {
        Pill* decrease = nullptr;
        Text* value = nullptr;
        Pill* increase = nullptr;
        // The bounds are kept so that sync() can disable the button that has nowhere left to go.
        std::uint8_t min = 0;
        std::uint8_t max = 0;
    };

    Stepper article_size;
    Stepper list_size;
    FontButton* article_font = nullptr;
    FontButton* list_font = nullptr;
    MenuBox* menu = nullptr;

    // Whatever is not List yields the article button, a cast FontMenu::None included, so callers
    // must rule out None before they cast.
    FontButton* button(settings::FontTarget which) const {
        return which == settings::FontTarget::List ? list_font : article_font;
    }
};

SettingsView::SettingsView(QWidget* parent) : QWidget(parent), controls_(new Controls) {
    setObjectName(QStringLiteral("settings"));
    setFont(ui_font(kTextPx));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(new TitleStrip(this));
    auto* column = new QVBoxLayout;
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kRowGap);
    root->addLayout(column);
    root->addStretch(1);

    // Generic over the option type, so the same code serves std::uint8_t and bool values: each
    // entry needs a label, a suffix and a value, in that order. The object name joins name and
    // suffix, as in "appearance-dark".
    const auto segmented = [this](QWidget* row, const QString& name, auto& options,
                                  const auto& values, auto set) {
        auto* frame = new Frame(name, 0, row);
        for (const auto& [label, suffix, value] : values) {
            auto* option = new Pill(label, name + QLatin1Char('-') + suffix, frame);
            const QFontMetrics metrics(option->font());
            // The text width plus 12 px on either side, so each pill is as wide as its own label
            // requires.
            option->setFixedSize(metrics.horizontalAdvance(label) + 24, kLineHeight + 4);
            // `value = value` makes a real copy; a structured binding refers to the loop's
            // element, which is gone by the time of a click.
            option->on_click = [set, value = value] {
                set(value);
            };
            frame->add(option);
            // sync() goes through these pairs to mark the pill whose value equals the preference.
            options.emplace_back(option, value);
        }
        row->layout()->addWidget(frame);
    };
    // The pointer to member picks the preference to read and `set` publishes it; the two must name
    // the same field, or the buttons would step one value from another.
    const auto stepper = [this](QWidget* row, const QString& name, Controls::Stepper& controls,
                                std::uint8_t min, std::uint8_t max,
                                std::uint8_t Preferences::*field, void (*set)(std::uint8_t)) {
        auto* frame = new Frame(name, kStepGap, row);
        controls.decrease = new Pill(kMinus, name + QStringLiteral("-decrease"), frame);
        // Starts empty; the sync() at the end of the constructor fills in the number.
        controls.value = new Text({}, ui_font(kTextPx), Qt::AlignHCenter, frame);
        controls.value->setObjectName(name + QStringLiteral("-value"));
        controls.value->setFixedSize(kStepValueWidth, kStepButton.height());
        controls.increase =
            new Pill(QStringLiteral("+"), name + QStringLiteral("-increase"), frame);
        controls.min = min;
        controls.max = max;
        for (const auto& [button, step] :
             {std::pair{controls.decrease, -1}, std::pair{controls.increase, +1}}) {
            button->setFixedSize(kStepButton);
            // The current value is read at the time of the click, not captured, so repeated clicks
            // and changes made elsewhere are built upon.
            button->on_click = [field, set, min, max, step = step] {
                set(stepped(AppPreferences::instance().value().*field, step, min, max));
            };
        }
        frame->add(controls.decrease);
        frame->add(controls.value);
        frame->add(controls.increase);
        row->layout()->addWidget(frame);
    };
    const auto font_button = [this](QWidget* row, const QString& name, settings::FontTarget which) {
        auto* button = new FontButton(name, row);
        button->on_click = [this, which] {
            toggle_font_menu(which);
        };
        row->layout()->addWidget(button);
        return button;
    };

    struct Option {
        QString label;
        QString suffix;
        std::uint8_t value;
    };

    struct Check {
        QString label;
        QString suffix;
        bool value;
    };

    QWidget* appearance = labelled_row(QStringLiteral("Appearance"), column, this);
    segmented(
        appearance, QStringLiteral("appearance"), controls_->appearance,
        std::array{Option{QStringLiteral("System"), QStringLiteral("system"), Preferences::kSystem},
                   Option{QStringLiteral("Light"), QStringLiteral("light"), Preferences::kLight},
                   Option{QStringLiteral("Dark"), QStringLiteral("dark"), Preferences::kDark}},
        &settings::set_appearance);

    QWidget* articles = labelled_row(QStringLiteral("Articles"), column, this);
    controls_->article_font =
        font_button(articles, QStringLiteral("article-font"), settings::FontTarget::Article);
    stepper(articles, QStringLiteral("article-size"), controls_->article_size,
            Preferences::kArticleTextMin, Preferences::kArticleTextMax, &Preferences::article_text,
            &settings::set_article_text);

    QWidget* lists = labelled_row(QStringLiteral("Lists"), column, this);
    controls_->list_font =
        font_button(lists, QStringLiteral("list-font"), settings::FontTarget::List);
    stepper(lists, QStringLiteral("list-size"), controls_->list_size, Preferences::kListTextMin,
            Preferences::kListTextMax, &Preferences::list_text, &settings::set_list_text);

    QWidget* updates = labelled_row(QStringLiteral("Check for Updates"), column, this);
    segmented(updates, QStringLiteral("check-updates"), controls_->check_updates,
              std::array{Check{QStringLiteral("Automatically"), QStringLiteral("automatic"), true},
                         Check{QStringLiteral("Manually"), QStringLiteral("manual"), false}},
              &settings::set_check_updates);

    // Created after the rows of controls and outside the layouts, so it floats over them and takes
    // no space.
    controls_->menu = new MenuBox(this);
    for (MenuRow* row : controls_->menu->rows) {
        // The family is copied into a std::string of the lambda's own, and settings::update()
        // receives a further copy, so the row can be clicked again and again.
        row->on_click = [this, family = std::string(row->choice().family)] {
            // Read before the menu is closed, because set_font_menu() overwrites font_menu_ with
            // None. The cast holds because a row can be clicked only while the menu is open for
            // one of the two fonts.
            const auto which = static_cast<settings::FontTarget>(font_menu_);
            set_font_menu(FontMenu::None);
            settings::update(which, family);
        };
    }

    connect(&AppPreferences::instance(), &AppPreferences::replaced, this, &SettingsView::sync);
    // Installed on the application, as a filter on the window itself would not see presses that go
    // to its child widgets. controls_ is complete by now, which the filter relies on.
    qApp->installEventFilter(this);
    // The signal reports later replacements only, so the present values have to be fetched once
    // here.
    sync();
}

// The filter comes off first, while controls_ still exists; after this body controls_ is freed,
// and the QWidget destructor then deletes the widgets it pointed to.
SettingsView::~SettingsView() {
    qApp->removeEventFilter(this);
}

void SettingsView::toggle_font_menu(settings::FontTarget which) {
    // The cast relies on Article and List having the same numbers, 0 and 1, in FontTarget and
    // FontMenu; change them together.
    const auto menu = static_cast<FontMenu>(which);
    set_font_menu(font_menu_ == menu ? FontMenu::None : menu);
}

void SettingsView::set_font_menu(FontMenu menu) {
    // Must precede the sync() below, which reads font_menu_ to decide whether to update the rows
    // and for which font.
    font_menu_ = menu;
    MenuBox* box = controls_->menu;
    if (menu == FontMenu::None) {
        box->hide();
        return;
    }
    const FontButton* button = controls_->button(static_cast<settings::FontTarget>(menu));
    // Converts from the button's coordinates to the window's, since the box is the window's child.
    // The box lines up with the button's left edge and starts 4 px below it: 28 + 4 = 32 px under
    // the button's top.
    box->move(button->mapTo(this, QPoint(0, button->height() + kMenuOffset)));
    // The rows are not refreshed while the menu is closed, and they may still show the other
    // font's tick. Doing it before show() means the box does not appear with old marks.
    sync();
    box->show();
    box->raise();
}

// Copies the preferences into the widgets and publishes nothing, so running it from the replaced
// signal cannot start a loop.
void SettingsView::sync() {
    const Preferences& prefs = AppPreferences::instance().value();
    for (auto& [option, value] : controls_->appearance) {
        option->set_selected(value == prefs.appearance);
    }
    for (auto& [option, value] : controls_->check_updates) {
        option->set_selected(value == prefs.check_updates);
    }
    const auto sync_stepper = [](Controls::Stepper& stepper, std::uint8_t value) {
        stepper.value->set_text(QStringLiteral("%1 px").arg(value));
        // At a bound the button is disabled: with the value equal to min, "−" goes faint while "+"
        // stays live, unless min and max are the same.
        stepper.decrease->set_active(value > stepper.min);
        stepper.increase->set_active(value < stepper.max);
    };
    sync_stepper(controls_->article_size, prefs.article_text);
    sync_stepper(controls_->list_size, prefs.list_text);
    controls_->article_font->set_family(prefs.article_font);
    controls_->list_font->set_family(prefs.list_font);
    if (font_menu_ != FontMenu::None) {
        const std::string& current =
            font_menu_ == FontMenu::List ? prefs.list_font : prefs.article_font;
        for (MenuRow* row : controls_->menu->rows) {
            // Compares stored family names, not labels. A stored family that kFonts lacks ticks no
            // row, though its button still shows its name.
            row->set_checked(row->choice().family == current);
            row->set_active(installed_face(row->choice().family).has_value());
        }
    }
    update();
}

// Dismiss is always taken, one layer at a time: with a menu open the first Escape closes the menu
// and a second one the window. False tells the caller that the action was not handled here.
bool SettingsView::handle_action(Action action) {
    if (action != Action::Dismiss) {
        return false;
    }
    if (font_menu_ != FontMenu::None) {
        set_font_menu(FontMenu::None);
    } else {
        close();
    }
    return true;
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    // Ctrl+W is no binding of the keymap: it comes here as the window's own key.
    if (keystroke_of(*event) == parse_keystroke("cmd-w")) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The comparison with `this` matters when g_window already points to another window, or when this
// view was not made by open(): closing it then leaves the pointer alone.
void SettingsView::closeEvent(QCloseEvent* event) {
    // Gone from now on, though deleted only later: OpenSettings opens a new window, even before
    // the event loop has come round to deleting this one.
    if (g_window == this) {
        g_window = nullptr;
    }
    QWidget::closeEvent(event);
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::current().background);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere in this window outside the open menu closes it without a change. The
    // press that lands on the open menu's own button only closes it: the button's click would
    // otherwise open the menu again at once.
    if (event->type() != QEvent::MouseButtonPress || font_menu_ == FontMenu::None) {
        return false;
    }
    // A press can also be seen on its way to an object that is no widget, such as the QWindow Qt
    // delivers it to first. Those are let through, and the filter acts when the widget gets it.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) {
        return false;
    }
    // The watched widget may be any child, with coordinates of its own, so the position is taken
    // globally and mapped into the box and later into the button.
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    MenuBox* box = controls_->menu;
    // Presses inside the box go on to the rows, whose click closes the menu after choosing.
    if (box->rect().contains(box->mapFromGlobal(global))) {
        return false;
    }
    // Looked up before the menu closes, as font_menu_ no longer names the button afterwards.
    const FontButton* owner = controls_->button(static_cast<settings::FontTarget>(font_menu_));
    set_font_menu(FontMenu::None);
    // True swallows the press, so the owner's Clickable never sets pressed_ and the release that
    // follows is no click. With the article menu open, a press on the list button returns false:
    // the article menu closes now, and the click then opens the list menu.
    return owner->rect().contains(owner->mapFromGlobal(global));
}

}  // namespace vantrel
