/*
 * Checks the table of built-in SVG icons: lookup by exact path, listing by prefix, and the form of
 * the documents themselves. The last test walks whatever list("") returns, so a new icon is held
 * to the same rules without being named there, though the expected list has to gain its path.
 */
#include "window/look/assets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace vantrel {
namespace {

using Paths = std::vector<std::string_view>;

TEST(Assets, LoadMatchesThePathExactly) {
    const auto spinner = Assets::load("icons/spinner.svg");
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->starts_with("<svg ")) << *spinner;
    EXPECT_NE(spinner->find("A9 9"), std::string_view::npos) << "the arc of radius 9";
    // Equal data pointers show that both calls view the same bytes.
    EXPECT_EQ(Assets::load("icons/spinner.svg")->data(), spinner->data()) << "borrowed, not copied";

    // Near misses: a change of case, a missing extension or directory, a leading slash, a trailing
    // space, an empty path and a bare directory.
    for (const char* other :
         {"icons/Spinner.svg", "icons/spinner", "spinner.svg", "/icons/spinner.svg",
          "icons/spinner.svg ", "", "icons/", "icons/vantrel.svg"}) {
        EXPECT_FALSE(Assets::load(other)) << other;
    }
}

TEST(Assets, ListKeepsTableOrder) {
    // An empty prefix matches every path. The order is part of the check and is not alphabetical,
    // so a new icon has to be entered here at its place in the table.
    const Paths all = Assets::list("");
    EXPECT_EQ(all,
              (Paths{
                  "icons/all-items.svg",     "icons/mark-read.svg",   "icons/today.svg",
                  "icons/unread.svg",        "icons/unread-only.svg", "icons/chevron-right.svg",
                  "icons/chevron-down.svg",  "icons/spinner.svg",     "icons/close.svg",
                  "icons/open-external.svg", "icons/view-titles.svg", "icons/view-list.svg",
                  "icons/view-magazine.svg", "icons/search.svg",      "icons/sidebar.svg",
                  "icons/views.svg",         "icons/reply.svg",       "icons/repost.svg",
                  "icons/like.svg",          "icons/play.svg",        "icons/pause.svg",
                  "icons/speaker.svg",       "icons/x.svg",           "icons/bluesky.svg",
              }));
    EXPECT_EQ(Assets::list("icons/view-"),
              (Paths{"icons/view-titles.svg", "icons/view-list.svg", "icons/view-magazine.svg"}));
    EXPECT_EQ(Assets::list("icons/chevron"),
              (Paths{"icons/chevron-right.svg", "icons/chevron-down.svg"}));
    // The prefix is compared as plain text and needs no word boundary, so "icons/view" takes in
    // views.svg, which "icons/view-" leaves out.
    EXPECT_EQ(Assets::list("icons/view"), (Paths{"icons/view-titles.svg", "icons/view-list.svg",
                                                 "icons/view-magazine.svg", "icons/views.svg"}));
    EXPECT_EQ(Assets::list("icons/x"), Paths{"icons/x.svg"});
    EXPECT_TRUE(Assets::list("Icons/").empty());
    EXPECT_TRUE(Assets::list("icons/spinner.svg/").empty());
}

TEST(Assets, EveryDocumentIsABlackDrawingOnTheSameViewBox) {
    // The equals sign must follow the word directly, so attributes such as stroke-width are not
    // taken for colours. The second group holds the value.
    const QRegularExpression colour(QStringLiteral("(fill|stroke)=\"([^\"]*)\""));
    for (std::string_view path : Assets::list("")) {
        SCOPED_TRACE(std::string(path));
        const auto svg = Assets::load(path);
        ASSERT_TRUE(svg);
        const QByteArray bytes(svg->data(), static_cast<qsizetype>(svg->size()));
        EXPECT_TRUE(bytes.contains("xmlns=\"http://www.w3.org/2000/svg\""));
        QSvgRenderer renderer(bytes);
        ASSERT_TRUE(renderer.isValid());
        // A shared view box lets icons be drawn at one size without scaling them apart.
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
        auto matches = colour.globalMatch(QString::fromUtf8(bytes));
        while (matches.hasNext()) {
            const QString value = matches.next().captured(2);
            EXPECT_TRUE(value == QStringLiteral("black") || value == QStringLiteral("none"))
                << value.toStdString();
        }
    }
}

}  // namespace
}  // namespace vantrel
