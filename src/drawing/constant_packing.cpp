#include "drawing/constant_packing.h"

#include <fmt/format.h>

#include "core/log.h"

namespace tsn::graphics {
namespace {

// Starts above 0, which no cause has said in.
std::atomic<std::uint32_t> currentLoad{1};

}  // namespace

void InputCause::say() {
  const std::uint32_t load = currentLoad.load();
  if (saidInLoad_.exchange(load) == load) return;
  log::warn(text());
}

std::string InputCause::text() const {
  return fmt::format("{} was not a finite number, so {}.", what_, instead_);
}

void newInputLoad() { currentLoad.fetch_add(1); }

}  // namespace tsn::graphics
