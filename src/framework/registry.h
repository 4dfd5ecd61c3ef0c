#pragma once
// The encounters this build offers, created at load and destroyed at unload.

#include <memory>
#include <span>

namespace tsn {
class Encounter;
}

namespace tsn::encounters {

// Makes one encounter. The fights live on a floor above this one, so the spine
// hands their constructors in.
using Constructor = std::unique_ptr<Encounter> (*)();

// Builds the encounters in the order given.
void create(void* mumbleLink, std::span<const Constructor> constructors);
void destroy();

}  // namespace tsn::encounters
