#pragma once
// The game's executable as the running process loaded it: the file read from disk
// (never the live code), checked to be the very build the process was started
// from, with its RVAs turned into addresses of the loaded module.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "game/pe_file.h"

namespace tsn::gamelib {

class GameImage {
 public:
  // The file's bytes must stay valid while the image lives; `storage` keeps them
  // (the mapped view, or a buffer) and is released with the image. Null when the
  // file breaks a header rule, or when it and the loaded module's headers differ in
  // time stamp, section count, image size, checksum or entry point.
  static std::unique_ptr<GameImage> create(std::span<const std::uint8_t> file,
                                           std::shared_ptr<const void> storage,
                                           std::span<const std::uint8_t> loadedHeaders,
                                           std::uintptr_t moduleBase);

  GameImage(const GameImage&) = delete;
  GameImage& operator=(const GameImage&) = delete;

  // Addresses in the loaded module; null when not resolved. The first request for
  // any of the records of signatures::all() resolves them all, in one walk over
  // the file, and later requests for them are answered from that.
  void* find(const Signature& signature) const;
  void* findByText(const TextSignature& signature) const;
  void* findFirst(std::span<const Signature* const> signatures) const;
  std::optional<std::int64_t> runSteps(std::span<const Step> steps, const Signature* pattern,
                                       std::int64_t startRva) const;
  // Inside the loaded module and inside an executable section.
  bool isCode(const void* address) const;

  const PeFile& file() const { return file_; }
  std::uintptr_t moduleBase() const { return moduleBase_; }
  std::uint32_t imageSize() const { return file_.imageSize(); }
  std::uint32_t tlsIndexRva() const { return file_.tlsIndexRva(); }
  void* address(std::uint32_t rva) const;

 private:
  GameImage(PeFile file, std::shared_ptr<const void> storage, std::uintptr_t moduleBase);
  // The result kept for one of the records, null for a signature that is none of them.
  const std::optional<std::uint32_t>* recordResult(const void* signature) const;
  void* addressOf(const std::optional<std::uint32_t>& rva) const;

  PeFile file_;
  std::shared_ptr<const void> storage_;
  std::uintptr_t moduleBase_;
  mutable std::once_flag recordsResolved_;
  mutable std::vector<std::optional<std::uint32_t>> records_;
};

// The process's image, loaded on the first call from any thread; null when the
// game's file could not be read or was refused. A failed load is not retried.
const GameImage* image();

// A read of the process's own memory that fails instead of faulting: true only
// when every byte was read. A null address gives false. An in-process copy under
// the fault guard while the guard is in place (the spine keeps it from start to
// stop); without it, a check of every page and a read through the system, which
// under Wine is a round trip to another process.
bool readMemory(const void* address, void* buffer, std::size_t count);

namespace detail {
// Told of every guarded read before it is made, on the reading thread: a test
// sees what one frame costs in them. Null: none.
using ReadObserver = void (*)(const void* address, std::size_t count);
void observeReads(ReadObserver observer);
}  // namespace detail

}  // namespace tsn::gamelib
