#include "game/pe_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tsn::gamelib {

// Index
//   records       the clamped views of a signature record
//   headers       the header rules
//   file          sections, unwind table, TLS index, bounded reads
//   steps         the walk from a match to the wanted RVA
//   one pass      many needles found in one walk over a section: a filter on each
//                 position's byte pair, vectorised, then the full compare
//   scans         patterns, texts and their lea references, many signatures at once

// ---------------------------------------------------------------------------
// records
// ---------------------------------------------------------------------------
std::span<const Step> stepsOf(const Signature& signature) {
  return {signature.steps, static_cast<std::size_t>(std::min<std::uint64_t>(signature.stepCount, kMaxSteps))};
}

std::span<const Step> stepsOf(const TextSignature& signature) {
  return {signature.steps, static_cast<std::size_t>(std::min<std::uint64_t>(signature.stepCount, kMaxSteps))};
}

std::uint64_t cellCountOf(const Signature& signature) {
  return std::min<std::uint64_t>(signature.cellCount, kMaxCells);
}

namespace {

template <typename T>
T load(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Additions of step operands wrap rather than overflow: a walk that wraps ends
// far outside the image and fails there.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Texts are constant data of ours; the bound only keeps a missing terminator finite.
constexpr std::size_t kMaxTextLength = 4096;

std::vector<std::uint8_t> textBytes(const char* text, const char16_t* wideText) {
  std::vector<std::uint8_t> bytes;
  if (wideText != nullptr) {
    for (std::size_t i = 0; i < kMaxTextLength && wideText[i] != 0; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(wideText[i] & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(wideText[i] >> 8));
    }
    if (bytes.empty()) return bytes;
    bytes.push_back(0);
    bytes.push_back(0);
  } else if (text != nullptr) {
    for (std::size_t i = 0; i < kMaxTextLength && text[i] != 0; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(text[i]));
    }
    if (bytes.empty()) return bytes;
    bytes.push_back(0);
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// headers
// ---------------------------------------------------------------------------
std::optional<Headers> parseHeaders(std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = bytes.size();
  if (n < 64 || bytes[0] != 0x4D || bytes[1] != 0x5A) return std::nullopt;
  const std::uint64_t lfanew = load<std::uint32_t>(bytes.data() + 60);
  if (lfanew + 26 > n) return std::nullopt;
  const std::uint8_t* nt = bytes.data() + lfanew;
  if (nt[0] != 0x50 || nt[1] != 0x45 || nt[2] != 0 || nt[3] != 0) return std::nullopt;

  const auto file = load<pe::FileHeader>(nt + 4);
  const std::uint64_t optional = lfanew + 24;
  const auto magic = load<std::uint16_t>(bytes.data() + optional);

  Headers h;
  h.machine = file.machine;
  h.numberOfSections = file.numberOfSections;
  h.timeDateStamp = file.timeDateStamp;
  std::uint32_t directoryCount = 0;
  const pe::DataDirectory* directories = nullptr;
  pe::OptionalHeader64 header64;
  pe::OptionalHeader32 header32;
  // Both optional headers carry the same fields, at their own offsets and widths.
  auto take = [&](auto& header) {
    if (file.sizeOfOptionalHeader < sizeof header || optional + sizeof header > n) return false;
    std::memcpy(&header, bytes.data() + optional, sizeof header);
    h.sizeOfImage = header.sizeOfImage;
    h.sizeOfHeaders = header.sizeOfHeaders;
    h.checkSum = header.checkSum;
    h.addressOfEntryPoint = header.addressOfEntryPoint;
    h.imageBase = header.imageBase;
    directoryCount = header.numberOfRvaAndSizes;
    directories = header.dataDirectory;
    return true;
  };
  if (magic == pe::kMagicPe32Plus) {
    if (!take(header64)) return std::nullopt;
  } else if (magic == pe::kMagicPe32) {
    if (!take(header32)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  h.directoryCount = std::min<std::uint32_t>(directoryCount, 16);
  std::copy_n(directories, h.directoryCount, h.directories);

  h.sectionTableOffset = optional + file.sizeOfOptionalHeader;
  if (h.sectionTableOffset + std::uint64_t{file.numberOfSections} * sizeof(pe::SectionHeader) > n) {
    return std::nullopt;
  }
  return h;
}

bool sameBuild(const Headers& a, const Headers& b) {
  return a.timeDateStamp == b.timeDateStamp && a.numberOfSections == b.numberOfSections &&
         a.sizeOfImage == b.sizeOfImage && a.checkSum == b.checkSum &&
         a.addressOfEntryPoint == b.addressOfEntryPoint;
}

// ---------------------------------------------------------------------------
// file
// ---------------------------------------------------------------------------
std::optional<PeFile> PeFile::parse(std::span<const std::uint8_t> file) {
  auto headers = parseHeaders(file);
  if (!headers) return std::nullopt;

  PeFile pe;
  pe.file_ = file;
  pe.headers_ = *headers;
  const std::uint64_t fileLength =
      std::min<std::uint64_t>(file.size(), std::numeric_limits<std::uint32_t>::max());

  Section head;
  head.rva = 0;
  head.virtualSize = headers->sizeOfHeaders;
  head.fileSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(fileLength, headers->sizeOfHeaders));
  head.bytes = file.data();
  head.executable = false;
  pe.sections_.push_back(head);

  for (std::uint32_t i = 0; i < headers->numberOfSections; ++i) {
    const auto header = load<pe::SectionHeader>(
        file.data() + headers->sectionTableOffset + std::uint64_t{i} * sizeof(pe::SectionHeader));
    Section section;
    section.rva = header.virtualAddress;
    section.virtualSize = header.virtualSize != 0 ? header.virtualSize : header.sizeOfRawData;
    section.fileSize = std::min(section.virtualSize, header.sizeOfRawData);
    section.executable = (header.characteristics & pe::kSectionExecute) != 0;
    if (std::uint64_t{header.pointerToRawData} + section.fileSize > file.size()) return std::nullopt;
    if (std::uint64_t{section.rva} + section.virtualSize > headers->sizeOfImage) return std::nullopt;
    section.bytes = file.data() + header.pointerToRawData;
    pe.sections_.push_back(section);
  }

  if (headers->machine == pe::kMachineAmd64 && headers->directoryCount > 3) {
    const auto& exception = headers->directories[pe::kExceptionDirectory];
    const std::size_t count = exception.size / sizeof(pe::RuntimeFunction);
    if (const std::uint8_t* table = pe.read(exception.virtualAddress, count * sizeof(pe::RuntimeFunction));
        table != nullptr && count > 0) {
      pe.unwind_ = table;
      pe.unwindCount_ = count;
    }
  }

  if (headers->machine == pe::kMachineAmd64 && headers->directoryCount >= 10 &&
      headers->directories[pe::kTlsDirectory].size >= sizeof(pe::TlsDirectory64)) {
    if (const std::uint8_t* tls = pe.read(headers->directories[pe::kTlsDirectory].virtualAddress,
                                          sizeof(pe::TlsDirectory64))) {
      const auto directory = load<pe::TlsDirectory64>(tls);
      const std::uint64_t index = directory.addressOfIndex;
      if (index > headers->imageBase && headers->sizeOfImage >= 4 &&
          index - headers->imageBase <= std::uint64_t{headers->sizeOfImage} - 4) {
        pe.tlsIndexRva_ = static_cast<std::uint32_t>(index - headers->imageBase);
      }
    }
  }
  return pe;
}

const std::uint8_t* PeFile::read(std::int64_t rva, std::uint64_t count) const {
  if (rva < 0) return nullptr;
  const auto at = static_cast<std::uint64_t>(rva);
  for (const Section& section : sections_) {
    if (section.rva > at) continue;
    const std::uint64_t offset = at - section.rva;
    if (count <= section.fileSize && offset <= section.fileSize - count) {
      return section.bytes + offset;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// steps
// ---------------------------------------------------------------------------
std::optional<std::uint32_t> PeFile::functionStart(std::int64_t position) const {
  if (position < 0 || unwindCount_ == 0) return std::nullopt;
  const auto at = static_cast<std::uint64_t>(position);
  // The last entry whose BeginAddress is at or before the position.
  std::size_t low = 0;
  std::size_t high = unwindCount_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const auto entry = load<pe::RuntimeFunction>(unwind_ + middle * sizeof(pe::RuntimeFunction));
    if (entry.beginAddress <= at) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return std::nullopt;
  const auto entry = load<pe::RuntimeFunction>(unwind_ + (low - 1) * sizeof(pe::RuntimeFunction));
  if (at >= entry.endAddress) return std::nullopt;
  return entry.beginAddress;
}

std::optional<std::int64_t> PeFile::runSteps(std::span<const Step> steps, const Signature* pattern,
                                             std::int64_t startRva) const {
  const std::int64_t imageSize = headers_.sizeOfImage;
  const std::int64_t cellCount = pattern ? static_cast<std::int64_t>(cellCountOf(*pattern)) : 0;
  std::int64_t position = startRva;
  std::int64_t offset = 0;
  std::array<std::int64_t, kMaxSteps> stack{};
  std::size_t depth = 0;

  auto displacementTarget = [&](std::int64_t& target) {
    const std::uint8_t* field = read(position, 4);
    if (field == nullptr) return false;
    target = position + 4 + load<std::int32_t>(field);
    return target >= 0 && target < imageSize;
  };
  auto valueIs = [&](std::uint64_t width, std::int64_t operand) {
    const std::uint8_t* at = read(position, width);
    if (at == nullptr) return false;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    const std::uint64_t mask = width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
    return value == (static_cast<std::uint64_t>(operand) & mask);
  };
  auto isWildcard = [&](std::int64_t cell) { return pattern->cells[cell].wildcard != 0; };

  for (const Step& step : steps.first(std::min(steps.size(), kMaxSteps))) {
    switch (step.op) {
      case StepOp::Add:
        position = wrapAdd(position, step.operand);
        offset = wrapAdd(offset, step.operand);
        break;
      case StepOp::Rel32: {
        std::int64_t target = 0;
        if (!displacementTarget(target)) return std::nullopt;
        position = target;
        break;
      }
      case StepOp::Text:
      case StepOp::WideText: {
        std::int64_t target = 0;
        if (!displacementTarget(target)) return std::nullopt;
        const auto expected = step.op == StepOp::Text ? textBytes(step.text, nullptr)
                                                      : textBytes(nullptr, step.wideText);
        if (expected.empty()) return std::nullopt;
        const std::uint8_t* found = read(target, expected.size());
        if (found == nullptr || std::memcmp(found, expected.data(), expected.size()) != 0) {
          return std::nullopt;
        }
        break;
      }
      case StepOp::Value1:
        if (!valueIs(1, step.operand)) return std::nullopt;
        break;
      case StepOp::Value2:
        if (!valueIs(2, step.operand)) return std::nullopt;
        break;
      case StepOp::Value4:
        if (!valueIs(4, step.operand)) return std::nullopt;
        break;
      case StepOp::Value8:
        if (!valueIs(8, step.operand)) return std::nullopt;
        break;
      case StepOp::PushAddr:
        if (depth == stack.size()) return std::nullopt;
        stack[depth++] = position;
        break;
      case StepOp::PopAddr:
        if (depth == 0) return std::nullopt;
        position = stack[--depth];
        break;
      case StepOp::AdvWcard: {
        if (offset < 0 || offset > cellCount) return std::nullopt;
        for (std::int64_t i = 0; i < step.operand && offset < cellCount; ++i) {
          while (offset < cellCount && isWildcard(offset)) ++offset;
          while (offset < cellCount && !isWildcard(offset)) ++offset;
        }
        position = startRva + offset;
        break;
      }
      case StepOp::FunctionStart: {
        const auto start = functionStart(position);
        if (!start) return std::nullopt;
        position = *start;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (position < 0 || position >= imageSize) return std::nullopt;
  return position;
}

namespace {

// The walks of one signature, as they come: a walk that failed says nothing, and
// one that disagrees with the first result ends the signature.
struct Agreement {
  std::optional<std::int64_t> result;
  bool ambiguous = false;

  void add(const std::optional<std::int64_t>& walked) {
    if (!walked || ambiguous) return;
    if (!result) {
      result = walked;
    } else if (*walked != *result) {
      ambiguous = true;
    }
  }
  std::optional<std::uint32_t> answer() const {
    if (!result || ambiguous) return std::nullopt;
    return static_cast<std::uint32_t>(*result);
  }
};

}  // namespace

std::optional<std::uint32_t> PeFile::agree(const std::vector<std::uint32_t>& starts,
                                           std::span<const Step> steps,
                                           const Signature* pattern) const {
  Agreement agreement;
  for (std::uint32_t start : starts) {
    agreement.add(runSteps(steps, pattern, start));
    if (agreement.ambiguous) break;
  }
  return agreement.answer();
}

// ---------------------------------------------------------------------------
// one pass
// ---------------------------------------------------------------------------
namespace {

// A cell of a needle: the byte at its offset, under the mask, equals the value.
// A pattern's wildcard has mask 0; the lea form's ModRM byte has mask 0xC7.
struct Probe {
  std::uint8_t value = 0;
  std::uint8_t mask = 0;
  bool operator==(const Probe&) const = default;
};
using Probes = std::vector<Probe>;

// Empty for a pattern that matches nothing (disabled, or no cells).
Probes probesOf(const Signature& signature) {
  Probes probes;
  if (signature.disabled != 0) return probes;
  const std::uint64_t count = cellCountOf(signature);
  for (std::uint64_t i = 0; i < count; ++i) {
    const Cell& cell = signature.cells[i];
    probes.push_back(cell.wildcard != 0 ? Probe{0, 0} : Probe{cell.byte, 0xFF});
  }
  return probes;
}

Probes probesOf(std::span<const std::uint8_t> bytes) {
  Probes probes;
  for (std::uint8_t b : bytes) probes.push_back({b, 0xFF});
  return probes;
}

bool anyFixed(const Probes& probes) {
  return std::any_of(probes.begin(), probes.end(), [](const Probe& p) { return p.mask != 0; });
}

// A RIP-relative lea: 8D, a ModRM with mod 00 and r/m 101, then the
// displacement. Only displacements from the code to a text count, and all of
// those lie in one range, so their top byte shares its high bits: the form's
// last cell asks for them.
Probes leaForm(const std::vector<Section>& sections, std::int64_t firstText, std::int64_t lastText) {
  Probes form{{0x8D, 0xFF}, {0x05, 0xC7}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  std::int64_t codeStart = std::numeric_limits<std::int64_t>::max();
  std::int64_t codeEnd = std::numeric_limits<std::int64_t>::min();
  for (const Section& section : sections) {
    if (!section.executable || section.fileSize == 0) continue;
    codeStart = std::min<std::int64_t>(codeStart, section.rva);
    codeEnd = std::max<std::int64_t>(codeEnd, std::int64_t{section.rva} + section.fileSize);
  }
  // The displacement is text - (field + 4), its field in [codeStart + 2, codeEnd - 4].
  const std::int64_t lowest = std::max<std::int64_t>(firstText - codeEnd, std::numeric_limits<std::int32_t>::min());
  const std::int64_t highest =
      std::min<std::int64_t>(lastText - codeStart - 6, std::numeric_limits<std::int32_t>::max());
  if (codeStart > codeEnd || lowest > highest || (lowest < 0 && highest >= 0)) return form;
  const auto low = static_cast<std::uint8_t>(static_cast<std::uint32_t>(lowest) >> 24);
  const auto high = static_cast<std::uint8_t>(static_cast<std::uint32_t>(highest) >> 24);
  const auto differ = static_cast<unsigned>(low ^ high);
  const auto mask = static_cast<std::uint8_t>(0xFFu << std::bit_width(differ));
  form[5] = {static_cast<std::uint8_t>(low & mask), mask};
  return form;
}
constexpr std::uint64_t kLeaDisplacement = 2;

// How common a byte is in x86-64 code: 2 for the commonest (REX prefixes, mov,
// lea, call, the ModRM and SIB bytes of stack frames, int3 padding), 1 for the
// merely common, 0 for the rest. A needle is keyed where its bytes are rarest.
constexpr std::array<std::uint8_t, 256> kCommonness = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b : {0x00, 0x01, 0x05, 0x0D, 0x0F, 0x15, 0x24, 0x41, 0x44, 0x48, 0x4C, 0x74, 0x75, 0x83,
                0x85, 0x89, 0x8B, 0x8D, 0x90, 0xC0, 0xC3, 0xCC, 0xE8, 0xFF}) {
    table[b] = 2;
  }
  for (int b : {0x02, 0x03, 0x04, 0x08, 0x0B, 0x10, 0x18, 0x20, 0x28, 0x30, 0x33, 0x38, 0x40, 0x45, 0x49,
                0x4D, 0x50, 0x54, 0x5C, 0x66, 0x80, 0x84, 0xC1, 0xC7, 0xC8, 0xD0, 0xD8, 0xE9, 0xEB, 0xF3}) {
    table[b] = 1;
  }
  return table;
}();

// A rough share of code bytes, in units: a common byte is several times as
// likely as a rare one.
double weightOf(std::uint8_t b) {
  constexpr double kWeights[] = {1.0, 3.0, 8.0};
  return kWeights[kCommonness[b]];
}

// How much a probe narrows a position down, in rough bits.
int rarity(const Probe& probe) {
  if (probe.mask == 0xFF) return 8 - 2 * kCommonness[probe.value];
  return std::popcount(probe.mask) / 2;
}

// A needle's key: a fixed cell, the cell after it and the cell five on (for the
// lea form that is the displacement's top byte, which the texts' place in the
// image pins down). A probe past the needle's end lets every byte through.
constexpr std::uint64_t kThirdAt = 5;

struct Key {
  Probe probes[3];
  bool operator==(const Key&) const = default;
};
constexpr std::uint64_t kKeyOffsets[3] = {0, 1, kThirdAt};

// The key at the needle's rarest place; the needle has at least one fixed cell.
std::uint64_t keyOffsetOf(const Probes& probes) {
  std::uint64_t best = 0;
  int bestRarity = -1;
  for (std::uint64_t i = 0; i < probes.size(); ++i) {
    if (probes[i].mask == 0) continue;
    int sum = 0;
    for (std::uint64_t d : kKeyOffsets) {
      if (i + d < probes.size()) sum += rarity(probes[i + d]);
    }
    if (sum > bestRarity) {
      best = i;
      bestRarity = sum;
    }
  }
  return best;
}

Key keyAt(const Probes& probes, std::uint64_t at) {
  Key key;
  for (int j = 0; j < 3; ++j) {
    if (at + kKeyOffsets[j] < probes.size()) key.probes[j] = probes[at + kKeyOffsets[j]];
  }
  return key;
}

// For each value of a nibble, the buckets that let it through: the low and high
// nibbles of a position's byte, of the byte after it and of the byte five on;
// the byte-by-byte filter looks up whole bytes instead. A position whose byte
// after or five on lies past the end passes only the buckets that hold a key
// without that probe (`noNext`, `noThird`).
struct FilterTables {
  alignas(16) std::uint8_t low[3][16] = {};
  alignas(16) std::uint8_t high[3][16] = {};
  std::uint8_t byByte[3][256] = {};
  std::uint8_t noNext = 0;
  std::uint8_t noThird = 0;
};
constexpr int kBuckets = 8;

struct Hit {
  std::uint64_t position;
  std::uint8_t buckets;
};

// The filter over whole blocks [from, from + blocks * width): every position
// whose bucket mask is not zero, in order. The caller makes sure the bytes up to
// kThirdAt past the last block are there.
using FilterBlocks = std::size_t (*)(const FilterTables& tables, const std::uint8_t* bytes, std::uint64_t from,
                                     std::uint64_t blocks, Hit* out);

std::size_t filterBytes(const FilterTables& tables, const std::uint8_t* bytes, std::uint64_t size,
                        std::uint64_t from, std::uint64_t to, Hit* out) {
  std::size_t count = 0;
  // Where all three bytes are there, without a branch for each.
  const std::uint64_t whole = std::max(from, std::min(to, size > kThirdAt ? size - kThirdAt : 0));
  for (std::uint64_t p = from; p < whole; ++p) {
    const auto buckets = static_cast<std::uint8_t>(tables.byByte[0][bytes[p]] & tables.byByte[1][bytes[p + 1]] &
                                                   tables.byByte[2][bytes[p + kThirdAt]]);
    if (buckets != 0) out[count++] = {p, buckets};
  }
  for (std::uint64_t p = whole; p < to; ++p) {
    std::uint8_t buckets = tables.byByte[0][bytes[p]];
    buckets &= p + 1 < size ? tables.byByte[1][bytes[p + 1]] : tables.noNext;
    buckets &= p + kThirdAt < size ? tables.byByte[2][bytes[p + kThirdAt]] : tables.noThird;
    if (buckets != 0) out[count++] = {p, buckets};
  }
  return count;
}

#if defined(__x86_64__) || defined(__i386__)
// Both filters look up the nibbles of 16 or 32 bytes at once in the bucket
// tables (pshufb), for a position's byte, the next and the one five on, and keep
// the positions where some bucket lets all three through.
__attribute__((target("ssse3"))) std::size_t filterBlocks16(const FilterTables& tables, const std::uint8_t* bytes,
                                                            std::uint64_t from, std::uint64_t blocks, Hit* out) {
  __m128i low[3];
  __m128i high[3];
  for (int j = 0; j < 3; ++j) {
    low[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[j]));
    high[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[j]));
  }
  const __m128i nibble = _mm_set1_epi8(0x0F);
  std::size_t count = 0;
  for (std::uint64_t block = 0; block < blocks; ++block, from += 16) {
    __m128i buckets = _mm_set1_epi8(-1);
    for (int j = 0; j < 3; ++j) {
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + kKeyOffsets[j]));
      const __m128i lows = _mm_shuffle_epi8(low[j], _mm_and_si128(at, nibble));
      const __m128i highs = _mm_shuffle_epi8(high[j], _mm_and_si128(_mm_srli_epi16(at, 4), nibble));
      buckets = _mm_and_si128(buckets, _mm_and_si128(lows, highs));
    }
    auto passed =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(buckets, _mm_setzero_si128()))) ^ 0xFFFFu;
    if (passed == 0) continue;
    alignas(16) std::uint8_t masks[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(masks), buckets);
    for (; passed != 0; passed &= passed - 1) {
      const int i = __builtin_ctz(passed);
      out[count++] = {from + i, masks[i]};
    }
  }
  return count;
}

__attribute__((target("avx2"))) std::size_t filterBlocks32(const FilterTables& tables, const std::uint8_t* bytes,
                                                           std::uint64_t from, std::uint64_t blocks, Hit* out) {
  // pshufb looks up within each 128-bit lane, so both lanes carry the tables.
  __m256i low[3];
  __m256i high[3];
  for (int j = 0; j < 3; ++j) {
    low[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[j])));
    high[j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[j])));
  }
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  std::size_t count = 0;
  for (std::uint64_t block = 0; block < blocks; ++block, from += 32) {
    __m256i buckets = _mm256_set1_epi8(-1);
    for (int j = 0; j < 3; ++j) {
      const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from + kKeyOffsets[j]));
      const __m256i lows = _mm256_shuffle_epi8(low[j], _mm256_and_si256(at, nibble));
      const __m256i highs = _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(at, 4), nibble));
      buckets = _mm256_and_si256(buckets, _mm256_and_si256(lows, highs));
    }
    auto passed = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(buckets, _mm256_setzero_si256())));
    if (passed == 0) continue;
    alignas(32) std::uint8_t masks[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(masks), buckets);
    for (; passed != 0; passed &= passed - 1) {
      const int i = __builtin_ctz(passed);
      out[count++] = {from + i, masks[i]};
    }
  }
  return count;
}
#endif

