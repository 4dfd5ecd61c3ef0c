#pragma once
// The physics library's process-wide set-up (host thread, at load and unload).

namespace tsn::bullet {

void start();
void stop();

}  // namespace tsn::bullet
