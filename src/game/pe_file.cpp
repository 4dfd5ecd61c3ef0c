#include "game/pe_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tsn::gamelib {

// Index
//   records       the clamped views of a signature record
//   headers       the header rules
//   file          sections, unwind table, TLS index, bounded reads
//   steps         the walk from a match to the wanted RVA
//   pattern scan  key-byte jumps (two fixed bytes at a time), then the full compare
//   text scan     the texts by Boyer-Moore-Horspool, their references by a byte search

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

std::optional<std::uint32_t> PeFile::agree(const std::vector<std::uint32_t>& starts,
                                           std::span<const Step> steps,
                                           const Signature* pattern) const {
  std::optional<std::int64_t> result;
  for (std::uint32_t start : starts) {
    const auto walked = runSteps(steps, pattern, start);
    if (!walked) continue;
    if (!result) {
      result = walked;
    } else if (*walked != *result) {
      return std::nullopt;
    }
  }
  if (!result) return std::nullopt;
  return static_cast<std::uint32_t>(*result);
}

// ---------------------------------------------------------------------------
// pattern scan
// ---------------------------------------------------------------------------
namespace {

bool cellsMatch(const Signature& signature, std::uint64_t count, std::uint64_t from, const std::uint8_t* start) {
  for (std::uint64_t cell = from; cell < count; ++cell) {
    if (signature.cells[cell].wildcard == 0 && start[cell] != signature.cells[cell].byte) return false;
  }
  return true;
}

// Calls visit(rva) for every start offset of every executable section where the
// pattern matches, in list and offset order, until visit returns false.
//
// The key byte of a pattern is often one of the commonest of x86-64 code (0x48,
// 0x8B), so a byte search would stop every few dozen bytes. When the pattern has a
// second fixed cell, sixteen key positions are tested at once for both bytes, and
// only positions holding both are compared in full; otherwise memchr jumps.
template <typename Visit>
void forEachMatch(const std::vector<Section>& sections, const Signature& signature, Visit visit) {
  const std::uint64_t count = cellCountOf(signature);
  if (signature.disabled != 0 || count == 0) return;
  std::uint64_t key = 0;
  while (key < count && signature.cells[key].wildcard != 0) ++key;
  const bool allWildcards = key == count;
  std::uint64_t second = key + 1;
  while (second < count && signature.cells[second].wildcard != 0) ++second;

  for (const Section& section : sections) {
    if (!section.executable || section.fileSize < count) continue;
    const std::uint8_t* bytes = section.bytes;
    const std::uint64_t lastStart = section.fileSize - count;
    if (allWildcards) {
      for (std::uint64_t start = 0; start <= lastStart; ++start) {
        if (!visit(static_cast<std::uint32_t>(section.rva + start))) return;
      }
      continue;
    }
    const std::uint8_t keyByte = signature.cells[key].byte;
    const std::uint64_t lastKey = lastStart + key;  // the last place the key byte may lie
    std::uint64_t from = key;
    auto candidate = [&](std::uint64_t keyAt) {
      const std::uint64_t start = keyAt - key;
      if (!cellsMatch(signature, count, key + 1, bytes + start)) return true;
      return visit(static_cast<std::uint32_t>(section.rva + start));
    };
#if defined(__SSE2__)
    if (second < count) {
      // Every load stays inside the section: the last block ends at lastKey, and
      // lastKey + (second - key) is the last start's second cell.
      const std::uint64_t distance = second - key;
      const __m128i wantKey = _mm_set1_epi8(static_cast<char>(keyByte));
      const __m128i wantSecond = _mm_set1_epi8(static_cast<char>(signature.cells[second].byte));
      for (; from + 15 <= lastKey; from += 16) {
        const __m128i atKey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        const __m128i atSecond = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from + distance));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(atKey, wantKey), _mm_cmpeq_epi8(atSecond, wantSecond))));
        while (mask != 0) {
          if (!candidate(from + static_cast<unsigned>(__builtin_ctz(mask)))) return;
          mask &= mask - 1;
        }
      }
    }
#endif
    while (from <= lastKey) {
      const void* hit = std::memchr(bytes + from, keyByte, lastKey - from + 1);
      if (hit == nullptr) break;
      const auto keyAt = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - bytes);
      if (!candidate(keyAt)) return;
      from = keyAt + 1;
    }
  }
}

}  // namespace

std::vector<std::uint32_t> PeFile::matches(const Signature& signature) const {
  std::vector<std::uint32_t> found;
  forEachMatch(sections_, signature, [&](std::uint32_t rva) {
    found.push_back(rva);
    return true;
  });
  return found;
}

