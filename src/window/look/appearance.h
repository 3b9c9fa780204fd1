// The window appearance, light or dark, as the desktop reports it, with a signal when it
// changes.
//
// The desktop's colour-scheme setting comes from the XDG desktop portal
// (org.freedesktop.portal.Settings, key "color-scheme" in "org.freedesktop.appearance": 1
// prefers dark, 2 prefers light, 0 states no preference), read asynchronously and followed
// through its SettingChanged signal. Until the portal answers, when it states no preference,
// and when there is no portal, the lightness of the desktop's palette decides: the window colour
// of the application palette as the desktop or anyone but the program sets it. The program puts
// its own palette on the whole application (theme::dress_application), which hides the
// desktop's; when the desktop's theme changes under it, the desktop's palette is read by taking
// the program's off for a moment.
//
// The main window observes the application-wide source from its creation on:
//
//     connect(&AppearanceSource::instance(), &AppearanceSource::changed, reader,
//             &Reader::appearance_changed, Qt::QueuedConnection);
//     ...
//     theme::apply(prefs.appearance, AppearanceSource::instance().current());
//     theme::redraw_all_windows();
//
// Main thread only.
#pragma once

#include <cstdint>

#include <QDBusConnection>
#include <QObject>

#include "window/look/theme.h"

class QDBusVariant;

namespace vantrel {

class AppearanceSource : public QObject {
    Q_OBJECT

public:
    // The application-wide source, on the session bus; created on first use as a child of the
    // application object (which must exist).
    static AppearanceSource& instance();

    // A source that asks the portal on `bus` (a disconnected bus leaves the palette alone).
    AppearanceSource(const QDBusConnection& bus, QObject* parent);

    // Light or Dark (the desktop reports no vibrant variants).
    WindowAppearance current() const { return current_; }

Q_SIGNALS:
    // current() has changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

private:
    // Asks the portal for the colour scheme: ReadOne, else the older Read.
    void read_scheme(bool read_one);
    void take_scheme(const QVariant& value);
    void refresh();
    // Reads the desktop's palette again, from under the program's own if that is in force.
    void read_desktop_palette();

    QDBusConnection bus_;
    std::uint32_t scheme_ = 0;  // the portal's colour scheme; 0 = no preference
    WindowAppearance desktop_palette_ = WindowAppearance::Dark;  // by the desktop's palette
    bool reading_pending_ = false;
    WindowAppearance current_ = WindowAppearance::Dark;
};

}  // namespace vantrel
