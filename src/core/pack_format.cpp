/*
 * Numbers records from one shared atomic counter, so concurrent callers get different values.
 */
#include "core/pack_format.h"

#include <atomic>

namespace tsn::pack_format {
namespace {

std::atomic<std::uint64_t> lastGeneration{0};

}  // namespace

std::uint64_t nextGeneration() { return lastGeneration.fetch_add(1) + 1; }

}  // namespace tsn::pack_format