std::optional<std::uint32_t> PeFile::find(const Signature& signature) const {
  // Walked as the matches come, so that a pattern matching everywhere costs no list.
  const auto steps = stepsOf(signature);
  std::optional<std::int64_t> result;
  bool ambiguous = false;
  forEachMatch(sections_, signature, [&](std::uint32_t rva) {
    const auto walked = runSteps(steps, &signature, rva);
    if (!walked) return true;
    if (!result) {
      result = walked;
      return true;
    }
    ambiguous = *walked != *result;
    return !ambiguous;
  });
  if (ambiguous || !result) return std::nullopt;
  return static_cast<std::uint32_t>(*result);
}

std::optional<std::uint32_t> PeFile::findFirst(std::span<const Signature* const> signatures) const {
  for (const Signature* signature : signatures) {
    if (signature == nullptr) continue;
    if (auto found = find(*signature)) return found;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// text scan
// ---------------------------------------------------------------------------
namespace {

// Every occurrence of the needle, overlapping ones included.
void horspool(const Section& section, std::span<const std::uint8_t> needle,
              std::vector<std::uint32_t>& out) {
  const std::uint64_t m = needle.size();
  const std::uint64_t n = section.fileSize;
  if (m == 0 || m > n) return;
  std::array<std::uint64_t, 256> shift;
  shift.fill(m);
  for (std::uint64_t i = 0; i + 1 < m; ++i) shift[needle[i]] = m - 1 - i;
  const std::uint8_t* hay = section.bytes;
  std::uint64_t at = 0;
  while (at <= n - m) {
    const std::uint8_t last = hay[at + m - 1];
    if (last == needle[m - 1] && std::memcmp(hay + at, needle.data(), m - 1) == 0) {
      out.push_back(static_cast<std::uint32_t>(section.rva + at));
      ++at;
    } else {
      at += shift[last];
    }
  }
}

// Every RIP-relative lea in the section whose displacement reaches the target.
// The displacement expected at offset o is target - (rva + o + 4): it falls by
// one per byte, so its bits 16..23 hold for runs of up to 65,536 offsets, and
// within a run a byte search for that byte at o + 2 yields the only candidates.
void leaReferences(const Section& section, std::uint32_t target, std::vector<std::uint32_t>& out) {
  if (section.fileSize <= 3) return;
  const std::uint8_t* bytes = section.bytes;
  const std::int64_t base = std::int64_t{target} - section.rva - 4;  // displacement at o = base - o
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int64_t first = std::max<std::int64_t>(2, base - kMax);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{section.fileSize} - 4, base - kMin);
  auto check = [&](std::int64_t candidate) {
    if (bytes[candidate - 2] == 0x8D && (bytes[candidate - 1] & 0xC7) == 0x05 &&
        load<std::int32_t>(bytes + candidate) == static_cast<std::int32_t>(base - candidate)) {
      out.push_back(static_cast<std::uint32_t>(section.rva + candidate));
    }
  };
  for (std::int64_t o = first; o <= last;) {
    const auto displacement = static_cast<std::uint32_t>(static_cast<std::int32_t>(base - o));
    const std::int64_t runEnd = std::min<std::int64_t>(last, o + (displacement & 0xFFFF));
    const auto third = static_cast<std::uint8_t>(displacement >> 16);
    std::int64_t from = o + 2;
    while (from <= runEnd + 2) {
      const void* hit = std::memchr(bytes + from, third, static_cast<std::size_t>(runEnd + 2 - from + 1));
      if (hit == nullptr) break;
      const std::int64_t q = static_cast<const std::uint8_t*>(hit) - bytes;
      check(q - 2);
      from = q + 1;
    }
    o = runEnd + 1;
  }
}

}  // namespace

std::vector<std::uint32_t> PeFile::textReferences(const TextSignature& signature) const {
  std::vector<std::uint32_t> references;
  const auto needle = textBytes(signature.text, signature.wideText);
  if (needle.empty()) return references;
  std::vector<std::uint32_t> texts;
  for (std::size_t i = 1; i < sections_.size(); ++i) {
    if (!sections_[i].executable) horspool(sections_[i], needle, texts);
  }
  for (const Section& section : sections_) {
    if (!section.executable) continue;
    for (std::uint32_t text : texts) leaReferences(section, text, references);
  }
  std::sort(references.begin(), references.end());
  return references;
}

std::optional<std::uint32_t> PeFile::findByText(const TextSignature& signature) const {
  return agree(textReferences(signature), stepsOf(signature), nullptr);
}

}  // namespace tsn::gamelib
