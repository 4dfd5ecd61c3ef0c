#pragma once
// The encounter pack file: a 32-byte header, then one zstd frame scrambled by a
// keystream; unpacked, a run of sections each a 64-byte header and its payload.
// Reading a file checks every count before anything is walked, and says in one
// text what is wrong with a file it refuses. The pack maker writes the same
// layout with the same constants. Any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "core/pack_format.h"

namespace tsn::pack_format {

inline constexpr char kMagic[4] = {'T', 'S', 'N', 'P'};
inline constexpr std::uint32_t kFormat = 1;
inline constexpr std::size_t kFileHeaderSize = 32;
inline constexpr std::size_t kSectionHeaderSize = 64;
inline constexpr std::size_t kNameSize = 32;
// The most a pack may unpack to, checked before any buffer is made.
inline constexpr std::uint64_t kMaxContentSize = 256ull << 20;
// XORed into every file's seed: a format constant the maker shares, so a file's
// payload is not a plain zstd frame to anything that does not know the format.
// It keeps nothing secret.
inline constexpr std::uint64_t kScrambleMask = 0x5453'4E50'6B33'A7C1ull;

enum SectionKind : std::uint32_t { MeshWithNormals = 1, MeshPlain = 2, SplatSet = 3, SkinSet = 4 };

inline constexpr std::uint32_t kSplatRecordSize = 32;
inline constexpr std::uint32_t kSkinVertexSize = 32;
inline constexpr std::uint32_t kSkinTriangleSize = 16;

// The bytes a section's payload must have for its kind and counts, counted in
// 64 bits (a u32 count times its record size does not fit in 32); 0 for a kind
// this build does not know.
std::uint64_t payloadSizeFor(std::uint32_t kind, std::uint32_t a, std::uint32_t b);
// Where a mesh's indices begin in its payload: after its vertices, padded to 16.
std::uint64_t meshIndexOffset(std::uint32_t kind, std::uint32_t vertexCount);

// The SHA-256 of the bytes as 64 lower-case hex digits, as the pack table holds
// it; the empty text when hashing failed, which never equals a row's digest.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// Scrambles or unscrambles the bytes in place with the seed's keystream.
void descramble(std::span<std::uint8_t> bytes, std::uint64_t seed);

// A file's content, or the text saying why the file is no pack this build reads.
// The file is not changed.
std::variant<Content, std::string> unpack(std::span<const std::uint8_t> file);

// Reads the content's sections into the pack, which takes the content: true,
// or false with the error set and the pack left empty. Every item read gets a
// generation of its own.
bool readSections(Content content, Pack& pack, std::string& error);

}  // namespace tsn::pack_format
