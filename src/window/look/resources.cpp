/*
 * Registers the embedded icons once, through a function-local static, and builds the application
 * icon from them.
 */
#include "window/look/resources.h"

#include <QString>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_icons() {
    Q_INIT_RESOURCE(icons);
}

namespace vantrel {

void init_resources() {
    static const bool registered = (init_icons(), true);
    (void)registered;
}

QIcon application_icon() {
    init_resources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256, 512}) {
        icon.addFile(QStringLiteral(":/icons/vantrel-%1.png").arg(size), QSize(size, size));
    }
    // Added without a size, because the SVG can be rendered at whatever size is asked for.
    icon.addFile(QStringLiteral(":/icons/vantrel.svg"));
    return icon;
}

}  // namespace vantrel
