#include "window/look/fonts.h"

#include <array>
#include <utility>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>

#include "settings/preferences.h"

namespace vantrel {

namespace {

// A family of the font menus and the faces that draw it, best first: the family itself, a name
// the same design is installed under elsewhere, then a face of the same kind from a Debian
// package (named beside it; scripts/deps.sh installs each).
struct StandIns {
    std::string_view family;
    std::array<std::string_view, 4> faces;  // empty names at the end are unused
};

constexpr std::array<StandIns, 6> kStandIns{{
    // Charis SIL is Bitstream Charter, extended (fonts-sil-charis).
    {"Charter", {"Charter", "Bitstream Charter", "XCharter", "Charis SIL"}},
    // A sturdy serif made for the screen, with a large x-height (fonts-paratype). Gelasio is
    // drawn to Georgia's metrics.
    {"Georgia", {"Georgia", "Gelasio", "PT Serif"}},
    // An old-style serif of even, dark colour for long reading (fonts-vollkorn).
    {"Iowan Old Style", {"Iowan Old Style", "Vollkorn"}},
    // URW's Palladio, drawn after Palatino, as TeX Gyre Pagella (fonts-texgyre). URW's own P052
    // comes last: Qt finds no bold in it at the weight bold text asks for.
    {"Palatino", {"Palatino", "Palatino Linotype", "TeX Gyre Pagella", "P052"}},
    // A humanist sans of geometric proportions (fonts-lato).
    {"Avenir Next", {"Avenir Next", "Lato"}},
    // URW's Helvetica, as TeX Gyre Heros (fonts-texgyre) or as URW's own Nimbus Sans.
    {"Helvetica Neue", {"Helvetica Neue", "TeX Gyre Heros", "Nimbus Sans"}},
}};

QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A family as the database lists it, without the " [Foundry]" it adds to a family that more
// than one foundry installs ("Nimbus Sans [UKWN]").
QString bare_family(const QString& listed) {
    if (listed.endsWith(QLatin1Char(']'))) {
        const qsizetype open = listed.lastIndexOf(QLatin1String(" ["));
        if (open > 0) {
            return listed.left(open);
        }
    }
    return listed;
}

// The installed families by their case-folded names (fontconfig matches names without regard to
// case), each in the database's spelling. Read once and again after the application says its
// fonts changed.
struct Installed {
    std::optional<QStringList> taken;  // a list put in place of the database's
    QHash<QString, QString> families;
    bool read = false;
    QPointer<QGuiApplication> watched;  // the application whose font changes empty the list
};

Installed& installed() {
    static Installed state;
    return state;
}

const QHash<QString, QString>& installed_families() {
    Installed& state = installed();
    if (!state.taken && qGuiApp != nullptr && state.watched != qGuiApp) {
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp,
                         [] { installed().read = false; });
        state.watched = qGuiApp;
        state.read = false;
    }
    if (!state.read) {
        state.families.clear();
        const QStringList listed = state.taken ? *state.taken : QFontDatabase::families();
        for (const QString& name : listed) {
            const QString family = bare_family(name);
            state.families.insert(family.toCaseFolded(), family);
        }
        state.read = true;
    }
    return state.families;
}

std::optional<QString> installed_family(std::string_view family) {
    const QHash<QString, QString>& families = installed_families();
    const auto found = families.constFind(qstring(family).toCaseFolded());
    if (found == families.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

const StandIns* stand_ins(std::string_view family) {
    for (const StandIns& entry : kStandIns) {
        if (entry.family == family) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<QString> installed_face(std::string_view family) {
    if (family == Preferences::kSystemFont) {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    if (family == "Menlo") {
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }
    if (const StandIns* entry = stand_ins(family)) {
        for (std::string_view face : entry->faces) {
            if (face.empty()) {
                break;
            }
            if (std::optional<QString> found = installed_family(face)) {
                return found;
            }
        }
        return std::nullopt;
    }
    return family.empty() ? std::nullopt : installed_family(family);
}

QFont family_font(std::string_view family) {
    if (family == Preferences::kSystemFont) {
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    if (family == "Menlo") {
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    QFont font;
    std::optional<QString> face;
    if (stand_ins(family) != nullptr) {
        face = installed_face(family);
    }
    font.setFamily(face ? *face : qstring(family));
    return font;
}

QFont family_font(std::string_view family, int pixel_size) {
    QFont font = family_font(family);
    font.setPixelSize(pixel_size);
    return font;
}

void take_installed_families(std::optional<QStringList> families) {
    Installed& state = installed();
    state.taken = std::move(families);
    state.read = false;
}

}  // namespace vantrel
