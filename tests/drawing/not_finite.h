#pragma once
// Records as a careless encounter or a broken pack could hand them over: each
// 32-bit word in turn a NaN or an infinity, and a check that what a pipeline
// packed of them holds only finite floats, and that each cause is told once.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "drawing/constant_packing.h"
#include "drawing/drawing_records.h"
#include "fixtures/fake_host.h"

namespace tsn::testing {

inline constexpr float kNotFinite[] = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};

// Every word of a record from first to last, as a list.
inline std::vector<std::size_t> wordsFrom(std::size_t first, std::size_t last) {
  std::vector<std::size_t> words;
  for (std::size_t w = first; w <= last; ++w) words.push_back(w);
  return words;
}

// Calls check(record, word) for the record with its word at each of `words`
// (32-bit words counted from 0) replaced by each value that is not finite.
template <class Record, class Check>
void forEachNotFiniteWord(const Record& record, const std::vector<std::size_t>& words, Check check) {
  for (const std::size_t word : words) {
    for (const float bad : kNotFinite) {
      Record changed = record;
      std::memcpy(reinterpret_cast<unsigned char*>(&changed) + word * 4, &bad, 4);
      check(changed, word);
    }
  }
}

// The first word of the bytes, read as a float, that is not finite; -1 when all are.
inline int firstNotFinite(const void* bytes, std::size_t size) {
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(bytes) + i, 4);
    if (!std::isfinite(value)) return static_cast<int>(i / 4);
  }
  return -1;
}

// A fresh host log, and a new load for the warnings, for a test that reads
// what the drawing warned of.
inline void listenToTheLog() {
  resetFakeHost();
  log::begin();
  graphics::newInputLoad();
}

// The warnings the host received, without their level.
inline std::vector<std::string> warnings() {
  constexpr std::string_view kLevel = "WARN  ";
  std::vector<std::string> texts;
  for (const HostLine& line : fakeHost().lines) {
    if (line.text.starts_with(kLevel)) texts.push_back(line.text.substr(kLevel.size()));
  }
  return texts;
}

// A record and its twin: the one with chosen fields NaN, the twin with each
// of those fields at the value the NaN is to draw as.
template <class Record>
struct NaNTwins {
  Record nan;
  Record lower;
  explicit NaNTwins(const Record& given) : nan(given), lower(given) {}
  void set(float Record::*field, float drawnAs) {
    nan.*field = kNotFinite[0];
    lower.*field = drawnAs;
  }
};

// A glow sheet with NaNs in every value that leaves it drawn: its particles'
// growth, motion and look, which take their clamps' lower ends or 0.
inline NaNTwins<graphics::GlowSheet> sheetTwins(const graphics::GlowSheet& given) {
  using graphics::GlowSheet;
  NaNTwins<GlowSheet> twins(given);
  for (float GlowSheet::*field : {&GlowSheet::growth, &GlowSheet::outwardSpeed, &GlowSheet::upwardSpeed,
                                  &GlowSheet::swirlSpeed, &GlowSheet::drag, &GlowSheet::fall,
                                  &GlowSheet::streakStretch, &GlowSheet::darkening, &GlowSheet::flickerDepth}) {
    twins.set(field, 0.0f);
  }
  return twins;
}

}  // namespace tsn::testing
