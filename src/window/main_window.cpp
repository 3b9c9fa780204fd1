/*
 * Builds the main window, a notice bar above two row lists, and keeps track of the one that is
 * open. The lists hold no rows of their own: each asks the Reader through the callbacks in its
 * Source when it syncs, paints or resolves a click. Clicks and key actions go to the Reader's
 * commands, and its `changed` signal runs one sync step that refreshes colours, notice and both
 * lists. The Reader has to exist before build_root(), which binds its focus handles to the
 * widgets. g_main_window names the open window until its close is accepted.
 */
#include "window/main_window.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "vantrel/base/product.h"
#include "window/keymap.h"
#include "window/menus.h"
#include "window/reader.h"
#include "window/theme.h"

namespace vantrel {

namespace {

constexpr QSize kInitialSize{1200, 760};
constexpr QSize kMinimumSize{700, 400};
// Every row has this height; painting, scrolling and hit testing all turn rows into pixels and
// back by it, so rows of differing heights would need all three changed.
constexpr int kRowHeight = 26;
constexpr int kSidebarWidth = 220;
constexpr int kListWidth = 320;

// The one main window; cleared as soon as it is closed (it is deleted a little later).
MainWindow* g_main_window = nullptr;

void bring_to_front(QWidget* window) {
    // Takes away only the minimised bit, so a window that was maximised comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
}

// A plain list of one-line rows over the Reader's state: it paints the visible rows, keeps the
// current one in view and reports clicks (a release over the row pressed) with their count.
class PlainList : public QAbstractScrollArea {
public:
    // What the list asks of its owner. `selected` decides which rows are highlighted and may hold
    // for several; `current` names the single row to keep in view, or none. `click` gets the row,
    // the modifiers held at release and the click count.
    struct Source {
        std::function<std::size_t()> count;
        std::function<QString(std::size_t)> text;
        std::function<bool(std::size_t)> selected;
        std::function<std::optional<std::size_t>()> current;
        std::function<void(std::size_t, Qt::KeyboardModifiers, int)> click;
    };

    PlainList(Source source, QWidget* parent)
        : QAbstractScrollArea(parent), source_(std::move(source)) {
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(kRowHeight);
    }

    // The rows changed: new range, current row in view, repaint.
    void sync() {
        // The range is set before the position, because a scroll bar clamps its value to its
        // range. Ten rows make 260 pixels; in a viewport of 100 the range is 0 to 160. Content
        // shorter than the viewport gives 0 to 0.
        const int content = static_cast<int>(source_.count()) * kRowHeight;
        verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        if (const std::optional<std::size_t> current = source_.current()) {
            const int top = static_cast<int>(*current) * kRowHeight;
            const int offset = verticalScrollBar()->value();
            // Scrolls by the least that shows the whole row. With a viewport of 100 at offset 0,
            // row 5 spans 130 to 156, so the offset becomes 56 and the row sits at the bottom
            // edge. A row already in view moves nothing.
            if (top < offset) {
                verticalScrollBar()->setValue(top);
            } else if (top + kRowHeight > offset + viewport()->height()) {
                verticalScrollBar()->setValue(top + kRowHeight - viewport()->height());
            }
        }
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = theme::current();
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), theme.background);
        const int offset = verticalScrollBar()->value();
        const std::size_t count = source_.count();
        // Starts at the first row that is at least partly visible. At offset 60 that is row 2,
        // drawn at 52 - 60 = -8, with its top cut off.
        const auto first = static_cast<std::size_t>(offset / kRowHeight);
        const bool focused = hasFocus();
        for (std::size_t row = first; row < count; ++row) {
            const int top = static_cast<int>(row) * kRowHeight - offset;
            // Rows below the viewport are never asked for their text, so the cost of a paint
            // follows the height of the view and not the length of the list.
            if (top >= viewport()->height()) {
                break;
            }
            const QRect box(0, top, viewport()->width(), kRowHeight);
            QColor text = theme.text;
            if (source_.selected(row)) {
                // White text goes with the strong selection colour only; without focus the row
                // keeps the normal text colour on the paler fill.
                painter.fillRect(box, focused ? theme.selection : theme.selection_inactive);
                if (focused) {
                    text = Qt::white;
                }
            }
            painter.setPen(text);
            painter.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(source_.text(row), Qt::ElideRight,
                                                              box.width() - 16));
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // The scroll range depends on the viewport's height, and a shorter viewport may have
        // pushed the current row out of view.
        sync();
    }

