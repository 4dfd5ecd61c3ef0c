/*
 * Turns signatures and RVAs of the game's file into addresses in the loaded module. An image
 * exists only after create has parsed the file and matched its headers to the loaded ones; from
 * then on searches run over file_, give an RVA, and have moduleBase_ added. Signatures that belong
 * to the shared record set are answered from records_, filled once under recordsResolved_, while
 * others are searched for on each call. Guarded memory reads stand apart from the image and share
 * one atomic observer.
 */
#include "game/game_image.h"

#include <atomic>
#include <utility>

#include "core/fault_guard.h"
#include "game/signatures.h"

namespace tsn::gamelib {

std::unique_ptr<GameImage> GameImage::create(std::span<const std::uint8_t> file,
                                             std::shared_ptr<const void> storage,
                                             std::span<const std::uint8_t> loadedHeaders,
                                             std::uintptr_t moduleBase) {
  auto parsed = PeFile::parse(file);
  if (!parsed) return nullptr;
  const auto loaded = parseHeaders(loadedHeaders);
  // A game update replaces the file while the old build runs: the headers differ,
  // and every RVA of the new file would point into the wrong code.
  if (!loaded || !sameBuild(parsed->headers(), *loaded)) return nullptr;
  return std::unique_ptr<GameImage>(new GameImage(std::move(*parsed), std::move(storage), moduleBase));
}

GameImage::GameImage(PeFile file, std::shared_ptr<const void> storage, std::uintptr_t moduleBase)
    : file_(std::move(file)), storage_(std::move(storage)), moduleBase_(moduleBase) {}

void* GameImage::address(std::uint32_t rva) const {
  return reinterpret_cast<void*>(moduleBase_ + rva);
}

const std::optional<std::uint32_t>* GameImage::recordResult(const void* signature) const {
  const auto records = signatures::all();
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Records are recognised by address, not content: a copy of a record's signature matches
    // nothing here and is searched for separately by the caller.
    if (records[i].pattern != signature && records[i].text != signature) continue;
    // Users ask at different times and from different threads; the whole set
    // costs about what one or two of them cost alone.
    std::call_once(recordsResolved_, [&] { records_ = signatures::resolveAll(file_); });
    // The index pairs records_ with signatures::all(), so resolveAll has to give its results in
    // that order. The pointer stays good while the image lives, since records_ is filled only
    // once.
    return &records_[i];
  }
  return nullptr;
}

// An unresolved RVA has to become null here; adding a default of 0 to the base would give the
// module's own address, which looks like a hit.
void* GameImage::addressOf(const std::optional<std::uint32_t>& rva) const {
  return rva ? address(*rva) : nullptr;
}

void* GameImage::find(const Signature& signature) const {
  if (const auto* kept = recordResult(&signature)) return addressOf(*kept);
  return addressOf(file_.find(signature));
}

void* GameImage::findByText(const TextSignature& signature) const {
  if (const auto* kept = recordResult(&signature)) return addressOf(*kept);
  return addressOf(file_.findByText(signature));
}

// The order of the list is the order of preference: the first signature that resolves wins, and
// null entries are skipped.
void* GameImage::findFirst(std::span<const Signature* const> signatures) const {
  for (const Signature* signature : signatures) {
    if (signature == nullptr) continue;
    if (void* found = find(*signature)) return found;
  }
  return nullptr;
}

std::optional<std::int64_t> GameImage::runSteps(std::span<const Step> steps, const Signature* pattern,
                                                std::int64_t startRva) const {
  return file_.runSteps(steps, pattern, startRva);
}

bool GameImage::isCode(const void* address) const {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  // The lower bound is tested first because the subtraction is unsigned: an address below the base
  // would wrap to a huge offset.
  if (at < moduleBase_ || at - moduleBase_ >= file_.imageSize()) return false;
  const std::uint64_t rva = at - moduleBase_;
  for (const Section& section : file_.sections()) {
    // With a section at RVA 0x1000 and a virtual size of 0x500, offset 0x14FF is inside and 0x1500
    // is not. Comparing the difference means the section's end never has to be computed.
    if (section.executable && rva >= section.rva && rva - section.rva < section.virtualSize) return true;
  }
  return false;
}

namespace {
std::atomic<detail::ReadObserver> readObserver{nullptr};
}  // namespace

bool readMemory(const void* address, void* buffer, std::size_t count) {
  // Loaded once into a local, so an observer cleared on another thread cannot turn null between
  // the test and the call.
  if (const detail::ReadObserver observer = readObserver.load(std::memory_order_relaxed)) observer(address, count);
  return fault_guard::copy(buffer, address, count);
}

namespace detail {
void observeReads(ReadObserver observer) { readObserver.store(observer); }
}  // namespace detail

}  // namespace tsn::gamelib
