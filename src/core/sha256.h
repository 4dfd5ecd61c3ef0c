#pragma once
// SHA-256, computed by the system's cryptography: BCrypt on Windows, OpenSSL's
// libcrypto in the native build. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tsn {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of the bytes, or none when the provider cannot be opened or the
// hashing fails; that failure is logged with what it costs. None rather than a
// stand-in digest: every failed input would share it, so two accounts would
// take one pseudonym, and a caller that compares digests has to say what a
// failure means to it.
std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);

}  // namespace tsn
