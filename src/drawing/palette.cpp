/*
 * Keeps one shared table of mechanic colours and one set of accessibility values, and works out
 * from them the colours, widths and strengths that drawing code asks for. Settings come in through
 * readSettings and go out through writeSettings, while callers can also edit both in place through
 * the references handed out. Derived values are computed afresh on each call, so an edit shows at
 * the next one. Code that writes a percentage directly has to call clampValues afterwards.
 */
#include "drawing/palette.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "drawing/shockwave_style.h"

namespace tsn::palette {
namespace {

using Json = nlohmann::json;

// Rows must stand in the order of Name, because colour and groupColour index the table by it. A
// row too few would still compile and leave a last entry with a null key.
Entry table[kEntryCount] = {
    {"danger", "Danger", defaults::kDanger, defaults::kDanger},
    {"safe", "Required areas (greens)", defaults::kSafe, defaults::kSafe},
    {"hazard", "Training hazards", defaults::kHazard, defaults::kHazard},
    {"warning_ring", "Shockwave warnings", defaults::kWarningRing, defaults::kWarningRing},
    {"shockwave_sheet", "Shockwave walls and waves", defaults::kShockwaveSheet,
     defaults::kShockwaveSheet},
    {"fixate", "Fixated player", defaults::kFixate, defaults::kFixate},
    {"fixate_edge", "Fixated player outline", defaults::kFixateEdge, defaults::kFixateEdge},
    {"headcount", "Required player count", defaults::kHeadcount, defaults::kHeadcount},
    {"group_1", "Group 1", defaults::kGroup1, defaults::kGroup1},
    {"group_2", "Group 2", defaults::kGroup2, defaults::kGroup2},
    {"group_3", "Group 3", defaults::kGroup3, defaults::kGroup3},
    {"group_4", "Group 4", defaults::kGroup4, defaults::kGroup4},
    {"group_5", "Group 5", defaults::kGroup5, defaults::kGroup5},
    {"spikes_edge", "Spikes outline", defaults::kSpikesEdge, defaults::kSpikesEdge},
    {"spikes_marked", "Spikes warning", defaults::kSpikesMarked, defaults::kSpikesMarked},
    {"spikes_up", "Active spikes", defaults::kSpikesUp, defaults::kSpikesUp},
    {"enemy_move", "Enemy move", defaults::kEnemyMove, defaults::kEnemyMove},
    {"enemy_move_planned", "Planned enemy move", defaults::kEnemyMovePlanned,
     defaults::kEnemyMovePlanned},
    {"legal_square", "Legal square", defaults::kLegalSquare, defaults::kLegalSquare},
    {"legal_wall", "Legal square wall", defaults::kLegalWall, defaults::kLegalWall},
    {"legal_move", "Legal move", defaults::kLegalMove, defaults::kLegalMove},
};

Accessibility values;

constexpr std::uint32_t kAlphaMask = 0xFF000000u;
constexpr int kGroups = 5;

std::uint32_t alphaOf(std::uint32_t colour) { return colour >> 24; }
std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) {
  // The cap comes before the shift: an alpha of 260 would otherwise lose its top bit and come out
  // as 4, almost clear.
  return (colour & ~kAlphaMask) | (std::min<std::uint32_t>(alpha, 255) << 24);
}
// Alpha products in integers, as every copy of the addon makes them.
std::uint32_t scaledAlpha(std::uint32_t colour, std::int32_t percent) {
  // Rounds down and may exceed 255, so callers cap it: 150 at 33 percent gives 49, and 40 at 650
  // percent gives 260. A negative percentage counts as 0, since the cast would make it huge.
  return alphaOf(colour) * static_cast<std::uint32_t>(std::max(percent, 0)) / 100;
}
// The non-negative remainder: a negative index must not read before the table.
int groupIndex(int i) { return ((i % kGroups) + kGroups) % kGroups; }

// NaN has to be caught first, since std::clamp hands it back unchanged and colourAlong would then
// turn it into an index.
float unitOrZero(float t) { return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f); }

}  // namespace

std::span<Entry> entries() { return table; }

std::uint32_t& colour(Name name) { return table[name].colour; }

Accessibility& accessibility() { return values; }

void clampValues() {
  values.fillPercent = std::clamp(values.fillPercent, 0, 650);
  values.impactPercent = std::clamp(values.impactPercent, 0, 100);
  values.warningPercent = std::clamp(values.warningPercent, 0, 100);
  values.outlinePercent = std::clamp(values.outlinePercent, 25, 300);
}

void resetToDefaults() {
  values = Accessibility{};
  for (Entry& entry : table) entry.colour = entry.fallback;
}

