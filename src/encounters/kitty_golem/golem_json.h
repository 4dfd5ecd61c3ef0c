#pragma once
// The golem's settings in JSON. Golem files are shared between users, come from
// older versions and are edited by hand, so a value is taken only where it
// reads: it is merged over the settings in force key by key, and a key whose
// new value the kind's strict reader cannot take keeps its old one. Numbers
// outside a field's range saturate and are then clamped by the kind.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "encounters/kitty_golem/attack.h"

namespace tsn::kitty_golem {

using Json = nlohmann::json;

// Merges `read` over `defaults` in place, key by key in the read value's order:
// keys the defaults do not hold are ignored, objects meet objects one level
// down, and any other value replaces the default only while `readsWhole` still
// takes the whole of the defaults with it. A read value that is not an object
// merges nothing.
void mergeSettings(Json& defaults, const Json& read, const std::function<bool(const Json& whole)>& readsWhole);

// The strict field readers: each takes the key's value only when it is of a
// type the field can hold, and answers whether it did. A number field takes any
// JSON number or a boolean (true as 1; an integer field truncates a fraction
// and saturates at its type's ends); an enumeration only a number; a boolean
// only a boolean; a text only a string.
namespace strict {
bool readInt(const Json& object, const char* key, std::int32_t& out);
bool readFloat(const Json& object, const char* key, float& out);
bool readEnum(const Json& object, const char* key, std::int32_t& out);
bool readBool(const Json& object, const char* key, bool& out);
bool readText(const Json& object, const char* key, std::string& out);
}  // namespace strict

// The shared blocks, every key written and every key required to read.
Json writeTiming(const Timing& timing);
bool readTiming(const Json& object, Timing& timing);
Json writeFan(const Fan& fan);
bool readFan(const Json& object, Fan& fan);
// A kind's settings object with its "timing" (and "fan") block under that key,
// each required.
bool readTimingOf(const Json& settings, Timing& timing);
bool readFanOf(const Json& settings, Fan& fan);

// A kind's settingsFromJson: its settings written out, the value merged over
// them with the kind's reader as the judge, read back and clamped. A value that
// is not an object leaves the settings as they were, clamped.
template <typename Settings, typename Write, typename Read, typename Clamp>
void readKindSettings(const Json& value, Settings& settings, Write write, Read read, Clamp clamp) {
  if (value.is_object()) {
    Json merged = write(settings);
    mergeSettings(merged, value, [&](const Json& whole) {
      Settings scratch = settings;
      return read(whole, scratch);
    });
    Settings result = settings;
    if (read(merged, result)) settings = result;
  }
  clamp(settings);
}

}  // namespace tsn::kitty_golem