std::atomic<ScanFilter> widestAllowed{ScanFilter::Avx32};

ScanFilter widestRunnable() {
#if defined(__x86_64__) || defined(__i386__)
  static const ScanFilter widest = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return ScanFilter::Avx32;
    if (__builtin_cpu_supports("ssse3")) return ScanFilter::Sse16;
    return ScanFilter::Bytes;
  }();
  return widest;
#else
  return ScanFilter::Bytes;
#endif
}

struct Filter {
  FilterBlocks blocks = nullptr;  // none: byte by byte
  std::uint64_t width = 1;
};

Filter filterInUse() {
  switch (scanFilter()) {
#if defined(__x86_64__) || defined(__i386__)
    case ScanFilter::Avx32:
      return {filterBlocks32, 32};
    case ScanFilter::Sse16:
      return {filterBlocks16, 16};
#endif
    default:
      return {};
  }
}

// The nibble values a key or a bucket lets through, per probe: a low and a high set.
struct Nibbles {
  std::uint16_t low[3] = {};
  std::uint16_t high[3] = {};

  void add(const Nibbles& other) {
    for (int j = 0; j < 3; ++j) {
      low[j] |= other.low[j];
      high[j] |= other.high[j];
    }
  }
  // The rough share of positions it lets through, taking bytes as independent.
  double passes() const {
    double share = 1;
    for (int j = 0; j < 3; ++j) {
      double through = 0;
      double all = 0;
      for (int b = 0; b < 256; ++b) {
        all += weightOf(static_cast<std::uint8_t>(b));
        if ((low[j] >> (b & 0x0F) & 1) && (high[j] >> (b >> 4) & 1)) through += weightOf(static_cast<std::uint8_t>(b));
      }
      share *= through / all;
    }
    return share;
  }
};

