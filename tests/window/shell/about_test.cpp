/*
 * Checks the life of the About panel by searching the application's top-level widgets for it: one
 * panel is shown, reused after hiding and rebuilt after closing, and a call from another thread
 * makes none.
 */
#include "window/shell/about.h"

#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>

namespace vantrel {
namespace {

QList<QDialog*> panels() {
    QList<QDialog*> found;
    // topLevelWidgets lists hidden widgets too, so a panel that is only hidden still counts, and a
    // second one built beside it would make the size 2.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->objectName() == QStringLiteral("about")) {
            found.append(dialog);
        }
    }
    return found;
}

void close_and_delete(QDialog* panel) {
    panel->close();
    // A deletion asked for with deleteLater waits for the event loop. Sending the DeferredDelete
    // events here carries it out at once, so panels() no longer finds the panel and the caller's
    // pointer must not be used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(About, ShowingTwiceRaisesTheSamePanel) {
    about::show();
    ASSERT_EQ(panels().size(), 1);
    QDialog* panel = panels().front();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("about-name"))->text(),
              QStringLiteral("Vantrel"));
    EXPECT_TRUE(panel->findChild<QLabel*>(QStringLiteral("about-version"))
                    ->text()
                    .endsWith(QStringLiteral(" 0.1.4")));
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("about-icon"))->pixmap().isNull());

    panel->hide();
    about::show();
    ASSERT_EQ(panels().size(), 1);
    EXPECT_EQ(panels().front(), panel);
    EXPECT_TRUE(panel->isVisible());

    // Closed, it goes; the next showing builds it again.
    close_and_delete(panel);
    EXPECT_TRUE(panels().isEmpty());
    about::show();
    ASSERT_EQ(panels().size(), 1);
    close_and_delete(panels().front());
}

TEST(About, DoesNothingOffTheMainThread) {
    // Joined before the check, so the call has returned by the time the panels are counted.
    std::thread([] { about::show(); }).join();
    EXPECT_TRUE(panels().isEmpty());
}

}  // namespace
}  // namespace vantrel
