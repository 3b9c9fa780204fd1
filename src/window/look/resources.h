// The embedded icons (icons/icons.qrc) and the application icon built from them.
#pragma once

#include <QIcon>

namespace vantrel {

// Registers the embedded resources. They live in a static library, whose resource initialiser
// the linker would drop, so main and every reader of an embedded icon call this first; calls
// after the first do nothing.
void init_resources();

// The application icon: the drawn sizes from 16 to 512 pixels, and the SVG for any other size.
QIcon application_icon();

}  // namespace vantrel