std::uint16_t nibbleSet(unsigned value, unsigned mask) {
  std::uint16_t set = 0;
  for (unsigned n = 0; n < 16; ++n) {
    if ((n & mask) == value) set = static_cast<std::uint16_t>(set | (1u << n));
  }
  return set;
}

Nibbles nibblesOf(const Key& key) {
  Nibbles nibbles;
  for (int j = 0; j < 3; ++j) {
    const Probe& probe = key.probes[j];
    nibbles.low[j] = nibbleSet(probe.value & 0x0Fu, probe.mask & 0x0Fu);
    nibbles.high[j] = nibbleSet(probe.value >> 4u, probe.mask >> 4u);
  }
  return nibbles;
}

// Finds, in one walk over a section's bytes, every offset at which any of a set
// of needles holds. Each needle is keyed on three of its cells where they are
// rarest; equal keys are shared, and each key sits in one of eight buckets,
// chosen so that a bucket lets few positions through. The filter passes a
// position when its bytes fit some bucket's nibble tables; only those
// positions are compared, key first, then the whole needle.
class OnePass {
 public:
  // Every needle has a fixed cell.
  explicit OnePass(std::vector<Probes> needles) : needles_(std::move(needles)) {
    for (std::size_t n = 0; n < needles_.size(); ++n) {
      const std::uint64_t at = keyOffsetOf(needles_[n]);
      const Key key = keyAt(needles_[n], at);
      auto same = std::find_if(keys_.begin(), keys_.end(), [&](const Keyed& k) { return k.key == key; });
      if (same == keys_.end()) same = keys_.insert(keys_.end(), Keyed{key, {}});
      same->needles.push_back({n, at});
    }
    fillBuckets();
  }

