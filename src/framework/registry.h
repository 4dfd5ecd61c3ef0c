#pragma once
// The encounters this build offers, created at load and destroyed at unload.

namespace tsn::encounters {

void create(void* mumbleLink);
void destroy();

}  // namespace tsn::encounters
