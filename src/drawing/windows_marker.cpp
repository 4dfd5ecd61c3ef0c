#include "drawing/windows_marker.h"

namespace tsn::windows_marker {

// Not built yet: moment 4 falls back to the end of the interface pass.
bool install(log::LogFunction, log::LogFunction error) {
  error("BeforeWindows draws over the game's windows: a signature of the windows marker did not resolve. "
        "Run gamelib_check, see docs/testing.md.");
  return false;
}
void frame() {}
void uninstall() {}

}  // namespace tsn::windows_marker
