#include "window/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_icons() {
    Q_INIT_RESOURCE(icons);
}

namespace vantrel {

void init_resources() {
    init_icons();
}

}  // namespace vantrel
