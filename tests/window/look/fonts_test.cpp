// Which installed face a stored family draws in, read from the list of installed families and
// never from fontconfig's substitute: a font menu family takes itself, else the first of its
// stand-ins that is installed, else has no face and is asked of fontconfig by its own name as
// any other family is.
#include "window/look/fonts.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

namespace vantrel {
namespace {

class Fonts : public ::testing::Test {
protected:
    void TearDown() override { take_installed_families(std::nullopt); }
};

TEST_F(Fonts, AFamilyDrawsInTheFirstInstalledOfItsFaces) {
    struct Case {
        const char* family;
        QStringList installed;
        std::optional<QString> face;
    };

    const Case cases[] = {
        // The family itself first, then the faces that stand in for it, in order.
        {"Charter", {"DejaVu Sans", "Charis SIL", "Charter"}, "Charter"},
        {"Charter", {"DejaVu Sans", "Charis SIL", "Bitstream Charter"}, "Bitstream Charter"},
        {"Charter", {"DejaVu Sans", "Charis SIL"}, "Charis SIL"},
        {"Georgia", {"PT Serif", "Gelasio"}, "Gelasio"},
        {"Iowan Old Style", {"Vollkorn"}, "Vollkorn"},
        {"Palatino", {"P052", "TeX Gyre Pagella"}, "TeX Gyre Pagella"},
        {"Palatino", {"P052"}, "P052"},
        {"Avenir Next", {"Lato"}, "Lato"},
        {"Helvetica Neue", {"Nimbus Sans", "TeX Gyre Heros"}, "TeX Gyre Heros"},
        // Names are matched as fontconfig matches them, without regard to case, and come back
        // in the database's spelling; a family several foundries install is listed with each.
        {"Charter", {"charis sil"}, "charis sil"},
        {"Helvetica Neue", {"Nimbus Sans [UKWN]", "Nimbus Sans [URW]"}, "Nimbus Sans"},
        // None installed: no face, though fontconfig would hand out its default sans.
        {"Iowan Old Style", {"DejaVu Sans", "DejaVu Serif"}, std::nullopt},
        {"Palatino", {"Palatino Sans", "P052 Narrow"}, std::nullopt},
        {"Charter", {}, std::nullopt},
        // A family outside the menus stands for itself alone.
        {"Fira Sans", {"Fira Sans"}, "Fira Sans"},
        {"Fira Sans", {"Lato", "DejaVu Sans"}, std::nullopt},
        {"Vollkorn", {"Vollkorn"}, "Vollkorn"},
        {"", {"DejaVu Sans"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " among " + c.installed.join(", ").toStdString());
        take_installed_families(c.installed);
        EXPECT_EQ(installed_face(c.family), c.face);
        // The font asks for that face, else for the family by its own name as before.
        EXPECT_EQ(family_font(c.family, 15).family(), c.face.value_or(QString::fromUtf8(c.family)));
        EXPECT_EQ(family_font(c.family, 15).pixelSize(), 15);
    }
}

TEST_F(Fonts, TheDesktopFontsAlwaysHaveAFace) {
    take_installed_families(QStringList{});
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(installed_face(".SystemUIFont"), general.family());
    EXPECT_EQ(installed_face("Menlo"), fixed.family());
    EXPECT_EQ(family_font(".SystemUIFont", 13).family(), general.family());
    EXPECT_EQ(family_font("Menlo", 13).family(), fixed.family());
}

TEST_F(Fonts, TheFontDatabaseIsReadAgainWhenGivenBack) {
    // A family the machine has is found in the database's own list once the test's list goes.
    const QString installed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
                                  .family()
                                  .section(QStringLiteral(" ["), 0, 0);
    take_installed_families(QStringList{});
    EXPECT_EQ(installed_face(installed.toStdString()), std::nullopt);
    take_installed_families(std::nullopt);
    EXPECT_EQ(installed_face(installed.toStdString()), installed);
}

}  // namespace
}  // namespace vantrel
