#pragma once
// Encounter packs: downloaded, checked, cached and read for the encounters that
// need them. Everything here but the jobs runs on the frame thread (setUp and
// shutDown on the host's thread at load and unload); a job runs on a pool worker
// and shares only its progress and its future with the frame.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/pack_format.h"

namespace tsn::packs {

enum State : int { Idle = 0, Reading = 1, Downloading = 2, WaitingToRetry = 3, Ready = 4 };

// Host thread, at load, after the web session: the "packs" folder in the addon's
// folder, made and cleaned of every entry that is not one of the build's packs.
void setUp();
// Every frame, before the encounter is chosen: retry delays count down and
// finished jobs' outcomes are taken.
void update(float dtMs);
// Marks the pack wanted and starts reading it; only Ready lets its encounter run.
int need(const pack_format::PackFile& pack);
// The staging panel's line for the pack; empty when there is nothing to say.
std::string statusText(const pack_format::PackFile& pack);
// An item of a ready pack by name, or the kind's empty item (drawn as nothing).
// The reference stays valid until shutDown.
const pack_format::Mesh& mesh(std::string_view name);
const pack_format::Splats& splats(std::string_view name);
const pack_format::Skin& skin(std::string_view name);
// Host thread, at unload, after the pool stopped: every entry and its pack go.
void shutDown();

// ---------------------------------------------------------------------------
// The file calls the packs make, in one table their tests replace. Any thread
// (the jobs write the cache).
// ---------------------------------------------------------------------------
struct FileCalls {
  // The addon's folder; empty when there is none.
  std::filesystem::path (*addonFolder)();
  // All the bytes into the file, made or emptied; false when any is not written.
  bool (*writeAll)(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
  // Renames the file over the other, replacing it; false when it did not.
  bool (*replace)(const std::filesystem::path& from, const std::filesystem::path& to);
  // Removes a file, a folder with everything in it, or a link or junction as a
  // link (never what it points to): "" or the system's message.
  std::string (*removeEntry)(const std::filesystem::path& path);
};
const FileCalls& systemFileCalls();
// Null puts the system's back.
void setFileCalls(const FileCalls* calls);

// The cache's write: through a ".part" file that then replaces the pack file.
// True when the pack file now holds the bytes.
bool writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tsn::packs