  // visit(needle, offset) for every offset of the bytes at which a needle holds,
  // in offset order.
  template <typename Visit>
  void scan(const std::uint8_t* bytes, std::uint64_t size, Visit&& visit) const {
    if (keys_.empty() || size == 0) return;
    // In chunks, so that the hits of a chunk fit a small buffer of its length.
    constexpr std::uint64_t kChunk = 1024;
    std::array<Hit, kChunk> hits;
    const Filter filter = filterInUse();
    for (std::uint64_t from = 0; from < size;) {
      const std::uint64_t end = std::min(size, from + kChunk);
      std::size_t count = 0;
      std::uint64_t at = from;
      if (filter.blocks != nullptr && size - kThirdAt > from && size > kThirdAt) {
        const std::uint64_t blocks = (std::min(end, size - kThirdAt) - from) / filter.width;
        count = filter.blocks(tables_, bytes, from, blocks, hits.data());
        at = from + blocks * filter.width;
      }
      count += filterBytes(tables_, bytes, size, at, end, hits.data() + count);
      for (std::size_t i = 0; i < count; ++i) candidate(bytes, size, hits[i], visit);
      from = end;
    }
  }

 private:
  struct Placed {
    std::size_t needle;
    std::uint64_t at;  // the key's offset in the needle
  };
  struct Keyed {
    Key key;
    std::vector<Placed> needles;
  };

