// Natively no arcdps can be loaded: the module list is empty.
#include <chrono>
#include <string>

#include "framework/arcdps.h"

namespace tsn::arcdps {
namespace {

std::size_t listModules(void**, std::size_t) { return 0; }
void* findExport(void*, const char*) { return nullptr; }
void* moduleOf(const void*) { return nullptr; }
std::string fileName(void*) { return {}; }

std::uint32_t milliseconds() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

const Platform& systemPlatform() {
  static constexpr Platform platform{&listModules, &findExport, &moduleOf, &fileName, &milliseconds};
  return platform;
}

}  // namespace tsn::arcdps