    void focusInEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusInEvent(event);
        // The highlight colour depends on the focus, so gaining or losing it needs a repaint.
        viewport()->update();
    }

    void focusOutEvent(QFocusEvent* event) override {
        QAbstractScrollArea::focusOutEvent(event);
        viewport()->update();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const std::optional<std::size_t> row = row_at(event->position().toPoint());
        // Counts presses on one row, each within the double-click interval of the one before: with
        // an interval of 400 ms, presses at 0, 200 and 350 ms count 1, 2 and 3. Another row, or a
        // longer pause, starts again at 1. The test of `row` keeps two presses on empty space from
        // matching as equal empty values.
        const bool again = row && row == pressed_ && since_press_.isValid() &&
                           since_press_.elapsed() < QApplication::doubleClickInterval();
        clicks_ = again ? clicks_ + 1 : 1;
        pressed_ = row;
        since_press_.start();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        const std::optional<std::size_t> row = row_at(event->position().toPoint());
        // A press that slides to another row before the release does nothing. Both positions can
        // be empty, hence the test of `row` first.
        if (row && row == pressed_) {
            source_.click(*row, event->modifiers(), clicks_);
        }
    }

    // Qt delivers the second press of a quick pair as a double-click event in place of a press.
    // Passing it on keeps the count going; otherwise the second click would be reported as 1.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

private:
    std::optional<std::size_t> row_at(QPoint point) const {
        const int y = point.y() + verticalScrollBar()->value();
        // Needed before the division, which rounds towards zero: -5 / 26 is 0 and would hit the
        // first row. Only the height counts; the horizontal position is not looked at.
        if (y < 0) {
            return std::nullopt;
        }
        const auto row = static_cast<std::size_t>(y / kRowHeight);
        return row < source_.count() ? std::optional(row) : std::nullopt;
    }

    Source source_;
    // The row of the last left press, empty when it fell on no row. It is kept after the release,
    // since the next press compares itself with it.
    std::optional<std::size_t> pressed_;
    QElapsedTimer since_press_;
    int clicks_ = 0;
};

// The actions the root view hands to the Reader's commands.
bool root_action(Reader& reader, Action action) {
    switch (action) {
        case Action::Dismiss:
            reader.dismiss();
            break;
        case Action::SelectFirst:
            reader.select_first();
            break;
        case Action::SelectLast:
            reader.select_last();
            break;
        case Action::SelectNext:
            reader.select_next();
            break;
        case Action::SelectPrevious:
            reader.select_previous();
            break;
        case Action::FocusItems:
            reader.focus_items();
            break;
        case Action::FocusFeeds:
            reader.focus_feeds();
            break;
        case Action::ExpandOrFocusItems:
            reader.expand_or_focus_items();
            break;
        case Action::CollapseOrParent:
            reader.collapse_or_parent();
            break;
        case Action::ToggleFolder:
            reader.toggle_current_folder();
            break;
        case Action::ExtendUp:
            reader.extend_selection_by(-1);
            break;
        case Action::ExtendDown:
            reader.extend_selection_by(+1);
            break;
        case Action::ShowItem:
            reader.show_item();
            break;
        case Action::CloseItem:
            reader.close_item();
            break;
        case Action::Quit:
            // The open context menu closes first; the application then quits.
            reader.menu.reset();
            // Reported as not handled, so that Quit is still carried out elsewhere.
            return false;
        default:
            return false;
    }
    return true;
}

