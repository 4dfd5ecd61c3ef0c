/*
 * Resolves the addon's signature records against the bytes of one game executable and prints a
 * verdict on each. The bytes are first parsed as a PE image; then the scans run once for all
 * records, and their results are gathered by record number before any verdict is printed, because
 * a verdict can depend on another record, its fallback or its first choice. A record hooked
 * through a slot must also have its address exactly once in .rdata. The exit code counts only the
 * failures that no other choice covers.
 */
#include "gamelib_check/check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "game/pe_file.h"
#include "game/signatures.h"

namespace tsn::gamelib_check {
namespace {

const Fallback* fallbackOf(int number) {
  for (const Fallback& f : kFallbacks) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

const Fallback* firstChoiceOf(int number) {
  for (const Fallback& f : kFallbacks) {
    if (f.firstChoice == number) return &f;
  }
  return nullptr;
}

bool isSlotRecord(int number) { return std::find(std::begin(kSlotRecords), std::end(kSlotRecords), number) != std::end(kSlotRecords); }

// How often the address the loaded function would have (the image's preferred
// base plus its RVA, as the file's tables hold it before relocation) stands among
// the 8-byte-aligned words of the file's .rdata: the addon hooks a slot only
// when it is exactly once.
int timesInReadOnlyData(const gamelib::PeFile& pe, std::uint32_t rva) {
  const std::span<const std::uint8_t> file = pe.bytes();
  const gamelib::Headers& headers = pe.headers();
  const std::uint64_t wanted = pe.preferredBase() + rva;
  const auto& sections = pe.sections();  // the headers' entry first, then one per section header
  int count = 0;
  // Section i has its header in the table and its bytes in `sections[i + 1]`; the second bound
  // stops the loop should the parsed list be shorter.
  for (std::uint16_t i = 0; i < headers.numberOfSections && std::size_t{i} + 1 < sections.size(); ++i) {
    const std::uint64_t at = headers.sectionTableOffset + std::uint64_t{i} * sizeof(gamelib::pe::SectionHeader);
    // Seven bytes take in the name's closing zero, so `.rdata2` does not match.
    if (at + 8 > file.size() || std::memcmp(file.data() + at, ".rdata\0", 7) != 0) continue;
    const gamelib::Section& section = sections[i + 1];
    // A tail of fewer than 8 bytes is not read.
    for (std::uint64_t offset = 0; offset + 8 <= section.fileSize; offset += 8) {
      std::uint64_t word = 0;
      // Copied out, since the file's bytes need not lie aligned for a 64-bit read.
      std::memcpy(&word, section.bytes + offset, sizeof word);
      if (word == wanted) ++count;
    }
  }
  return count;
}

}  // namespace

int check(std::span<const std::uint8_t> file, std::string_view fileName, std::ostream& out) {
  const auto pe = gamelib::PeFile::parse(file);
  if (!pe) {
    out << fmt::format("gamelib_check: {} is not a PE executable that the addon can read\n", fileName);
    return kNotAnImage;
  }
  out << fmt::format("gamelib_check: {} (image size 0x{:X}, time stamp 0x{:08X})\n", fileName, pe->imageSize(),
                     pe->headers().timeDateStamp);
  const auto records = gamelib::signatures::all();
  std::map<int, std::optional<std::uint32_t>> found;
  std::map<int, int> inReadOnlyData;
  const auto rvas = gamelib::signatures::resolveAll(*pe);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    const auto& rva = rvas[i];
    if (rva && isSlotRecord(record.number)) {
      inReadOnlyData[record.number] = timesInReadOnlyData(*pe, *rva);
    }
    found[record.number] = rva;
  }
  const auto resolves = [&](int number) {
    const auto slot = inReadOnlyData.find(number);
    // A number with no record gets an empty entry here and counts as unresolved. A record without
    // a slot entry needs only its RVA.
    return found[number].has_value() && (slot == inReadOnlyData.end() || slot->second == 1);
  };

  int failed = 0;
  int neededFailed = 0;
  std::vector<std::string> standingIn;  // the unresolved records another choice covers
  for (const auto& record : records) {
    const int number = record.number;
    const Fallback* fallback = fallbackOf(number);
    const Fallback* choice = firstChoiceOf(number);
    const std::string mark = fallback ? fmt::format(", the fallback for {}", fallback->firstChoice) : "";
    std::string verdict;
    if (resolves(number)) {
      verdict = fmt::format("resolved, RVA 0x{:X}{}", *found[number], mark);
    } else {
      ++failed;
      if (found[number]) {
        verdict = fmt::format(
            "NOT resolved: found at RVA 0x{:X}, but its address stands {} times among .rdata's aligned words, "
            "not once, so the addon finds no slot to hook",
            *found[number], inReadOnlyData[number]);
      } else {
        verdict = "NOT resolved";
      }
      verdict += mark;
      // With 7 resolved and 8 not, 8 is a failure but not a needed one; the other way round, 8
      // stands in for 7. With both unresolved neither branch holds, and each counts as needed.
      if (fallback != nullptr && resolves(fallback->firstChoice)) {
        verdict += fmt::format(", not needed while {} resolves", fallback->firstChoice);
        standingIn.push_back(std::to_string(number));
      } else if (choice != nullptr && resolves(choice->number)) {
        verdict += fmt::format(", and its fallback {} stands in for it", choice->number);
        standingIn.push_back(std::to_string(number));
      } else {
        ++neededFailed;
      }
    }
    out << fmt::format("{:2} {}: {}\n", number, record.name, verdict);
  }

  if (failed == 0) {
    out << fmt::format("all {} signatures resolved\n", records.size());
    return kAllResolved;
  }
  out << fmt::format("{} of {} signatures did not resolve", failed, records.size());
  if (neededFailed == 0) {
    out << fmt::format(", and the addon needs none of them: {} each {} another choice that resolves\n",
                       fmt::join(standingIn, ", "), standingIn.size() == 1 ? "has" : "have");
    // The exit code is success although `failed` is above 0: each unresolved record has another
    // choice that resolves.
    return kAllResolved;
  }
  out << fmt::format(", {} of them needed\n", neededFailed);
  return kSomeFailed;
}

}  // namespace tsn::gamelib_check
