// The embedded icons (icons/icons.qrc) live in a static library, whose resource initialiser the
// linker would drop: call this once before the first ":/icons/..." path is used.
#pragma once

namespace vantrel {

void init_resources();

}  // namespace vantrel
