#include "framework/registry.h"

namespace tsn::encounters {

// No encounter is built yet.
void create(void*) {}
void destroy() {}

}  // namespace tsn::encounters
