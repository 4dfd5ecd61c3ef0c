#pragma once
// On-screen notices raised by the log's noting calls.

#include "core/notice_kind.h"

namespace tsn::notices {

// Draws the notices on screen (the last drawing moment).
void draw();

}  // namespace tsn::notices
