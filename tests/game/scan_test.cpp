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
    // Some code sections are long enough for displacement runs of 65,536 bytes.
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
      ASSERT_EQ(file->matches(s), plain) << "round " << round << " pattern " << p;
      ASSERT_EQ(file->find(s), plainAgree(*file, plain, stepsOf(s), &s)) << "round " << round;
    }
    for (const char* word : words) {
      std::vector<std::uint8_t> needle(word, word + std::strlen(word) + 1);
      const auto signature = makeText(word, {op(StepOp::Add, -2), op(StepOp::Value1, 0x8D)});
      const auto plain = plainReferences(*file, needle);
      ASSERT_EQ(file->textReferences(signature), plain) << "round " << round << " text " << word;
      ASSERT_EQ(file->findByText(signature), plainAgree(*file, plain, stepsOf(signature), nullptr));
    }
  }
}

}  // namespace
