// The About panel: the application icon, the product name and its version, in one small
// non-modal window.
#pragma once

namespace vantrel::about {

// Shows the About panel and brings it to the front; while it is open, showing it again raises
// the same panel. Does nothing when called off the main thread.
void show();

}  // namespace vantrel::about
