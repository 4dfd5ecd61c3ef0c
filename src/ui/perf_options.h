#pragma once
// The options section of the frame cost monitor.

namespace tsn::perf {

// "Performance", remembered under the id "performance": what the addon's work
// costs a frame, and the slow-frame log. While it is shown the graphics time is
// measured too.
void drawOptions();

}  // namespace tsn::perf
