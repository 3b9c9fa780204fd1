// The application-wide preferences: one value that every window reads, replaced as a whole.
//
// The Settings window replaces it (take a copy, change a field, publish the copy); the main
// window publishes the stored record when it starts and observes every replacement to store the
// keys that changed and choose the palette again:
//
//     connect(&AppPreferences::instance(), &AppPreferences::replaced, reader,
//             &Reader::preferences_replaced, Qt::QueuedConnection);
//     ...
//     Preferences next = AppPreferences::instance().value();
//
// Observers connect with a queued connection, so they run after the code that replaced the
// value has returned. Before anything is published the value is the default record.
// Main thread only.
#pragma once

#include <QObject>

#include "settings/preferences.h"

namespace vantrel {

class AppPreferences : public QObject {
    Q_OBJECT

public:
    // The one instance, created on first use as a child of the application object (which must
    // exist) and gone with it.
    static AppPreferences& instance();

    // The value in force: the last one published, else the default record.
    const Preferences& value() const { return value_; }

    // Replaces the value and emits replaced(), also when the new value equals the old one.
    void replace(Preferences next);

Q_SIGNALS:
    // The value was replaced; read the new one with value().
    void replaced();

private:
    explicit AppPreferences(QObject* parent);

    Preferences value_;
};

}  // namespace vantrel
