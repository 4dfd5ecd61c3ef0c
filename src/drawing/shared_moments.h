#pragma once
// The drawing moments shared with the Brisquel addon, when it serves them.

namespace tsn::shared_moments {

void joinMoments();
// Decides, once a frame, whether our own hooks or Brisquel fire the moments.
void syncMoments();
void leaveMoments();

}  // namespace tsn::shared_moments
