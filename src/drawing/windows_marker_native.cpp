// Natively there is no game interface to mark, and no pages to share.
#include "drawing/windows_marker.h"

namespace tsn::windows_marker {

bool install(log::LogFunction, log::LogFunction error) {
  error("BeforeWindows draws over the game's windows: a signature of the windows marker did not resolve. "
        "Run gamelib_check, see docs/testing.md.");
  return false;
}
bool installWith(const GameCalls&, log::LogFunction, log::LogFunction error) {
  error("BeforeWindows draws over the game's windows: the windows marker's pages could not be allocated.");
  return false;
}
void frame() {}
void uninstall() {}
unsigned char* takeUpPages() { return nullptr; }
unsigned char* makePages(log::LogFunction) { return nullptr; }

}  // namespace tsn::windows_marker
