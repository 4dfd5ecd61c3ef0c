#pragma once
// The random engine every copy of the squad shares for one closed step: seeded
// from the step's roll and a use number that each draw's purpose fixes, it gives
// the same 32-bit outputs on every copy. Only those raw outputs may be shared:
// the standard distributions differ between standard libraries, so draws from
// it go through the squad's own methods (multiply-and-reject, 2^-32 scaling).

#include <cstdint>
#include <random>

namespace tsn {

// A purpose's use number. A type of its own, so that a call with the roll and
// the use swapped does not compile.
enum class EngineUse : std::uint32_t {};

// MT19937 from the standard seed sequence of {roll, use}. Returned by value:
// callers keep copies to draw from later.
std::mt19937 sharedEngine(EngineUse use, std::uint32_t roll);

}  // namespace tsn
