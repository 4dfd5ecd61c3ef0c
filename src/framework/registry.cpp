#include "framework/registry.h"

#include "framework/encounter.h"

namespace tsn::encounters {

// No encounter is kept yet: the constructors are not called.
void create(void*, std::span<const Constructor>) {}
void destroy() {}

}  // namespace tsn::encounters
