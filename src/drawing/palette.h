#pragma once
// The mechanic colours every encounter draws with, and the accessibility values
// they obey, set once by the user for all fights. Colours are u32 with red in the
// low byte and alpha in the top byte. Render thread only.

#include <cstdint>
#include <span>

#include <nlohmann/json_fwd.hpp>

namespace tsn::fx {
struct ShockwaveStyle;
}

namespace tsn::palette {

struct Entry {
  const char* key;    // in settings.json
  const char* label;  // in the options
  std::uint32_t colour;        // in use: mechanics read it directly
  const std::uint32_t fallback;  // the default
};

// The entries in the options' order.
enum Name : int {
  Danger,
  Safe,
  Hazard,
  WarningRing,
  ShockwaveSheet,
  Fixate,
  FixateEdge,
  Headcount,
  Group1,
  Group2,
  Group3,
  Group4,
  Group5,
  SpikesEdge,
  SpikesMarked,
  SpikesUp,
  EnemyMove,
  EnemyMovePlanned,
  LegalSquare,
  LegalWall,
  LegalMove,
  kEntryCount
};
std::span<Entry> entries();

// The colour in use of an entry: a cell that mechanics read directly.
std::uint32_t& colour(Name name);

// The defaults, as constants: themes read them before any settings are read.
namespace defaults {
inline constexpr std::uint32_t kDanger = 0xFF2323EB;
inline constexpr std::uint32_t kSafe = 0xFF50FF50;
inline constexpr std::uint32_t kHazard = 0xFF1400EB;
inline constexpr std::uint32_t kWarningRing = 0xFF78D6FF;
inline constexpr std::uint32_t kShockwaveSheet = 0xFFFFE6D7;
inline constexpr std::uint32_t kFixate = 0xFFEB46AA;
inline constexpr std::uint32_t kFixateEdge = 0xFF5A0A3C;
inline constexpr std::uint32_t kHeadcount = 0xFF46E1FF;
inline constexpr std::uint32_t kGroup1 = 0xFFFFDC3C;
inline constexpr std::uint32_t kGroup2 = 0xFFEB2D78;
inline constexpr std::uint32_t kGroup3 = 0xFFF5F5F5;
inline constexpr std::uint32_t kGroup4 = 0xFFE678FF;
inline constexpr std::uint32_t kGroup5 = 0xFF969696;
inline constexpr std::uint32_t kSpikesEdge = 0xDC2323EB;
inline constexpr std::uint32_t kSpikesMarked = 0x282323EB;
inline constexpr std::uint32_t kSpikesUp = 0x962323EB;
inline constexpr std::uint32_t kEnemyMove = 0xAA2323EB;
inline constexpr std::uint32_t kEnemyMovePlanned = 0x282323EB;
inline constexpr std::uint32_t kLegalSquare = 0xC8FF8C28;
inline constexpr std::uint32_t kLegalWall = 0xA0FF8C28;
inline constexpr std::uint32_t kLegalMove = 0xB4FF8C28;
}  // namespace defaults

// The accessibility values, read by the options section and the settings.
struct Accessibility {
  bool colourblindPatterns = false;
  bool reducedFlashing = false;
  bool safeDashes = false;
  std::int32_t fillPercent = 100;     // 0..650
  std::int32_t impactPercent = 100;   // 0..100
  std::int32_t warningPercent = 100;  // 0..100
  std::int32_t outlinePercent = 100;  // 25..300
};
Accessibility& accessibility();
// Every switch off, every percentage 100, every colour its default.
void resetToDefaults();
// Held in their ranges.
void clampValues();

// The "palette" member of settings.json.
void readSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);

// The colour of group (i mod 5) + 1, for any i.
std::uint32_t groupColour(int i);
// A dash pattern per group while colourblind patterns are on, else solid (0).
int groupPattern(int i);
// The colour's alpha in the user's fill strength.
std::uint32_t fillColour(std::uint32_t colour);
// The colour's alpha in the user's impact strength; with reduced flashing never
// above the fill colour in the fill strength.
std::uint32_t impactColour(std::uint32_t colour, std::uint32_t fill);
float outlineWidth(float width);
// Shockwave warnings' strength, 0..1, halved with reduced flashing.
float warningIntensity();
bool reducedFlashing();
bool safeDashes();

// A copy of the style whose warning, hazard and sheet colours are the user's
// "warning_ring", "hazard" and "shockwave_sheet" where the user changed them.
fx::ShockwaveStyle restyleShockwave(const fx::ShockwaveStyle& style);

// Per channel, alpha included: a + (b - a) t, rounded; t held in 0..1, NaN as 0.
std::uint32_t mixColours(std::uint32_t a, std::uint32_t b, float t);
// The colour at t (0..1) along the list; 0 for an empty list.
std::uint32_t colourAlong(std::span<const std::uint32_t> colours, float t);

}  // namespace tsn::palette
