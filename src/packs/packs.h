#pragma once
// Encounter packs: downloaded, checked, cached and read for the encounters that need them.

#include <filesystem>
#include <string>

#include "core/pack_format.h"

namespace tsn::packs {

enum State : int { Idle = 0, Reading = 1, Downloading = 2, WaitingToRetry = 3, Ready = 4 };

// Host thread, at load: the "packs" folder, cleaned of unknown entries.
void setUp(const std::filesystem::path& buildFolder);
void update(float dtMs);
// Marks the pack wanted and starts reading it; only Ready lets its encounter run.
int need(const pack_format::PackFile& pack);
std::string statusText(const pack_format::PackFile& pack);
void shutDown();

}  // namespace tsn::packs
