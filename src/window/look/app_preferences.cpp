/*
 * The guarded pointer turns null when the application object deletes the instance, so the next
 * call makes a new one; replace() stores the record before it signals, so observers read the new
 * value.
 */
#include "window/look/app_preferences.h"

#include <utility>

#include <QCoreApplication>
#include <QPointer>

namespace vantrel {

AppPreferences::AppPreferences(QObject* parent) : QObject(parent) {}

AppPreferences& AppPreferences::instance() {
    static QPointer<AppPreferences> instance;
    if (!instance) {
        Q_ASSERT(QCoreApplication::instance() != nullptr);
        instance = new AppPreferences(QCoreApplication::instance());
    }
    return *instance;
}

void AppPreferences::replace(Preferences next) {
    value_ = std::move(next);
    Q_EMIT replaced();
}

}  // namespace vantrel