// The row's title, followed by two spaces and a count when that is above zero, as in "News  5".
// The count is of unread items, or of search hits while a query is set. Rows that are neither
// Today nor a feed show the title alone.
QString sidebar_text(const Reader& reader, const SidebarRow& row) {
    QString text = qstring(reader.feed_title(row.filter()));
    std::int64_t count = 0;
    if (row.kind == SidebarRow::Kind::Today) {
        count = reader.query.empty() ? reader.today_unread : reader.search_today;
    } else if (row.kind == SidebarRow::Kind::Feed) {
        if (!reader.query.empty()) {
            const auto hits = reader.search_counts.find(row.id);
            // A feed missing from the search counts has no hits, and so no number.
            count = hits == reader.search_counts.end() ? 0 : hits->second;
        } else {
            for (const Feed& feed : reader.feeds) {
                if (feed.id == row.id) {
                    count = feed.unread;
                }
            }
        }
    }
    return count > 0 ? text + QStringLiteral("  ") + QString::number(count) : text;
}

// The root view: the notice bar above the sidebar rows and the item titles.
QWidget* build_root(Reader& reader, QWidget* parent) {
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("root"));
    root->setFocusPolicy(Qt::ClickFocus);
    set_key_context(root, KeyContext::FeedReader);
    reader.root_focus->bind(root);
    set_action_handler(root, [&reader](Action action) { return root_action(reader, action); });

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* notice = new QWidget(root);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setAutoFillBackground(true);
    auto* notice_row = new QHBoxLayout(notice);
    notice_row->setContentsMargins(16, 10, 16, 10);
    notice_row->setSpacing(8);
    auto* notice_text = new QLabel(notice);
    notice_text->setWordWrap(true);
    notice_row->addWidget(notice_text, 1);
    auto* dismiss = new QToolButton(notice);
    dismiss->setObjectName(QStringLiteral("dismiss-notice"));
    dismiss->setText(QStringLiteral("\u00D7"));
    dismiss->setAutoRaise(true);
    // Clicking the button leaves the keyboard focus where it was, in a list for instance.
    dismiss->setFocusPolicy(Qt::NoFocus);
    QObject::connect(dismiss, &QToolButton::clicked, &reader, [&reader] { reader.close_notice(); });
    notice_row->addWidget(dismiss);
    column->addWidget(notice);

    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);
    column->addLayout(panes, 1);

    auto* feeds = new PlainList(
        {[&reader] { return reader.rows.size(); },
         [&reader](std::size_t row) { return sidebar_text(reader, reader.rows[row]); },
         [&reader](std::size_t row) {
             // While several feeds are picked in `multi`, they alone are highlighted; the current
             // row counts only when `multi` is empty. Otherwise the current row would look picked
             // without being in the set.
             const SidebarRow& shown = reader.rows[row];
             if (shown.kind == SidebarRow::Kind::Feed &&
                 std::find(reader.multi.begin(), reader.multi.end(), shown.id) !=
                     reader.multi.end()) {
                 return true;
             }
             return reader.multi.empty() && reader.feed_row() == row;
         },
         [&reader] { return reader.feed_row(); },
         [&reader](std::size_t row, Qt::KeyboardModifiers modifiers, int clicks) {
             reader.click_row(row, RowClick{modifiers.testFlag(Qt::ShiftModifier),
                                            modifiers.testFlag(Qt::ControlModifier), clicks, true});
         }},
        root);
    feeds->setObjectName(QStringLiteral("feeds"));
    feeds->setFixedWidth(kSidebarWidth);
    set_key_context(feeds, KeyContext::Feeds);
    reader.feeds_focus->bind(feeds);
    panes->addWidget(feeds);

    auto* items = new PlainList(
        {[&reader] { return reader.items.size(); },
         [&reader](std::size_t row) { return qstring(reader.item(row).title); },
         [&reader](std::size_t row) { return reader.selected == reader.items[row].id; },
         [&reader]() -> std::optional<std::size_t> {
             // Looked up by id on each call, since the position of the selected item can shift
             // when the items change.
             return reader.selected ? reader.items.index_of(*reader.selected) : std::nullopt;
         },
         [&reader](std::size_t row, Qt::KeyboardModifiers, int clicks) {
             // Modifiers are dropped here: a click on an item has no shift or control variant,
             // unlike one on a sidebar row.
             reader.click_item(row, clicks);
         }},
        root);
    items->setObjectName(QStringLiteral("items"));
    items->setMinimumWidth(kListWidth);
    set_key_context(items, KeyContext::Items);
    reader.items_focus->bind(items);
    // The stretch gives this list all the width that the fixed sidebar leaves.
    panes->addWidget(items, 1);

    const auto sync = [&reader, root, notice, notice_text, feeds, items] {
        const Theme& theme = theme::current();
        // Starts from the widget's present palette and replaces only the roles named here; the
        // others stay as they are.
        QPalette palette = root->palette();
        palette.setColor(QPalette::Window, theme.background);
        palette.setColor(QPalette::WindowText, theme.text);
        root->setPalette(palette);
        root->setAutoFillBackground(true);
        // A hidden notice takes no room in the column, so the lists move up. Its old text may
        // stay, as it is set again before the next notice is painted.
        notice->setVisible(reader.notice.has_value());
        if (reader.notice) {
            QPalette colours = notice->palette();
            colours.setColor(QPalette::Window,
                             reader.notice->is_error ? theme.error_background : theme.surface);
            colours.setColor(QPalette::WindowText,
                             reader.notice->is_error ? theme.error : theme.text);
            // The label draws with WindowText and the dismiss button with ButtonText; both inherit
            // from the notice's palette.
            colours.setColor(QPalette::ButtonText,
                             reader.notice->is_error ? theme.error : theme.text);
            notice->setPalette(colours);
            notice_text->setText(qstring(reader.notice->text));
        }
        feeds->sync();
        items->sync();
    };
    // With `root` as the context, the connection ends when the root view is destroyed, so the
    // captured widgets are not touched after that.
    QObject::connect(&reader, &Reader::changed, root, sync);
    // Run once by hand, because the state the Reader already has came before the connection and no
    // signal will announce it.
    sync();
    return root;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(kProductName.data(), kProductName.size()));
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    // Qt deletes the window after it closes, so a pointer to it must not be kept past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    set_menus(menuBar());
    use_keymap(this);
    // Made before the root view, which is built over it.
    reader_ = new Reader(this);
    setCentralWidget(build_root(*reader_, this));
    g_main_window = this;
}

MainWindow::~MainWindow() {
    // By the time a closed window is deleted, another may have been opened and registered; the
    // comparison keeps the old one from clearing the new one's pointer.
    if (g_main_window == this) {
        g_main_window = nullptr;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Checked after the base class has had its say: a refused close leaves the window open and
    // still registered.
    if (event->isAccepted() && g_main_window == this) {
        g_main_window = nullptr;
    }
}

MainWindow* open_main_window() {
    auto* window = new MainWindow;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred in the area the screen leaves free of panels: in 1920 by 1080 the window starts
        // at (360, 160). Without a screen it keeps the size set by the constructor.
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kInitialSize,
                                                screen->availableGeometry()));
    }
    bring_to_front(window);
    // Works only because the constructor has already bound this handle to the feed list.
    window->reader().feeds_focus->focus();
    return window;
}

MainWindow* main_window() {
    return g_main_window;
}

void reopen_main_window() {
    // A window being closed is no longer registered, so a request at that moment opens a new one
    // instead of raising one about to be deleted.
    if (g_main_window != nullptr) {
        bring_to_front(g_main_window);
        return;
    }
    open_main_window();
}

}  // namespace vantrel