  template <typename Visit>
  void candidate(const std::uint8_t* bytes, std::uint64_t size, const Hit& hit, Visit& visit) const {
    const std::uint64_t p = hit.position;
    for (unsigned bits = hit.buckets; bits != 0; bits &= bits - 1) {
      for (std::size_t k : buckets_[static_cast<std::size_t>(__builtin_ctz(bits))]) {
        const Keyed& keyed = keys_[k];
        bool fits = true;
        for (int j = 0; j < 3 && fits; ++j) {
          const Probe& probe = keyed.key.probes[j];
          const std::uint64_t at = p + kKeyOffsets[j];
          fits = probe.mask == 0 || (at < size && (bytes[at] & probe.mask) == probe.value);
        }
        if (!fits) continue;
        for (const Placed& placed : keyed.needles) {
          const Probes& needle = needles_[placed.needle];
          if (p < placed.at || needle.size() > size - (p - placed.at)) continue;
          const std::uint8_t* start = bytes + (p - placed.at);
          bool holds = true;
          for (std::size_t c = 0; c < needle.size() && holds; ++c) {
            holds = (start[c] & needle[c].mask) == needle[c].value;
          }
          if (holds) visit(placed.needle, p - placed.at);
        }
      }
    }
  }

  // Greedy: the keys that let most through first, each into the bucket whose
  // share of positions let through grows least by it.
  void fillBuckets() {
    std::vector<Nibbles> own(keys_.size());
    std::vector<double> share(keys_.size());
    std::vector<std::size_t> order(keys_.size());
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      own[k] = nibblesOf(keys_[k].key);
      share[k] = own[k].passes();
      order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return share[a] > share[b]; });
    std::array<Nibbles, kBuckets> unions{};
    std::array<double, kBuckets> passing{};
    for (std::size_t k : order) {
      int best = 0;
      double bestGrowth = std::numeric_limits<double>::max();
      for (int b = 0; b < kBuckets; ++b) {
        Nibbles merged = unions[b];
        merged.add(own[k]);
        const double growth = buckets_[b].empty() ? share[k] : merged.passes() - passing[b];
        if (growth < bestGrowth) {
          best = b;
          bestGrowth = growth;
        }
      }
      unions[best].add(own[k]);
      passing[best] = unions[best].passes();
      buckets_[best].push_back(k);
      const auto bit = static_cast<std::uint8_t>(1u << best);
      if (keys_[k].key.probes[1].mask == 0) tables_.noNext |= bit;
      if (keys_[k].key.probes[2].mask == 0) tables_.noThird |= bit;
    }
    for (int b = 0; b < kBuckets; ++b) {
      const auto bit = static_cast<std::uint8_t>(1u << b);
      for (int j = 0; j < 3; ++j) {
        for (int n = 0; n < 16; ++n) {
          if (unions[b].low[j] >> n & 1) tables_.low[j][n] |= bit;
          if (unions[b].high[j] >> n & 1) tables_.high[j][n] |= bit;
        }
      }
    }
    // Byte by byte the filter can hold each key's own bytes, not their nibbles.
    for (int b = 0; b < kBuckets; ++b) {
      for (std::size_t k : buckets_[b]) {
        for (int j = 0; j < 3; ++j) {
          const Probe& probe = keys_[k].key.probes[j];
          for (int v = 0; v < 256; ++v) {
            if ((v & probe.mask) == probe.value) tables_.byByte[j][v] |= static_cast<std::uint8_t>(1u << b);
          }
        }
      }
    }
  }

  std::vector<Probes> needles_;
  std::vector<Keyed> keys_;
  std::array<std::vector<std::size_t>, kBuckets> buckets_;
  FilterTables tables_;
};

