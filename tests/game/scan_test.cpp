// The two scans: which matches they find, and the rule that a signature resolves
// only when every successful walk agrees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixtures/synthetic_image/synthetic_image.h"
#include "game/pe_file.h"
#include "game/signatures.h"

namespace {

using tsn::fixtures::SyntheticImage;
using namespace tsn::gamelib;
using ::testing::ElementsAre;

Signature makePattern(std::initializer_list<int> cells, std::initializer_list<Step> steps = {}) {
  Signature s;
  for (int c : cells) {
    s.cells[s.cellCount++] = c < 0 ? Cell{1, 0} : Cell{0, static_cast<std::uint8_t>(c)};
  }
  for (const Step& step : steps) s.steps[s.stepCount++] = step;
  return s;
}
constexpr int W = -1;  // a wildcard cell

Step op(StepOp o, std::int64_t operand = 0) { return {o, operand, nullptr, nullptr}; }

TextSignature makeText(const char* text, std::initializer_list<Step> steps = {}) {
  TextSignature s;
  s.text = text;
  for (const Step& step : steps) s.steps[s.stepCount++] = step;
  return s;
}

// "E8 rel32" followed by a marker byte: the pattern E8 ?? ?? ?? ?? 5A with the
// steps AdvWcard 1, Rel32 resolves to the call's target.
void placeCall(SyntheticImage& image, std::uint32_t at, std::uint32_t target) {
  image.write(at, {0xE8, 0, 0, 0, 0, 0x5A});
  image.writeRel32(at + 1, target);
}
const Signature kCall = makePattern({0xE8, W, W, W, W, 0x5A}, {op(StepOp::AdvWcard, 1), op(StepOp::Rel32)});

std::optional<std::uint32_t> findIn(const SyntheticImage& image, const Signature& signature) {
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  if (!file) return std::nullopt;
  return file->find(signature);
}

// Runs the check once with each byte filter this processor has, the wider ones
// held back in turn, and leaves the widest in use.
template <typename Check>
void forEachFilter(Check check) {
  struct Restore {
    ~Restore() { limitScanFilter(ScanFilter::Avx32); }
  } restore;
  for (ScanFilter filter : {ScanFilter::Bytes, ScanFilter::Sse16, ScanFilter::Avx32}) {
    limitScanFilter(filter);
    if (scanFilter() != filter) continue;  // not on this processor
    SCOPED_TRACE(::testing::Message() << "filter " << static_cast<int>(filter));
    check();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(PatternScan, MatchesEverywhereAgreeingResolve) {
  SyntheticImage image;
  placeCall(image, 0x1100, 0x2000);
  placeCall(image, 0x1800, 0x2000);
  EXPECT_EQ(findIn(image, kCall), 0x2000u);
}

TEST(PatternScan, MatchesLeadingToDifferentAddressesResolveToNothing) {
  SyntheticImage image;
  placeCall(image, 0x1100, 0x2000);
  placeCall(image, 0x1800, 0x2100);
  EXPECT_EQ(findIn(image, kCall), std::nullopt);
}

TEST(PatternScan, AFailedWalkIsPassedOverAndTheScanGoesOn) {
  SyntheticImage image;
  placeCall(image, 0x1100, image.imageSize() + 0x100);  // outside the image: this walk fails
  placeCall(image, 0x1800, 0x2100);
  EXPECT_EQ(findIn(image, kCall), 0x2100u);
}

TEST(PatternScan, EveryWalkFailingResolvesToNothing) {
  SyntheticImage image;
  placeCall(image, 0x1100, image.imageSize());
  placeCall(image, 0x1800, image.imageSize() + 4);
  EXPECT_EQ(findIn(image, kCall), std::nullopt);
}

TEST(PatternScan, FindsOnlyInExecutableSectionsAndNeverPastTheirBytes) {
  SyntheticImage image;
  image.write(image.dataRva() + 0x10, {0xE8, 0, 0, 0, 0, 0x5A});
  EXPECT_EQ(findIn(image, kCall), std::nullopt);

  // A match ending exactly at the section's last byte is found; one cut off is not.
  SyntheticImage edge;
  const auto bytes = [&] {
    edge.write(0x1000 + 0x4000 - 6, {0xE8, 0x11, 0x22, 0x33, 0x44, 0x5A});
    edge.write(0x1000 + 0x4000 - 2, {0xE8, 0x5A});
    return edge.build();
  }();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_THAT(file->matches(makePattern({0xE8, W, W, W, W, 0x5A})), ElementsAre(0x1000u + 0x4000 - 6));
}

TEST(PatternScan, DisabledEmptyAndAllWildcardPatterns) {
  SyntheticImage image;
  placeCall(image, 0x1100, 0x2000);
  Signature disabled = kCall;
  disabled.disabled = 1;
  EXPECT_EQ(findIn(image, disabled), std::nullopt);
  EXPECT_EQ(findIn(image, makePattern({})), std::nullopt);

  // Every start is a candidate, and each walks to its own address.
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->matches(makePattern({W, W})).size(), 0x4000u - 1);
  EXPECT_EQ(file->find(makePattern({W, W})), std::nullopt);
}

TEST(PatternScan, FindFirstTakesTheFirstThatResolves) {
  SyntheticImage image;
  placeCall(image, 0x1100, 0x2000);
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  const Signature missing = makePattern({0x12, 0x34, 0x56});
  const Signature* list[] = {&missing, nullptr, &kCall};
  EXPECT_EQ(file->findFirst(list), 0x2000u);
  const Signature* none[] = {&missing};
  EXPECT_EQ(file->findFirst(none), std::nullopt);
}

// ---------------------------------------------------------------------------
// Text scan
// ---------------------------------------------------------------------------
void placeLea(SyntheticImage& image, std::uint32_t at, std::uint8_t modrm, std::uint32_t target) {
  image.write(at, {0x48, 0x8D, modrm, 0, 0, 0, 0});
  image.writeRel32(at + 3, target);
}

TEST(TextScan, FindsTheReferencesOfTheText) {
  SyntheticImage image;
  const auto text = image.appendText("s_mainThreadId == threadId");
  placeLea(image, 0x1200, 0x0D, text);  // rcx
  placeLea(image, 0x1100, 0x15, text);  // rdx
  placeLea(image, 0x1300, 0x45, text);  // mod 01: not RIP-relative
  image.write(0x1400, {0x8B, 0x05, 0, 0, 0, 0});  // a mov, not a lea
  image.writeRel32(0x1402, text);
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  const auto signature = makeText("s_mainThreadId == threadId");
  EXPECT_THAT(file->textReferences(signature), ElementsAre(0x1103u, 0x1203u));
  // Two references, two different results: nothing.
  EXPECT_EQ(file->findByText(signature), std::nullopt);
  // A step that only one of them passes picks it out.
  EXPECT_EQ(file->findByText(makeText("s_mainThreadId == threadId", {op(StepOp::Add, -1), op(StepOp::Value1, 0x0D)})),
            0x1202u);
}

TEST(TextScan, PrefixesHeadersAndNonExecutableReferencesDoNotCount) {
  SyntheticImage image;
  const auto longer = image.appendText("avContextual");
  placeLea(image, 0x1100, 0x0D, longer);
  const auto text = image.appendText("avContext");
  // Its only reference lies in the data section.
  image.write(image.dataRva() + 0x800, {0x48, 0x8D, 0x0D, 0, 0, 0, 0});
  image.writeRel32(image.dataRva() + 0x803, text);
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->findByText(makeText("avContext")), std::nullopt);
  EXPECT_EQ(file->findByText(makeText("avContextual")), 0x1103u);
  EXPECT_EQ(file->findByText(makeText("")), std::nullopt);
  // ".text" stands in the section table (RVA 0x188), which the scan leaves out.
  SyntheticImage headers;
  placeLea(headers, 0x1300, 0x0D, 0x188);
  const auto headerBytes = headers.build();
  ASSERT_EQ(std::memcmp(headerBytes.data() + 0x188, ".text", 6), 0);
  const auto headerFile = PeFile::parse(headerBytes);
  ASSERT_TRUE(headerFile);
  EXPECT_TRUE(headerFile->textReferences(makeText(".text")).empty());
}

TEST(TextScan, WideTextsAreMatchedOnTheirUtf16BytesWithTheTerminator) {
  SyntheticImage image;
  const auto longer = image.appendWideText(u"Did not create effect for EffectDef '%s' twice");
  placeLea(image, 0x1100, 0x15, longer);
  const auto exact = image.appendWideText(u"Did not create effect");
  placeLea(image, 0x1200, 0x15, exact);
  image.addFunction(0x1180, 0x1280);
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  TextSignature signature;
  signature.wideText = u"Did not create effect";
  signature.steps[0] = op(StepOp::FunctionStart);
  signature.stepCount = 1;
  EXPECT_EQ(file->findByText(signature), 0x1180u);
  // The same text, narrow, is not there.
  EXPECT_TRUE(file->textReferences(makeText("Did not create effect")).empty());
}

TEST(TextScan, FindsReferencesFromAcrossALargeImage) {
  // From 40 MiB of code the displacements to a text run from under 2^24 to over
  // 2^25: references whose displacements differ in their top byte are all found.
  SyntheticImage::Layout layout;
  layout.codeSize = 40u << 20;
  SyntheticImage image(layout);
  const auto text = image.appendText("s_mainThreadId == threadId");
  const std::uint32_t fields[] = {image.codeRva() + 3, image.codeRva() + (20u << 20),
                                  image.codeRva() + layout.codeSize - 4};
  for (std::uint32_t field : fields) placeLea(image, field - 3, 0x0D, text);
  const auto bytes = image.build();
  const auto file = PeFile::parse(bytes);
  ASSERT_TRUE(file);
  const auto signature = makeText("s_mainThreadId == threadId");
  forEachFilter([&] { EXPECT_THAT(file->textReferences(signature), ElementsAre(fields[0], fields[1], fields[2])); });
}

// ---------------------------------------------------------------------------
// Property: the fast scans find exactly what a plain byte-by-byte pass finds.
// ---------------------------------------------------------------------------
std::vector<std::uint32_t> plainMatches(const PeFile& file, const Signature& s) {
  std::vector<std::uint32_t> out;
  if (s.disabled || s.cellCount == 0) return out;
  for (const Section& section : file.sections()) {
    if (!section.executable || section.fileSize < s.cellCount) continue;
    for (std::uint64_t start = 0; start + s.cellCount <= section.fileSize; ++start) {
      bool same = true;
      for (std::uint64_t c = 0; c < s.cellCount && same; ++c) {
        same = s.cells[c].wildcard || section.bytes[start + c] == s.cells[c].byte;
      }
      if (same) out.push_back(static_cast<std::uint32_t>(section.rva + start));
    }
  }
  return out;
}

std::vector<std::uint32_t> plainReferences(const PeFile& file, std::span<const std::uint8_t> needle) {
  std::set<std::int64_t> texts;
  for (std::size_t i = 1; i < file.sections().size(); ++i) {
    const Section& s = file.sections()[i];
    if (s.executable) continue;
    for (std::uint64_t at = 0; at + needle.size() <= s.fileSize; ++at) {
      if (std::memcmp(s.bytes + at, needle.data(), needle.size()) == 0) texts.insert(s.rva + at);
    }
  }
  std::vector<std::uint32_t> out;
  for (const Section& s : file.sections()) {
    if (!s.executable) continue;
    for (std::uint64_t o = 2; o + 4 <= s.fileSize; ++o) {
      if (s.bytes[o - 2] != 0x8D || (s.bytes[o - 1] & 0xC7) != 0x05) continue;
      std::int32_t displacement;
      std::memcpy(&displacement, s.bytes + o, 4);
      if (texts.count(std::int64_t{s.rva} + o + 4 + displacement)) out.push_back(static_cast<std::uint32_t>(s.rva + o));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::uint32_t> plainAgree(const PeFile& file, const std::vector<std::uint32_t>& starts,
                                        std::span<const Step> steps, const Signature* pattern) {
  std::optional<std::int64_t> result;
  for (auto start : starts) {
    auto r = file.runSteps(steps, pattern, start);
    if (!r) continue;
    if (!result) result = r;
    else if (*r != *result) return std::nullopt;
  }
  if (!result) return std::nullopt;
  return static_cast<std::uint32_t>(*result);
}

TEST(ScanProperty, FastScansFindWhatAPlainPassFinds) {
  std::mt19937 random(20261221);
  // Few distinct bytes, so partial matches and chance references abound.
  const std::uint8_t alphabet[] = {0x00, 0x48, 0x8D, 0x05, 0x0D, 0x15, 0xE8, 0xFF, 0x01, 0x45};
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

  for (int round = 0; round < 60; ++round) {
    SyntheticImage::Layout layout;
    // Some code sections are long enough for displacements that differ beyond their low 16 bits.
    layout.codeSize = round % 4 == 0 ? 0x28000 : static_cast<std::uint32_t>(0x800 + pick(0x4000));
    layout.dataSize = 0x3000;
    SyntheticImage image(layout);
    for (auto& b : image.code()) b = alphabet[pick(std::size(alphabet))];

    const char* words[] = {"ab", "abc", "xabc", "zz"};
    std::vector<std::uint32_t> textRvas;
    for (int t = 0; t < 6; ++t) textRvas.push_back(image.appendText(words[pick(4)]));
    for (int r = 0; r < 12; ++r) {
      const auto at = static_cast<std::uint32_t>(0x1000 + 2 + pick(layout.codeSize - 8));
      image.write(at - 2, {0x8D, static_cast<std::uint8_t>(0x05 | (pick(8) << 3))});
      image.writeRel32(at, textRvas[pick(textRvas.size())] + (pick(4) == 0 ? 1 : 0));
    }
    const auto bytes = image.build();
    const auto file = PeFile::parse(bytes);
    ASSERT_TRUE(file);

    for (int p = 0; p < 8; ++p) {
      Signature s;
      s.cellCount = 1 + pick(6);
      const std::size_t from = pick(layout.codeSize - s.cellCount);
      for (std::size_t c = 0; c < s.cellCount; ++c) {
        s.cells[c] = pick(3) == 0 ? Cell{1, 0} : Cell{0, image.code()[from + c]};
      }
      s.steps[s.stepCount++] = pick(2) ? op(StepOp::AdvWcard, 1) : op(StepOp::Add, 1);
      s.steps[s.stepCount++] = op(StepOp::Rel32);
      const auto plain = plainMatches(*file, s);
      const auto agreed = plainAgree(*file, plain, stepsOf(s), &s);
      forEachFilter([&] {
        ASSERT_EQ(file->matches(s), plain) << "round " << round << " pattern " << p;
        ASSERT_EQ(file->find(s), agreed) << "round " << round;
      });
      if (HasFatalFailure()) return;
    }
    for (const char* word : words) {
      std::vector<std::uint8_t> needle(word, word + std::strlen(word) + 1);
      const auto signature = makeText(word, {op(StepOp::Add, -2), op(StepOp::Value1, 0x8D)});
      const auto plain = plainReferences(*file, needle);
      const auto agreed = plainAgree(*file, plain, stepsOf(signature), nullptr);
      forEachFilter([&] {
        ASSERT_EQ(file->textReferences(signature), plain) << "round " << round << " text " << word;
        ASSERT_EQ(file->findByText(signature), agreed);
      });
      if (HasFatalFailure()) return;
    }
  }
}

// The bytes a text signature's scan looks for: its UTF-16 or narrow text with the terminator.
std::vector<std::uint8_t> needleOf(const TextSignature& s) {
  std::vector<std::uint8_t> bytes;
  if (s.wideText != nullptr) {
    for (const char16_t* c = s.wideText; *c != 0; ++c) {
      bytes.push_back(static_cast<std::uint8_t>(*c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(*c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
  } else {
    bytes.assign(s.text, s.text + std::strlen(s.text) + 1);
  }
  return bytes;
}

// A synthetic image's section table starts at 0x188; each entry's
// characteristics lie 36 bytes in.
void setExecutable(std::vector<std::uint8_t>& file, int section, bool executable) {
  const std::uint32_t characteristics = executable ? 0x60000020 : 0x40000040;
  std::memcpy(file.data() + 0x188 + 40 * section + 36, &characteristics, 4);
}

// Many copies of every record's pattern and text: whole, with one fixed byte off,
// overlapping one another, at the first and the last offset a section allows, and
// lea references to the texts from sections before and after them (the code and
// data sections are made executable or not at random). Every record is resolved
// together with the others and alone, with its own steps and with steps that
// resolve whenever its matches agree.
TEST(ScanProperty, CopiesAndNearMissesOfEveryRecordAreFoundAsAPlainPassFindsThem) {
  namespace sig = tsn::gamelib::signatures;
  std::mt19937 random(33);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::uint8_t common[] = {0x00, 0x48, 0x8B, 0x89, 0xFF, 0xE8, 0x0F, 0x44, 0x24, 0x4C, 0x85,
                                 0xC0, 0x74, 0x75, 0x8D, 0x05, 0x0D, 0x15, 0x83, 0x41, 0x57, 0xB8};
  auto randomByte = [&] { return pick(2) ? common[pick(std::size(common))] : static_cast<std::uint8_t>(pick(256)); };
  std::vector<const sig::Record*> patterns;
  std::vector<const sig::Record*> texts;
  for (const auto& record : sig::all()) (record.pattern ? patterns : texts).push_back(&record);

  int resolved = 0;
  int ambiguous = 0;
  std::size_t references = 0;
  for (int round = 0; round < 8; ++round) {
    SyntheticImage::Layout layout;
    layout.codeSize = static_cast<std::uint32_t>(0x18000 + pick(0x800));
    layout.dataSize = 0x6000;
    layout.functionCapacity = static_cast<std::uint32_t>(200 + pick(100));
    SyntheticImage image(layout);
    for (auto& b : image.code()) b = randomByte();
    for (auto& b : image.data()) b = pick(4) ? static_cast<std::uint8_t>('a' + pick(26)) : 0;
    const std::uint32_t codeEnd = image.codeRva() + layout.codeSize;
    const std::uint32_t dataEnd = image.dataRva() + layout.dataSize;

    auto place = [&](const Signature& s, std::uint32_t at, bool nearMiss) {
      std::vector<std::uint8_t> bytes;
      std::vector<std::size_t> fixed;
      for (std::uint64_t c = 0; c < s.cellCount; ++c) {
        bytes.push_back(s.cells[c].wildcard ? randomByte() : s.cells[c].byte);
        if (!s.cells[c].wildcard) fixed.push_back(c);
      }
      if (nearMiss) bytes[fixed[pick(fixed.size())]] ^= static_cast<std::uint8_t>(1 + pick(255));
      image.write(at, bytes);
    };
    for (const auto* record : patterns) {
      const auto& s = *record->pattern;
      const auto count = static_cast<std::uint32_t>(s.cellCount);
      auto anywhere = [&] { return static_cast<std::uint32_t>(image.codeRva() + pick(layout.codeSize - count + 1)); };
      for (std::size_t i = pick(4); i > 0; --i) place(s, anywhere(), false);
      for (std::size_t i = pick(4); i > 0; --i) place(s, anywhere(), true);
      // A second copy that starts inside the first, whole or a near miss.
      const std::uint32_t first = anywhere();
      place(s, first, false);
      place(s, std::min(first + 1 + static_cast<std::uint32_t>(pick(count - 1)), codeEnd - count), pick(2) == 0);
    }
    place(*patterns[round % patterns.size()]->pattern, image.codeRva(), false);
    const auto& last = *patterns[(round * 7 + 3) % patterns.size()]->pattern;
    place(last, codeEnd - static_cast<std::uint32_t>(last.cellCount), false);

    // Texts in the data and in the code, and near misses of them: a longer text
    // that starts with one, and one with a character off.
    std::vector<std::uint32_t> textRvas;
    auto putText = [&](std::uint32_t base, std::uint32_t size, const std::vector<std::uint8_t>& bytes) {
      const auto at = static_cast<std::uint32_t>(base + pick(size - bytes.size()));
      image.write(at, bytes);
      return at;
    };
    for (const auto* record : texts) {
      const auto needle = needleOf(*record->text);
      for (std::size_t i = 1 + pick(2); i > 0; --i) {
        textRvas.push_back(putText(image.dataRva(), layout.dataSize, needle));
      }
      textRvas.push_back(putText(image.codeRva(), layout.codeSize, needle));
      auto longer = needle;
      longer.insert(longer.end() - (record->text->wideText ? 2 : 1), 'x');
      textRvas.push_back(putText(image.dataRva(), layout.dataSize, longer));
      auto off = needle;
      off[pick(needle.size() - 1)] ^= 0x20;
      putText(image.dataRva(), layout.dataSize, off);
    }
    const auto endNeedle = needleOf(*texts[round % texts.size()]->text);
    const auto endText = dataEnd - static_cast<std::uint32_t>(endNeedle.size());
    image.write(endText, endNeedle);
    textRvas.push_back(endText);

    // References: most exact, some one byte off, some with a ModRM that is not
    // RIP-relative; one whose displacement ends the code, one just before a text.
    auto reference = [&](std::uint32_t field, std::uint32_t target) {
      const std::uint8_t modrm = pick(5) == 0 ? 0x45 : static_cast<std::uint8_t>(0x05 | (pick(8) << 3));
      image.write(field - 2, {0x8D, modrm});
      image.writeRel32(field, target + (pick(5) == 0 ? 1 : 0));
    };
    for (int r = 0; r < 60; ++r) {
      const bool inCode = pick(3) != 0;
      const std::uint32_t base = inCode ? image.codeRva() : image.dataRva();
      const std::uint32_t size = inCode ? layout.codeSize : layout.dataSize;
      reference(static_cast<std::uint32_t>(base + 2 + pick(size - 6)), textRvas[pick(textRvas.size())]);
    }
    reference(codeEnd - 4, textRvas[pick(textRvas.size())]);
    reference(endText - 4, endText);

    auto bytes = image.build();
    // The function table is the last section; cut the file where its bytes end, so
    // that a scan reading past a section's end shows there. It gets a copy of a
    // pattern and a reference at its very end.
    const bool executable[] = {pick(4) != 0, pick(3) == 0, pick(2) == 0};
    for (int i = 0; i < 3; ++i) setExecutable(bytes, i, executable[i]);
    {
      const auto unplaced = PeFile::parse(bytes);
      ASSERT_TRUE(unplaced);
      const Section table = unplaced->sections()[3];
      bytes.resize(static_cast<std::size_t>(table.bytes - bytes.data()) + table.fileSize);
      bytes.shrink_to_fit();
      const auto& s = *patterns[round % patterns.size()]->pattern;
      // Alternately the pattern or the reference is the last thing in the section.
      const std::uint64_t patternEnd = round % 2 == 0 ? 0 : 6;
      const std::uint64_t referenceEnd = round % 2 == 0 ? s.cellCount : 0;
      std::uint8_t* pattern = bytes.data() + bytes.size() - patternEnd - s.cellCount;
      for (std::uint64_t c = 0; c < s.cellCount; ++c) {
        pattern[c] = s.cells[c].wildcard ? randomByte() : s.cells[c].byte;
      }
      std::uint8_t* lea = bytes.data() + bytes.size() - referenceEnd - 6;
      const auto target = static_cast<std::int64_t>(textRvas[pick(textRvas.size())]);
      const auto displacement =
          static_cast<std::int32_t>(target - (std::int64_t{table.rva} + table.fileSize - referenceEnd));
      lea[0] = 0x8D;
      lea[1] = 0x0D;
      std::memcpy(lea + 2, &displacement, 4);
    }
    const auto file = PeFile::parse(bytes);
    ASSERT_TRUE(file);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", sections executable " << executable[0]
                                      << executable[1] << executable[2]);

    // Each record as it is, and with steps that resolve whenever its matches agree.
    std::vector<Signature> walkedPatterns;
    for (const auto* record : patterns) {
      Signature start = *record->pattern;
      start.stepCount = 0;
      walkedPatterns.push_back(start);
      Signature call = *record->pattern;
      call.steps[0] = op(StepOp::AdvWcard, 1);
      call.steps[1] = op(StepOp::Rel32);
      call.stepCount = 2;
      walkedPatterns.push_back(call);
    }
    std::vector<TextSignature> walkedTexts;
    for (const auto* record : texts) {
      TextSignature atReference = *record->text;
      atReference.stepCount = 0;
      walkedTexts.push_back(atReference);
    }
    std::vector<AnySignature> list;
    for (const auto& record : sig::all()) list.push_back({record.pattern, record.text});
    for (const auto& s : walkedPatterns) list.push_back({&s, nullptr});
    for (const auto& s : walkedTexts) list.push_back({nullptr, &s});

    std::vector<std::vector<std::uint32_t>> plain;
    std::vector<std::optional<std::uint32_t>> expected;
    for (const auto& one : list) {
      plain.push_back(one.pattern ? plainMatches(*file, *one.pattern) : plainReferences(*file, needleOf(*one.text)));
      expected.push_back(one.pattern ? plainAgree(*file, plain.back(), stepsOf(*one.pattern), one.pattern)
                                     : plainAgree(*file, plain.back(), stepsOf(*one.text), nullptr));
      resolved += expected.back().has_value();
      ambiguous += !expected.back() && plain.back().size() > 1;
      if (one.text) references += plain.back().size();
    }
    forEachFilter([&] {
      ASSERT_EQ(file->findAll(list), expected);
      for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "signature " << i);
        if (list[i].pattern) {
          ASSERT_EQ(file->matches(*list[i].pattern), plain[i]);
          ASSERT_EQ(file->find(*list[i].pattern), expected[i]);
        } else {
          ASSERT_EQ(file->textReferences(*list[i].text), plain[i]);
          ASSERT_EQ(file->findByText(*list[i].text), expected[i]);
        }
      }
    });
    if (HasFatalFailure()) return;
  }
  // The images hold every outcome: resolved, ambiguous, and references found.
  EXPECT_GT(resolved, 0);
  EXPECT_GT(ambiguous, 0);
  EXPECT_GT(references, 0u);
}

}  // namespace
