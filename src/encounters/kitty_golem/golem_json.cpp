#include "encounters/kitty_golem/golem_json.h"

#include <optional>
#include <utility>

#include "core/settings.h"

namespace tsn::kitty_golem {
namespace {

const Json* valueAt(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The recursion follows the defaults' own objects, so its depth is theirs,
// whatever the read value holds.
void mergeLevel(Json& level, const Json& read, const Json& whole,
                const std::function<bool(const Json& whole)>& readsWhole) {
  for (auto at = read.begin(); at != read.end(); ++at) {
    const auto found = level.find(at.key());
    if (found == level.end()) continue;
    if (found->is_object() && at->is_object()) {
      mergeLevel(*found, *at, whole, readsWhole);
      continue;
    }
    Json previous = std::exchange(*found, *at);
    if (!readsWhole(whole)) *found = std::move(previous);
  }
}

}  // namespace

void mergeSettings(Json& defaults, const Json& read, const std::function<bool(const Json& whole)>& readsWhole) {
  if (!defaults.is_object() || !read.is_object()) return;
  mergeLevel(defaults, read, defaults, readsWhole);
}

// ---------------------------------------------------------------------------
// Strict fields
// ---------------------------------------------------------------------------

namespace strict {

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
  return strict::readInt(object, "count", fan.count) && strict::readEnum(object, "direction", fan.direction) &&
         strict::readFloat(object, "spread_degrees", fan.spread_degrees) &&
         strict::readInt(object, "radial_count", fan.radial_count);
}

bool readFanOf(const Json& settings, Fan& fan) {
  const Json* block = valueAt(settings, "fan");
  return block != nullptr && readFan(*block, fan);
}

}  // namespace tsn::kitty_golem
