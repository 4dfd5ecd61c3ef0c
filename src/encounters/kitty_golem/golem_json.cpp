/*
 * Turns the fight, its header and its list of attacks, into a JSON document and back, and copes
 * with documents that are old, incomplete or hold wrong values. Reading goes through
 * readEncounter: it renames older keys, reads and clamps the header, lets makeAttack and the
 * attack's own settingsFromJson rebuild the list, and logs where the document and the values in
 * force differ. The strict readers answer false instead of guessing, and mergeSettings uses a
 * verdict of that sort to take a document's values one at a time. dropUnknownKeys runs the same
 * migrations and then cuts a document down to the keys the writers produce, so writers and readers
 * must agree on the key names.
 */
#include "encounters/kitty_golem/golem_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "framework/lives.h"

namespace tsn::kitty_golem {
namespace {

constexpr const char* kPath = "Kitty Golem";
// Upper end of invulnerable_ms in clampFightHeader; the lower end is 0.
constexpr std::int32_t kMaxInvulnerableMs = 10000;

// One line without indentation, for the log. The replace handler matters because dump throws on
// invalid UTF-8 by default, and text from a file must not turn a warning into an exception.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A number as the 32-bit float it would be read into; a double past the
// float's range is that side's infinity.
float asFloat(const Json& number) {
  // Converting a double that lies outside float's range is undefined behaviour, so both ends are
  // tested before the cast: 1e39 becomes infinity, 0.1 simply the nearest float.
  const double value = number.get<double>();
  constexpr double kTop = std::numeric_limits<float>::max();
  if (value > kTop) return std::numeric_limits<float>::infinity();
  if (value < -kTop) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Numbers count as equal when they give the same float. A file's 0.1 and the 0.10000000149 written
// back from a float therefore raise no warning, nor do 5 and 5.0. Anything else is compared as
// JSON, so true against 1 is a difference.
bool sameValue(const Json& read, const Json& inForce) {
  if (read.is_number() && inForce.is_number()) return asFloat(read) == asFloat(inForce);
  return read == inForce;
}

// The recursion follows the defaults' own objects, so its depth is theirs,
// whatever the read value holds.
void mergeLevel(Json& level, const Json& read, const Json& whole,
                const std::function<bool(const Json& whole)>& readsWhole) {
  for (auto at = read.begin(); at != read.end(); ++at) {
    const auto found = level.find(at.key());
    // A key the defaults do not have is skipped, so the result never gains keys.
    if (found == level.end()) continue;
    if (found->is_object() && at->is_object()) {
      mergeLevel(*found, *at, whole, readsWhole);
      continue;
    }
    // The new value goes in place, inside the same tree that whole refers to, so the check that
    // follows sees it together with the values accepted so far.
    Json previous = std::exchange(*found, *at);
    // One bad value costs only itself. With a reader such as readFightHeader, "lives": "many"
    // makes the whole unreadable, the default goes back, and the next key is again tried on a
    // whole that reads.
    if (!readsWhole(whole)) *found = std::move(previous);
  }
}

}  // namespace

// Null for a missing key and also for a value that is no object, so callers need not check first.
// A key that holds JSON null still gives a pointer. The pointer leads into object and lasts only
// as long as that element does.
const Json* valueAt(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Defaults are changed in place and serve both as the level being walked and as the whole being
// judged. They must satisfy readsWhole as they stand, otherwise good values would be refused for a
// fault elsewhere. The callback runs once for each value tried, so it should be cheap and free of
// side effects.
void mergeSettings(Json& defaults, const Json& read, const std::function<bool(const Json& whole)>& readsWhole) {
  if (!defaults.is_object() || !read.is_object()) return;
  mergeLevel(defaults, read, defaults, readsWhole);
}

// ---------------------------------------------------------------------------
// Strict fields
// ---------------------------------------------------------------------------

namespace strict {

// On false, out keeps what it held; the other readers here do the same.
bool readInt(const Json& object, const char* key, std::int32_t& out) {
  const Json* value = valueAt(object, key);
  if (value == nullptr) return false;
  const std::optional<std::int32_t> number = settings::saturatingInt32(*value);
  if (!number) return false;
  out = *number;
  return true;
}

bool readFloat(const Json& object, const char* key, float& out) {
  const Json* value = valueAt(object, key);
  // The type is judged here because the call below gives no verdict that is used: whatever passes
  // this line is reported as read.
  if (value == nullptr || !(value->is_number() || value->is_boolean())) return false;
  settings::readFloat(object, key, out);
  return true;
}

bool readEnum(const Json& object, const char* key, std::int32_t& out) {
  // true would read as 1, a choice nobody made.
  const Json* value = valueAt(object, key);
  if (value == nullptr || !value->is_number()) return false;
  return readInt(object, key, out);
}

// Only a JSON true or false counts; 1 or "true" is refused.
bool readBool(const Json& object, const char* key, bool& out) {
  const Json* value = valueAt(object, key);
  if (value == nullptr || !value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

bool readText(const Json& object, const char* key, std::string& out) {
  const Json* value = valueAt(object, key);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

}  // namespace strict

// ---------------------------------------------------------------------------
// The header
// ---------------------------------------------------------------------------

Json writeFightHeader(const FightHeader& header) {
  // Braces holding only pairs that start with a string become a JSON object, not an array. A new
  // header field belongs here and in readFightHeader: dropUnknownKeys takes its known keys from
  // this result and would strip one that is absent.
  return {{"author", header.author},
          {"invulnerable_ms", header.invulnerable_ms},
          {"lives", header.lives},
          // The number the float holds, so that 0.1 reads back as the same float.
          {"lives_per_minute", static_cast<double>(header.lives_per_minute)},
          {"title", header.title}};
}

bool readFightHeader(const Json& object, FightHeader& header) {
  // The chain stops at the first field that fails, and those before it are already stored. After
  // false the header may be half overwritten and should be discarded.
  return strict::readText(object, "author", header.author) &&
         strict::readInt(object, "invulnerable_ms", header.invulnerable_ms) &&
         strict::readInt(object, "lives", header.lives) &&
         strict::readFloat(object, "lives_per_minute", header.lives_per_minute) &&
         strict::readText(object, "title", header.title);
}

// The values come back as read, not yet brought into range; readEncounter passes them through
// clampFightHeader before they take effect.
FightHeader loadFightHeader(const Json& value) {
  FightHeader header;
  readKindSettings(value, header, &writeFightHeader, &readFightHeader, [](FightHeader&) {});
  return header;
}

// Lives and their regeneration are bounded by LivesSettings, so their limits are not repeated
// here. An invulnerable_ms of 12000 becomes 10000 and -5 becomes 0. Title and author are limited
// in bytes, not characters.
void clampFightHeader(FightHeader& header) {
  LivesSettings lives{header.lives, header.lives_per_minute};
  lives.clamp();
  header.lives = lives.lives;
  header.lives_per_minute = lives.perMinute;
  header.invulnerable_ms = std::clamp(header.invulnerable_ms, 0, kMaxInvulnerableMs);
  text::truncateUtf8(header.title, kMaxTextBytes);
  text::truncateUtf8(header.author, kMaxTextBytes);
}

// ---------------------------------------------------------------------------
// Older documents
// ---------------------------------------------------------------------------

void migrateEncounter(Json& document) {
  if (!document.is_object()) return;
  // A newer key wins when both are present. The value is copied whatever its type, leaving the
  // verdict to the normal read, and the old key stays in the document.
  if (const Json* hearts = valueAt(document, "hearts"); hearts != nullptr && !document.contains("lives")) {
    document["lives"] = *hearts;
  }
  if (const Json* perSecond = valueAt(document, "heart_regen_per_s");
      perSecond != nullptr && perSecond->is_number() && !document.contains("lives_per_minute")) {
    // The rate was per second and is now per minute: 0.5 becomes 30. The type check above is
    // needed because get<double> throws on a string.
    document["lives_per_minute"] = perSecond->get<double>() * 60.0;
  }
}

void migrateAttackSettings(Json& settings) {
  if (!settings.is_object()) return;
  const auto timing = settings.find("timing");
  if (timing == settings.end() || !timing->is_object()) return;
  // A timing block with blockable but no aegis_blockable gets an explicit false, so the missing
  // key is not filled from a default. With neither key present, nothing is added.
  if (timing->contains("blockable") && !timing->contains("aegis_blockable")) (*timing)["aegis_blockable"] = false;
}

// ---------------------------------------------------------------------------
// Warnings
// ---------------------------------------------------------------------------

void reportDifferences(const Json& read, const Json& inForce, const std::string& path) {
  // Walks the values in force, so extra keys in the document go unmentioned. The path grows with
  // the depth, giving lines such as "Kitty Golem.invulnerable_ms cannot be 12000, using 10000".
  if (!inForce.is_object()) return;
  for (auto at = inForce.begin(); at != inForce.end(); ++at) {
    const std::string keyPath = path + "." + at.key();
    const Json* found = valueAt(read, at.key());
    if (found == nullptr) {
      log::warn(fmt::format("{} is missing, using {}", keyPath, compact(*at)));
    } else if (at->is_object()) {
      // If the document holds something other than an object here, valueAt finds nothing in it and
      // the block's fields are reported missing one by one.
      reportDifferences(*found, *at, keyPath);
    } else if (!sameValue(*found, *at)) {
      log::warn(fmt::format("{} cannot be {}, using {}", keyPath, text::cutForLog(compact(*found)), compact(*at)));
    }
  }
}

namespace {

// Keys of value that shape does not hold go; objects in both are walked alike.
void keepShape(Json& value, const Json& shape) {
  if (!value.is_object() || !shape.is_object()) return;
  for (auto at = value.begin(); at != value.end();) {
    const auto known = shape.find(at.key());
    if (known == shape.end()) {
      // erase returns the element after the removed one, so the loop goes on without advancing;
      // using the old iterator would be invalid.
      at = value.erase(at);
      continue;
    }
    keepShape(*at, *known);
    ++at;
  }
}

}  // namespace

void dropUnknownKeys(Json& document) {
  if (!document.is_object()) return;
  // Must come before the trimming: "hearts" is not in the shape and would be erased before its
  // value could move to "lives".
  migrateEncounter(document);
  Json shape = writeFightHeader(FightHeader{});
  // A null in a shape keeps the key and leaves its content alone, since keepShape only descends
  // where both sides are objects. The list is walked separately below.
  shape["attacks"] = nullptr;
  keepShape(document, shape);
  const auto list = document.find("attacks");
  if (list == document.end() || !list->is_array()) return;
  const Json elementShape = {{"type", nullptr}, {"label", nullptr}, {"settings", nullptr}};
  std::size_t walked = 0;
  for (Json& element : *list) {
    // What reading leaves out is not walked either.
    if (walked++ == kMostAttacks) break;
    keepShape(element, elementShape);
    const auto settings = element.is_object() ? element.find("settings") : element.end();
    if (settings == element.end() || !settings->is_object()) continue;
    std::string type;
    strict::readText(element, "type", type);
    migrateAttackSettings(*settings);
    // A freshly made attack serves only to show which keys its kind writes. For an unknown kind
    // there is no shape to compare with, so its settings stay as they are.
    if (const std::shared_ptr<Attack> attack = makeAttack(type)) keepShape(*settings, attack->settingsToJson());
  }
}

// ---------------------------------------------------------------------------
// The encounter
// ---------------------------------------------------------------------------

Json KittyGolem::writeEncounter() const {
  Json document = writeFightHeader(header);
  Json list = Json::array();
  for (const AttackEntry& entry : attacks) {
    // An entry without an attack has neither settings nor a type to write, so it is left out of
    // the document.
    if (!entry.attack) continue;
    list.push_back({{"label", entry.label},
                    {"settings", entry.attack->settingsToJson()},
                    {"type", entry.attack->typeKey()}});
  }
  document["attacks"] = std::move(list);
  return document;
}

// The document is taken by value because the migration edits it. The header is replaced first and
// stays replaced even if the list then turns out unusable.
void KittyGolem::readEncounter(Json document) {
  migrateEncounter(document);
  FightHeader read = loadFightHeader(document);
  clampFightHeader(read);
  header = std::move(read);
  // Compared after migration and clamping, so renamed keys are not called missing while values
  // that were cut or bounded are reported.
  reportDifferences(document, writeFightHeader(header), kPath);

  const Json* list = valueAt(document, "attacks");
  // An empty array passes this test and gives a fight with no attacks; only a missing list or one
  // of another type brings the defaults back.
  if (list == nullptr || !list->is_array()) {
    log::warn(fmt::format("{} has no list of attacks, using the default list", kPath));
    resetAttacks();
    return;
  }
  // A shared file of 16 MiB could hold millions of elements, each built and
  // judged here on the render thread: far beyond any fight, read only so far.
  if (list->size() > kMostAttacks) {
    log::warn(fmt::format("{} holds {} attacks, more than the {} it reads: the rest are left out", kPath,
                          list->size(), kMostAttacks));
  }
  // Built aside and moved in at the end, so the attacks in force are not touched while the new
  // ones are read.
  std::vector<AttackEntry> entries;
  std::size_t number = 0;
  for (const Json& element : *list) {
    if (number == kMostAttacks) break;
    // Every element counts, also those left out, so a warning's number is its place.
    ++number;
    std::string type;
    std::string label;
    // Starts as an empty object so that an element without settings still goes through the same
    // steps, with its fields reported missing.
    Json settings = Json::object();
    if (element.is_object()) {
      strict::readText(element, "type", type);
      strict::readText(element, "label", label);
      if (const Json* found = valueAt(element, "settings")) settings = *found;
    }
    migrateAttackSettings(settings);
    std::shared_ptr<Attack> attack = makeAttack(type);
    if (!attack) {
      log::warn(fmt::format("{} attack {} is of no kind known, \"{}\", and is left out", kPath, number,
                            text::textForLog(type)));
      continue;
    }
    attack->settingsFromJson(settings);
    // The entry cuts the label; the warnings compare against what it kept.
    AttackEntry entry = makeEntry(std::move(attack), std::move(label));
    const std::string path = fmt::format("{} attack {} ({})", kPath, number, type);
    // Only the label is compared here; the settings have their own call, against the migrated
    // copy, so an added aegis_blockable is not reported.
    reportDifferences(element, Json{{"label", entry.label}}, path);
    reportDifferences(settings, entry.attack->settingsToJson(), path);
    entries.push_back(std::move(entry));
  }
  attacks = std::move(entries);
}

// ---------------------------------------------------------------------------
// The shared blocks
// ---------------------------------------------------------------------------

Json writeTiming(const Timing& t) {
  return {{"enabled", t.enabled},
          {"channel", t.channel},
          {"telegraph_ms", t.telegraph_ms},
          {"stagger_ms", t.stagger_ms},
          {"priority", t.priority},
          {"aftercast_ms", t.aftercast_ms},
          {"cooldown_ms", t.cooldown_ms},
          {"start_cooldown_ms", t.start_cooldown_ms},
          {"max_times", t.max_times},
          {"hp_start_percent", t.hp_start_percent},
          {"hp_end_percent", t.hp_end_percent},
          {"dodgeable", t.dodgeable},
          {"evadable", t.evadable},
          {"blockable", t.blockable},
          {"aegis_blockable", t.aegis_blockable}};
}

// Every field must be present and of the right type; as in the header, a false may leave t partly
// filled.
bool readTiming(const Json& object, Timing& t) {
  return strict::readBool(object, "enabled", t.enabled) && strict::readInt(object, "channel", t.channel) &&
         strict::readInt(object, "telegraph_ms", t.telegraph_ms) &&
         strict::readInt(object, "stagger_ms", t.stagger_ms) && strict::readInt(object, "priority", t.priority) &&
         strict::readInt(object, "aftercast_ms", t.aftercast_ms) &&
         strict::readInt(object, "cooldown_ms", t.cooldown_ms) &&
         strict::readInt(object, "start_cooldown_ms", t.start_cooldown_ms) &&
         strict::readInt(object, "max_times", t.max_times) &&
         strict::readInt(object, "hp_start_percent", t.hp_start_percent) &&
         strict::readInt(object, "hp_end_percent", t.hp_end_percent) &&
         strict::readBool(object, "dodgeable", t.dodgeable) && strict::readBool(object, "evadable", t.evadable) &&
         strict::readBool(object, "blockable", t.blockable) &&
         strict::readBool(object, "aegis_blockable", t.aegis_blockable);
}

// A missing "timing" block is a failure, not a request for defaults.
bool readTimingOf(const Json& settings, Timing& timing) {
  const Json* block = valueAt(settings, "timing");
  return block != nullptr && readTiming(*block, timing);
}

Json writeFan(const Fan& fan) {
  return {{"count", fan.count},
          {"direction", fan.direction},
          {"spread_degrees", fan.spread_degrees},
          {"radial_count", fan.radial_count}};
}

bool readFan(const Json& object, Fan& fan) {
  // direction is a choice among kinds, not an amount, hence readEnum, which refuses a boolean.
  return strict::readInt(object, "count", fan.count) && strict::readEnum(object, "direction", fan.direction) &&
         strict::readFloat(object, "spread_degrees", fan.spread_degrees) &&
         strict::readInt(object, "radial_count", fan.radial_count);
}

// Same contract as readTimingOf: false without a "fan" block, and on false the fan may be partly
// overwritten.
bool readFanOf(const Json& settings, Fan& fan) {
  const Json* block = valueAt(settings, "fan");
  return block != nullptr && readFan(*block, fan);
}

}  // namespace tsn::kitty_golem
