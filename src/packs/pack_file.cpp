/*
 * Turns a pack file into named meshes, splats and skins in two steps. unpack checks the file's
 * header, undoes the XOR scramble and decompresses the result into one buffer; readSections takes
 * over that buffer and walks it from section to section. The entries it files point into the
 * buffer instead of copying from it, so they last only as long as the pack's content. Sizes and
 * counts come from the file and are checked against the bytes present before an entry is filed.
 * Failure in either step comes back as text.
 */
#include "packs/pack_file.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "core/sha256.h"
#include "core/text.h"

namespace tsn::pack_format {
namespace {

// Built byte by byte, so neither the alignment of `at` nor the machine's byte order matters: 01 02
// 00 00 reads as 513.
std::uint32_t u32At(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

std::uint64_t u64At(const std::uint8_t* at) { return std::uint64_t{u32At(at)} | std::uint64_t{u32At(at + 4)} << 32; }

// Up to the next multiple of 16: 0 stays 0, 1 gives 16, 16 stays 16 and 17 gives 32.
std::uint64_t round16(std::uint64_t size) { return (size + 15) & ~std::uint64_t{15}; }

// Bytes per vertex. Any kind other than MeshWithNormals gets 8, so the answer means something for
// the two mesh kinds only.
std::uint32_t strideOf(std::uint32_t kind) { return kind == MeshWithNormals ? 12 : 8; }

struct SectionHeader {
  std::string name;
  std::uint32_t kind;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t c;
  float scale;
  std::uint32_t payloadSize;
};

// Reads a whole header without a bounds check; readSections makes sure beforehand that enough
// bytes are left. A name that fills its field has no terminating zero, hence the search limited to
// kNameSize.
SectionHeader sectionHeaderAt(const std::uint8_t* at) {
  const void* zero = std::memchr(at, 0, kNameSize);
  const std::size_t nameLength = zero ? static_cast<const std::uint8_t*>(zero) - at : kNameSize;
  SectionHeader header{std::string(reinterpret_cast<const char*>(at), nameLength),
                       u32At(at + 32), u32At(at + 36), u32At(at + 40), u32At(at + 44), 0.0f, u32At(at + 52)};
  std::memcpy(&header.scale, at + 48, sizeof header.scale);
  return header;
}

// Looks through all three maps, so a name is unique across kinds: a skin cannot share one with a
// mesh.
bool named(const Pack& pack, std::string_view name) {
  return pack.meshes.contains(name) || pack.splats.contains(name) || pack.skins.contains(name);
}

// The text of a section that fails, dropping what was read: the caller
// discards the pack, and nothing may point into freed content meanwhile.
bool refuse(Pack& pack, std::string& error, std::string text) {
  pack = Pack();
  error = std::move(text);
  return false;
}

// SplitMix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number
// generators", 2014), with its published constants, XORed over the bytes from
// `from` into `to` (which may be the same bytes): one pass, whole words at a
// time, in little-endian order whatever the machine's.
void scramble(const std::uint8_t* from, std::uint8_t* to, std::size_t size, std::uint64_t seed) {
  // The stream depends on the seed alone, so running the same bytes through twice with one seed
  // restores them.
  std::uint64_t state = seed ^ kScrambleMask;
  const auto next = [&state] {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  std::size_t at = 0;
  // `at` never passes `size`, so the subtraction cannot wrap, and sizes below 8 go straight to the
  // tail.
  for (; size - at >= 8; at += 8) {
    // The whole word is read before any byte of it is written, which is what lets `from` and `to`
    // be the same.
    const std::uint64_t word = u64At(from + at) ^ next();
    for (int i = 0; i < 8; ++i) to[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  if (at < size) {
    // The tail uses the low bytes of one more word: 13 bytes take one full word, then five bytes
    // of the next.
    const std::uint64_t z = next();
    for (std::size_t i = at; i < size; ++i) to[i] = from[i] ^ static_cast<std::uint8_t>(z >> (8 * (i - at)));
  }
}

}  // namespace

// The vertices and the indices of a mesh are each padded to 16. Five vertices with normals and
// three indices give 60, padded to 64, plus 6, padded to 16: 80 bytes. The sums are made in 64
// bits, so large mesh counts cannot wrap round to a size that seems to match.
std::uint64_t payloadSizeFor(std::uint32_t kind, std::uint32_t a, std::uint32_t b) {
  switch (kind) {
    case MeshWithNormals:
    case MeshPlain:
      return round16(std::uint64_t{strideOf(kind)} * a) + round16(std::uint64_t{2} * b);
    case SplatSet:
      return std::uint64_t{kSplatRecordSize} * a;
    case SkinSet:
      return std::uint64_t{kSkinVertexSize} * a + std::uint64_t{kSkinTriangleSize} * b;
    default:
      return 0;
  }
}

std::uint64_t meshIndexOffset(std::uint32_t kind, std::uint32_t vertexCount) {
  // Has to stay equal to the first term of a mesh's size in payloadSizeFor, or the indices would
  // be read from the wrong place.
  return round16(std::uint64_t{strideOf(kind)} * vertexCount);
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  const std::optional<Sha256Digest> digest = sha256(bytes);
  return digest ? text::lowerHex(*digest) : std::string();
}

// In place, and its own inverse: the same call with the same seed scrambles plain bytes.
void descramble(std::span<std::uint8_t> bytes, std::uint64_t seed) {
  scramble(bytes.data(), bytes.data(), bytes.size(), seed);
}

std::variant<Content, std::string> unpack(std::span<const std::uint8_t> file) {
  // The length is tested first, as the magic and the header fields below are read without further
  // checks.
  if (file.size() < kFileHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
    return std::string("not a pack");
  }
  const std::uint32_t format = u32At(file.data() + 4);
  if (format != kFormat) {
    return "a pack of format " + std::to_string(format) + ", where this build reads " + std::to_string(kFormat);
  }
  const std::uint64_t unpackedSize = u64At(file.data() + 8);
  const std::uint64_t payloadSize = u64At(file.data() + 16);
  const std::uint64_t seed = u64At(file.data() + 24);
  // The sizes must agree exactly, so a truncated file and one with extra bytes are both refused.
  // The limit on the unpacked size comes before that size is used to allocate.
  if (payloadSize != file.size() - kFileHeaderSize || unpackedSize > kMaxContentSize) {
    return std::string("a pack whose header does not match its size");
  }

  // Memory short for either buffer is a failure like zstd's own, not a throw.
  const auto outOfMemory = [] {
    return std::string("a pack that does not decompress: ") + ZSTD_getErrorString(ZSTD_error_memory_allocation);
  };
  // The payload copied and descrambled in the same pass; not zeroed first.
  const std::size_t frameSize = file.size() - kFileHeaderSize;
  std::unique_ptr<std::uint8_t[]> frame(frameSize > 0 ? new (std::nothrow) std::uint8_t[frameSize] : nullptr);
  if (frameSize > 0 && !frame) return outOfMemory();
  scramble(file.data() + kFileHeaderSize, frame.get(), frameSize, seed);
  Content content;
  content.size = static_cast<std::size_t>(unpackedSize);
  if (content.size > 0) {
    content.data.reset(new (std::nothrow) std::uint8_t[content.size]);
    if (!content.data) return outOfMemory();
  }
  // The capacity given is the size the header promised, so a frame that holds more ends in an
  // error instead of writing past the buffer.
  const std::size_t written = ZSTD_decompress(content.data.get(), content.size, frame.get(), frameSize);
  if (ZSTD_isError(written)) return std::string("a pack that does not decompress: ") + ZSTD_getErrorName(written);
  // The buffer was not zeroed, so a shorter result would leave unset bytes at its end for
  // readSections to read.
  if (written != content.size) return std::string("a pack that decompresses short");
  return content;
}

bool readSections(Content content, Pack& pack, std::string& error) {
  pack = Pack();
  pack.content = std::move(content);
  // Taken after the move, from the buffer the pack now owns, since the entries keep pointers
  // derived from it.
  const std::uint8_t* const base = pack.content.data.get();
  const std::size_t size = pack.content.size;
  std::size_t offset = 0;
  while (offset < size) {
    if (size - offset < kSectionHeaderSize) return refuse(pack, error, "a section's header is cut off");
    const SectionHeader header = sectionHeaderAt(base + offset);
    offset += kSectionHeaderSize;
    // Compared with what is left, not added to the offset, so a huge size cannot overflow. It also
    // keeps `offset` from ever passing `size`.
    if (header.payloadSize > size - offset) return refuse(pack, error, header.name + " is cut off");
    if (named(pack, header.name)) return refuse(pack, error, header.name + " is in it twice");
    const std::uint8_t* const payload = base + offset;
    const std::uint64_t wanted = payloadSizeFor(header.kind, header.a, header.b);
    switch (header.kind) {
      case MeshWithNormals:
      case MeshPlain: {
        // Has to come before the indices are touched: with the size exact, both the vertices and
        // the indices lie inside this section.
        if (header.payloadSize != wanted) return refuse(pack, error, header.name + " is not the size its counts give");
        // Sections follow each other at multiples of 16 from the buffer's
        // start, so the indices sit on 2-byte boundaries.
        const auto* indices = reinterpret_cast<const std::uint16_t*>(payload + meshIndexOffset(header.kind, header.a));
        // The highest index against the count, in a loop the compiler can widen.
        std::uint16_t highest = 0;
        for (std::uint32_t i = 0; i < header.b; ++i) highest = std::max(highest, indices[i]);
        // With 4 vertices the highest index allowed is 3. A mesh with indices but no vertices
        // fails as well, since even index 0 is not below 0.
        if (header.b > 0 && highest >= header.a) {
          return refuse(pack, error, header.name + " has an index past its vertices");
        }
        pack.meshes.emplace(header.name,
                            Mesh{header.a > 0 ? payload : nullptr, header.a, strideOf(header.kind),
                                 static_cast<std::uint8_t>(header.kind == MeshWithNormals ? 1 : 0), 0,
                                 header.b > 0 ? indices : nullptr, header.b, header.scale,
                                 nextGeneration()});
        break;
      }
      case SplatSet:
        if (header.payloadSize != wanted) return refuse(pack, error, header.name + " is not the size its counts give");
        pack.splats.emplace(header.name, Splats{header.a > 0 ? payload : nullptr, header.a, nextGeneration()});
        break;
      case SkinSet:
        if (header.payloadSize != wanted || header.c > header.b) {
          return refuse(pack, error, header.name + " is not the size its counts give");
        }
        // The triangles start right after the last vertex, without the padding a mesh has between
        // its two parts.
        pack.skins.emplace(header.name,
                           Skin{header.a > 0 ? payload : nullptr, header.a,
                                header.b > 0 ? payload + std::uint64_t{kSkinVertexSize} * header.a : nullptr,
                                header.b, header.c, nextGeneration()});
        break;
      default:
        return refuse(pack, error,
                      header.name + " is of a kind this build does not know, " + std::to_string(header.kind));
    }
    // The next header starts right where this payload ends; leftover bytes too few for a header
    // are refused on the next pass.
    offset += header.payloadSize;
  }
  return true;
}

}  // namespace tsn::pack_format
