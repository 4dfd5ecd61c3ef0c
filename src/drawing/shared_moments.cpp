#include "drawing/shared_moments.h"

namespace tsn::shared_moments {

// No shared block is joined yet: our own hooks would fire the moments.
void joinMoments() {}
void syncMoments() {}
void leaveMoments() {}

}  // namespace tsn::shared_moments