// Every match of every pattern, and every lea reference to every text, from one
// walk over the non-executable sections (the texts, headers left out) and one
// over the executable sections (the patterns and the references together).
// onMatch(pattern, rva) comes for each pattern's matches in list and offset
// order, and says whether that pattern wants more. Returns each text's
// references, ascending.
template <typename OnMatch>
std::vector<std::vector<std::uint32_t>> scanAll(const std::vector<Section>& sections,
                                                const std::vector<Probes>& patterns,
                                                const std::vector<std::vector<std::uint8_t>>& texts,
                                                OnMatch onMatch) {
  struct TextAt {
    std::int64_t rva;
    std::size_t text;
  };
  std::vector<TextAt> textsAt;
  if (!texts.empty()) {
    std::vector<Probes> needles;
    for (const auto& text : texts) needles.push_back(probesOf(text));
    const OnePass data(std::move(needles));
    for (std::size_t i = 1; i < sections.size(); ++i) {
      const Section& section = sections[i];
      if (section.executable) continue;
      data.scan(section.bytes, section.fileSize, [&](std::size_t text, std::uint64_t offset) {
        textsAt.push_back({std::int64_t{section.rva} + static_cast<std::int64_t>(offset), text});
      });
    }
    std::sort(textsAt.begin(), textsAt.end(), [](const TextAt& a, const TextAt& b) { return a.rva < b.rva; });
  }

  // A pattern made only of wildcards matches at every start; it is walked
  // start by start, so that it costs no list.
  std::vector<Probes> needles;
  std::vector<std::size_t> patternOf;
  std::vector<bool> wanted;
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (patterns[p].empty()) continue;
    if (anyFixed(patterns[p])) {
      needles.push_back(patterns[p]);
      patternOf.push_back(p);
      wanted.push_back(true);
      continue;
    }
    const std::uint64_t count = patterns[p].size();
    bool more = true;
    for (const Section& section : sections) {
      if (!section.executable || section.fileSize < count) continue;
      for (std::uint64_t start = 0; more && start <= section.fileSize - count; ++start) {
        more = onMatch(p, static_cast<std::uint32_t>(section.rva + start));
      }
    }
  }
  const std::size_t lea = needles.size();
  if (!textsAt.empty()) needles.push_back(leaForm(sections, textsAt.front().rva, textsAt.back().rva));

  std::vector<std::vector<std::uint32_t>> references(texts.size());
  const OnePass code(std::move(needles));
  for (const Section& section : sections) {
    if (!section.executable) continue;
    code.scan(section.bytes, section.fileSize, [&](std::size_t needle, std::uint64_t offset) {
      const auto rva = static_cast<std::uint32_t>(section.rva + offset);
      if (needle != lea) {
        if (wanted[needle]) wanted[needle] = onMatch(patternOf[needle], rva);
        return;
      }
      const std::uint64_t field = offset + kLeaDisplacement;
      const std::int64_t target =
          std::int64_t{section.rva} + static_cast<std::int64_t>(field) + 4 + load<std::int32_t>(section.bytes + field);
      auto at = std::lower_bound(textsAt.begin(), textsAt.end(), target,
                                 [](const TextAt& t, std::int64_t value) { return t.rva < value; });
      for (; at != textsAt.end() && at->rva == target; ++at) {
        references[at->text].push_back(static_cast<std::uint32_t>(section.rva + field));
      }
    });
  }
  for (auto& list : references) std::sort(list.begin(), list.end());
  return references;
}

}  // namespace

