/*
 * Checks the one preferences object of the process: a replacement shows in value() at once, while
 * a queued observer hears of it when the event loop runs. The tests share that object, so the one
 * expecting defaults has to run before the one that replaces them.
 */
#include "window/look/app_preferences.h"

#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace vantrel {
namespace {

TEST(AppPreferences, DefaultUntilPublished) {
    EXPECT_EQ(AppPreferences::instance().value(), Preferences{});
    EXPECT_EQ(&AppPreferences::instance(), &AppPreferences::instance());
}

TEST(AppPreferences, QueuedObserversRunAfterTheReplacerWithEveryReplacement) {
    AppPreferences& prefs = AppPreferences::instance();
    QObject observer;
    std::vector<int> seen;
    QObject::connect(
        &prefs, &AppPreferences::replaced, &observer,
        [&] { seen.push_back(AppPreferences::instance().value().list_text); },
        Qt::QueuedConnection);

    Preferences next = prefs.value();
    next.list_text = 17;
    prefs.replace(next);
    EXPECT_EQ(prefs.value().list_text, 17);
    // The queued call waits as a posted event until processEvents() delivers it.
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int>{17});

    // The same value again is still a replacement.
    prefs.replace(next);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{17, 17}));
}

}  // namespace
}  // namespace vantrel
