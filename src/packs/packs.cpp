#include "packs/packs.h"

namespace tsn::packs {

// Packs cannot be read or downloaded yet, so none is ever ready.
void setUp(const std::filesystem::path&) {}
void update(float) {}
int need(const pack_format::PackFile&) { return Idle; }
std::string statusText(const pack_format::PackFile&) { return {}; }
void shutDown() {}

}  // namespace tsn::packs