ScanFilter scanFilter() {
  return std::min(widestRunnable(), widestAllowed.load(std::memory_order_relaxed));
}

void limitScanFilter(ScanFilter widest) { widestAllowed.store(widest, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// scans
// ---------------------------------------------------------------------------
std::vector<std::optional<std::uint32_t>> PeFile::findAll(std::span<const AnySignature> signatures) const {
  // Signatures with the same cells, or the same text, share one needle.
  std::vector<Probes> patterns;
  std::vector<std::vector<std::size_t>> patternUsers;
  std::vector<std::vector<std::uint8_t>> texts;
  std::vector<std::vector<std::size_t>> textUsers;
  auto share = [](auto& needles, auto& users, auto needle, std::size_t user) {
    if (needle.empty()) return;
    auto same = std::find(needles.begin(), needles.end(), needle);
    if (same == needles.end()) {
      needles.push_back(std::move(needle));
      users.emplace_back();
      same = needles.end() - 1;
    }
    users[static_cast<std::size_t>(same - needles.begin())].push_back(user);
  };
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    if (const Signature* pattern = signatures[i].pattern) {
      share(patterns, patternUsers, probesOf(*pattern), i);
    } else if (const TextSignature* text = signatures[i].text) {
      share(texts, textUsers, textBytes(text->text, text->wideText), i);
    }
  }

  // Each pattern's matches are walked as they come, in scan order.
  std::vector<Agreement> walks(signatures.size());
  const auto references = scanAll(sections_, patterns, texts, [&](std::size_t pattern, std::uint32_t rva) {
    bool wanted = false;
    for (std::size_t user : patternUsers[pattern]) {
      Agreement& walk = walks[user];
      if (walk.ambiguous) continue;
      const Signature* signature = signatures[user].pattern;
      walk.add(runSteps(stepsOf(*signature), signature, rva));
      wanted = wanted || !walk.ambiguous;
    }
    return wanted;
  });

  std::vector<std::optional<std::uint32_t>> results(signatures.size());
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    if (signatures[i].pattern != nullptr) results[i] = walks[i].answer();
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    for (std::size_t user : textUsers[t]) {
      results[user] = agree(references[t], stepsOf(*signatures[user].text), nullptr);
    }
  }
  return results;
}

