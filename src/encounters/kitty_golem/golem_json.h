#pragma once
// The golem encounter as one JSON document: its lives rules, title, author and
// attack list. The same document sits in settings.json, in the golems folder and
// in any file a user exports or imports. Golem files are shared between users,
// come from older versions and are edited by hand, so a value is taken only
// where it reads: it is merged over the settings in force key by key, and a key
// whose new value the kind's strict reader cannot take keeps its old one.
// Numbers outside a field's range saturate and are then clamped. Every
// difference between what was read and what is now in force goes to the log as
// a warning. Objects come out with their keys sorted, as the JSON library's
// plain objects hold them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/kitty_golem.h"

namespace tsn::kitty_golem {

using Json = nlohmann::json;

// The object's member under the key; null when it has none or is no object.
const Json* valueAt(const Json& object, std::string_view key);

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

// ---------------------------------------------------------------------------
// The document's header: every top-level key but "attacks"
// ---------------------------------------------------------------------------

Json writeFightHeader(const FightHeader& header);
// Strict: every key required, each of its own type.
bool readFightHeader(const Json& object, FightHeader& header);
// The value merged over the default header and read; not clamped yet.
FightHeader loadFightHeader(const Json& value);
// Lives into 1..10, lives_per_minute into 0..60 (NaN as 0), invulnerable_ms
// into 0..10000, title and author cut to 255 bytes on a character boundary.
void clampFightHeader(FightHeader& header);

// ---------------------------------------------------------------------------
// Older documents
// ---------------------------------------------------------------------------

// "hearts" read as "lives", and "heart_regen_per_s" (lives a second) as
// "lives_per_minute", where the newer key is absent. The old keys stay, unread.
void migrateEncounter(Json& document);
// A "timing" that knew only "blockable" predates Aegis: it blocked nothing then.
void migrateAttackSettings(Json& settings);

// The document migrated, less every key that no default of the encounter or of
// its attacks' kinds holds: what reading it would walk past unread. For the
// worker that opens a file, so that the render thread walks only what it reads.
void dropUnknownKeys(Json& document);

// ---------------------------------------------------------------------------
// Warnings
// ---------------------------------------------------------------------------

// Longest a value taken from a file may stand in a log line; such a value is
// escaped as JSON escapes it, then cut with "..." on the boundary of a character
// or an escape (`text::textForLog`).
using text::kMaxQuotedBytes;

// Each key of what is in force (an object), in its order, against what was
// read: "{path}.{key} is missing, using {in force}" or "{path}.{key} cannot be
// {read}, using {in force}", objects compared one level down. Numbers that are
// the same 32-bit float are equal. Keys only the read value holds are not
// reported. The values in force are ours and bounded, and are written whole.
void reportDifferences(const Json& read, const Json& inForce, const std::string& path);

}  // namespace tsn::kitty_golem
