#include "window/look/fonts.h"

#include <QFontDatabase>

#include "settings/preferences.h"

namespace vantrel {

QFont family_font(std::string_view family, int pixel_size) {
    QFont font;
    if (family == Preferences::kSystemFont) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else if (family == "Menlo") {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else {
        font.setFamily(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size())));
    }
    font.setPixelSize(pixel_size);
    return font;
}

}  // namespace vantrel