std::optional<std::uint32_t> PeFile::find(const Signature& signature) const {
  const AnySignature one{&signature, nullptr};
  return findAll({&one, 1})[0];
}

std::optional<std::uint32_t> PeFile::findByText(const TextSignature& signature) const {
  const AnySignature one{nullptr, &signature};
  return findAll({&one, 1})[0];
}

std::optional<std::uint32_t> PeFile::findFirst(std::span<const Signature* const> signatures) const {
  std::vector<AnySignature> list;
  for (const Signature* signature : signatures) {
    if (signature != nullptr) list.push_back({signature, nullptr});
  }
  for (const auto& found : findAll(list)) {
    if (found) return found;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> PeFile::matches(const Signature& signature) const {
  std::vector<std::uint32_t> found;
  scanAll(sections_, {probesOf(signature)}, {}, [&](std::size_t, std::uint32_t rva) {
    found.push_back(rva);
    return true;
  });
  return found;
}

std::vector<std::uint32_t> PeFile::textReferences(const TextSignature& signature) const {
  auto needle = textBytes(signature.text, signature.wideText);
  if (needle.empty()) return {};
  return scanAll(sections_, {}, {std::move(needle)}, [](std::size_t, std::uint32_t) { return false; })[0];
}

}  // namespace tsn::gamelib
