// SHA-256 through BCrypt, over one algorithm handle that every thread shares
// (an algorithm handle may be shared between threads; a hash object may not, so
// each call makes its own).
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "core/log.h"
#include "core/sha256.h"

namespace tsn {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// Opened on first use and never closed: closing it when the module unloads would
// call into bcrypt.dll under the loader's lock, and what is left is one small
// handle per load.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!succeeded(status)) {
      log::errorFormat(
          "SHA-256: the system's provider did not open (status 0x{:08X}): nothing is hashed, so no "
          "pack is recognised and no lobby pseudonym is made",
          static_cast<unsigned long>(status));
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return opened;
  }();
  return handle;
}

}  // namespace

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
  const BCRYPT_ALG_HANDLE algorithm = provider();
  if (algorithm == nullptr) return std::nullopt;  // said once, when it did not open
  BCRYPT_HASH_HANDLE hash = nullptr;
  NTSTATUS status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  Sha256Digest digest{};
  if (succeeded(status)) {
    // BCrypt counts in ULONG, 32 bits on Windows: longer input goes in pieces.
    std::span<const std::uint8_t> rest = bytes;
    while (!rest.empty() && succeeded(status)) {
      const std::size_t piece = std::min<std::size_t>(rest.size(), ULONG_MAX);
      status = BCryptHashData(hash, const_cast<PUCHAR>(rest.data()), static_cast<ULONG>(piece), 0);
      rest = rest.subspan(piece);
    }
    if (succeeded(status)) status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    BCryptDestroyHash(hash);
  }
  if (!succeeded(status)) {
    log::errorFormat("SHA-256 of {} bytes failed (status 0x{:08X}): what needed that digest goes without it",
                     bytes.size(), static_cast<unsigned long>(status));
    return std::nullopt;
  }
  return digest;
}

}  // namespace tsn