void readSettings(const Json& object) {
  settings::readBool(object, "colourblind_patterns", values.colourblindPatterns);
  if (const Json display = settings::member(object, "mechanic_display"); !display.empty()) {
    settings::readBool(display, "reduced_flashing", values.reducedFlashing);
    settings::readBool(display, "safe_dashes", values.safeDashes);
    settings::readInt(display, "fill_percent", values.fillPercent);
    settings::readInt(display, "impact_percent", values.impactPercent);
    settings::readInt(display, "warning_percent", values.warningPercent);
    settings::readInt(display, "outline_percent", values.outlinePercent);
    clampValues();
  }
  const Json stored = settings::member(object, "palette");
  for (Entry& entry : table) {
    // The stored alpha is dropped just below: spikes_up saved as 0xFF00FF00 comes back as
    // 0x9600FF00.
    settings::readUnsigned(stored, entry.key, entry.colour);
    // Only the colour is the user's: every entry keeps its own opacity.
    entry.colour = withAlpha(entry.colour, alphaOf(entry.fallback));
  }
}

void writeSettings(Json& object) {
  object["colourblind_patterns"] = values.colourblindPatterns;
  object["mechanic_display"] = {
      {"reduced_flashing", values.reducedFlashing}, {"safe_dashes", values.safeDashes},
      {"fill_percent", values.fillPercent},         {"impact_percent", values.impactPercent},
      {"warning_percent", values.warningPercent},   {"outline_percent", values.outlinePercent},
  };
  Json changed = Json::object();
  for (const Entry& entry : table) {
    if (entry.colour != entry.fallback) changed[entry.key] = entry.colour;
  }
  // Replaces the whole member, so a colour set back to its default disappears from the settings.
  object["palette"] = std::move(changed);
}

// Needs the Group entries of Name to stay adjacent: 7 takes index 2, Group3, and -1 takes index 4,
// Group5.
std::uint32_t groupColour(int i) { return table[Group1 + groupIndex(i)].colour; }

// Index 0 is also the solid pattern, so the first group stays solid even with patterns on.
int groupPattern(int i) { return values.colourblindPatterns ? groupIndex(i) : 0; }

std::uint32_t fillColour(std::uint32_t colour) {
  return withAlpha(colour, scaledAlpha(colour, values.fillPercent));
}

// Pass the fill unscaled: its percentage is applied here, so a result of fillColour would be
// scaled twice. With reduced flashing and both percentages at 100, an alpha of 255 over a fill of
// 40 comes down to 40.
std::uint32_t impactColour(std::uint32_t colour, std::uint32_t fill) {
  std::uint32_t alpha = std::min<std::uint32_t>(255, scaledAlpha(colour, values.impactPercent));
  if (values.reducedFlashing) {
    alpha = std::min(alpha, std::min<std::uint32_t>(255, scaledAlpha(fill, values.fillPercent)));
  }
  return withAlpha(colour, alpha);
}

float outlineWidth(float width) { return static_cast<float>(values.outlinePercent) * width / 100.0f; }

float warningIntensity() {
  const float intensity = static_cast<float>(values.warningPercent) / 100.0f;
  return values.reducedFlashing ? intensity * 0.5f : intensity;
}

bool reducedFlashing() { return values.reducedFlashing; }
bool safeDashes() { return values.safeDashes; }

fx::ShockwaveStyle restyleShockwave(const fx::ShockwaveStyle& style) {
  fx::ShockwaveStyle restyled = style;
  // Compares with the palette's default, not with the style: while an entry is at its default, the
  // style's own colour stays, even if it is a different one.
  auto changed = [](Name name) { return table[name].colour != table[name].fallback; };
  if (changed(WarningRing)) restyled.warning = table[WarningRing].colour;
  if (changed(Hazard)) restyled.hazard = table[Hazard].colour;
  if (changed(ShockwaveSheet)) restyled.sheet = table[ShockwaveSheet].colour;
  return restyled;
}

std::uint32_t mixColours(std::uint32_t a, std::uint32_t b, float t) {
  const float f = unitOrZero(t);
  // Mixing by nothing, as for every piece not highlighted, gives a itself.
  if (f == 0.0f) return a;
  std::uint32_t mixed = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Float keeps the difference signed, where unsigned bytes would wrap if b is the lower: 200
    // towards 100 at 0.25 gives 175.
    const float from = static_cast<float>((a >> shift) & 0xFF);
    const float to = static_cast<float>((b >> shift) & 0xFF);
    // Held in the byte's range in float before it becomes an integer.
    const float channel = std::clamp(std::round(from + (to - from) * f), 0.0f, 255.0f);
    mixed |= static_cast<std::uint32_t>(channel) << shift;
  }
  return mixed;
}

std::uint32_t colourAlong(std::span<const std::uint32_t> colours, float t) {
  if (colours.empty()) return 0;
  if (colours.size() == 1) return colours[0];
  const float p = static_cast<float>(colours.size() - 1) * unitOrZero(t);
  // Three colours at t = 0.75 give p = 1.5, halfway between colours[1] and colours[2]. At t = 1
  // the index is held one below the last, so the fraction becomes 1 and gives the last colour. The
  // subtraction needs at least two colours, hence the early returns.
  const std::size_t i = std::min(colours.size() - 2, static_cast<std::size_t>(p));
  return mixColours(colours[i], colours[i + 1], p - static_cast<float>(i));
}

}  // namespace tsn::palette
