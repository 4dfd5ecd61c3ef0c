// SHA-256 through OpenSSL's libcrypto, whose one-shot digest keeps no state
// between calls and so serves every thread.
#include <openssl/evp.h>

#include "core/log.h"
#include "core/sha256.h"

namespace tsn {

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    log::errorFormat("SHA-256 of {} bytes failed in OpenSSL: what needed that digest goes without it",
                     bytes.size());
    return std::nullopt;
  }
  return digest;
}

}  // namespace tsn
