#include "game/game_image.h"

#include <utility>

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

void* GameImage::find(const Signature& signature) const {
  const auto rva = file_.find(signature);
  return rva ? address(*rva) : nullptr;
}

void* GameImage::findByText(const TextSignature& signature) const {
  const auto rva = file_.findByText(signature);
  return rva ? address(*rva) : nullptr;
}

void* GameImage::findFirst(std::span<const Signature* const> signatures) const {
  const auto rva = file_.findFirst(signatures);
  return rva ? address(*rva) : nullptr;
}

std::optional<std::int64_t> GameImage::runSteps(std::span<const Step> steps, const Signature* pattern,
                                                std::int64_t startRva) const {
  return file_.runSteps(steps, pattern, startRva);
}

bool GameImage::isCode(const void* address) const {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (at < moduleBase_ || at - moduleBase_ >= file_.imageSize()) return false;
  const std::uint64_t rva = at - moduleBase_;
  for (const Section& section : file_.sections()) {
    if (section.executable && rva >= section.rva && rva - section.rva < section.virtualSize) return true;
  }
  return false;
}

}  // namespace tsn::gamelib
