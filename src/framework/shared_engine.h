#pragma once
// The random engine every copy of the squad shares for one closed step: seeded
// from the step's roll and a use number that each draw's purpose fixes, it gives
// the same 32-bit outputs on every copy. Only those raw outputs may be shared:
// the standard distributions differ between standard libraries, so draws from
// it go through the squad's own methods (multiply-and-reject, 2^-32 scaling).

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <utility>

namespace tsn {

// A purpose's use number. A type of its own, so that a call with the roll and
// the use swapped does not compile.
enum class EngineUse : std::uint32_t {};

// MT19937 from the standard seed sequence of {roll, use}. Returned by value:
// callers keep copies to draw from later.
std::mt19937 sharedEngine(EngineUse use, std::uint32_t roll);

// An integer in 0..n-1 for n in 1..2^32 (0 gives 0 and draws nothing): one
// output times n, redrawn while the product's low half falls below 2^32 mod n,
// the high half being the result. Always at least one output, even for n = 1.
std::uint32_t drawBelow(std::mt19937& engine, std::uint64_t n);

// The forward exchange: for i from 1 to the last index, element i changes place
// with element drawBelow(i + 1). Fewer than two elements draw nothing.
template <typename T>
void shuffleShared(std::span<T> items, std::mt19937& engine) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::size_t j = drawBelow(engine, i + 1);
    if (j != i) std::swap(items[i], items[j]);
  }
}

}  // namespace tsn
