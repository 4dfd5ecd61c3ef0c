#pragma once
// What every attack of the training golem is: a kind (beams, cones, circles,
// grid, orbs, shockwave) derived from one abstract class. The scheduler asks an
// attack to start a wave, place its items one by one, write them into the
// combat log and say when the wave is over; the judging asks it whether the wave
// hits the player this frame; the drawing asks for its telegraphs. Also here:
// the two settings blocks several kinds share (timing and fan), a wave's
// timing, the clearance that keeps harmful items off greens about to go off,
// and the fan placement. Render thread only.

#include <any>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

#include "core/function_ref.h"
#include "framework/area.h"
#include "framework/fx.h"

namespace tsn::game {
struct Character;
}

namespace tsn::kitty_golem {

class Attack;
struct Wave;

// ---------------------------------------------------------------------------
// The shared settings blocks
// ---------------------------------------------------------------------------

// Every kind's "timing" block; the field names are its JSON keys.
struct Timing {
  bool enabled = true;
  std::int32_t channel = 1;
  std::int32_t telegraph_ms = 3000;     // from an item appearing to it going off
  std::int32_t stagger_ms = 0;          // from the wave's first item appearing to its last
  std::int32_t priority = 0;            // higher goes first within a channel
  std::int32_t aftercast_ms = 500;      // before the channel picks again
  std::int32_t cooldown_ms = 0;         // before this attack may be picked again
  std::int32_t start_cooldown_ms = 0;   // the cooldown at each reset
  std::int32_t max_times = 0;           // picks per fight; 0 no limit
  std::int32_t hp_start_percent = 100;  // picked only at or below this health
  std::int32_t hp_end_percent = 0;      // and at or above this
  bool dodgeable = true;
  bool evadable = true;
  bool blockable = false;
  bool aegis_blockable = false;
};
// Each field into its range, in field order, a bound taken from the fields
// already held (the aftercast after the telegraph and stagger, the health's end
// after its start).
void clampTiming(Timing& timing);

// The "fan" block of beams, cones and orbs.
struct Fan {
  enum Direction : std::int32_t { FacingYou = 0, Random = 1, Sequence = 2 };

  std::int32_t count = 1;  // items per wave
  std::int32_t direction = FacingYou;
  // Facing you the angle between neighbours, in a sequence the turn from one
  // item to the next; below zero the other way.
  float spread_degrees = 0.0f;
  std::int32_t radial_count = 1;  // copies of each item spread evenly round the golem

  // The wave's count is the fan's, its plan a start angle drawn in [0, 2 pi).
  void startWave(Wave& wave, std::mt19937& engine) const;
};
// `most` is the kind's own: 20 for beams and cones, 500 for orbs.
void clampFan(Fan& fan, std::int32_t most);

// ---------------------------------------------------------------------------
// Waves and their items
// ---------------------------------------------------------------------------

struct Item {
  Area area;
  float appearMs = 0.0f;  // after the wave's start; it goes off telegraph_ms later
  bool harmless = false;  // an orb the player avoided
};

// One firing of an attack. The wave shares its attack, so the attack lives on
// while the wave plays out after its entry was deleted.
struct Wave {
  std::shared_ptr<Attack> attack;
  std::int32_t count = 0;  // items the wave will place, set by the attack
  std::int32_t stagger_ms = 0;
  std::int32_t telegraph_ms = 0;
  float elapsedMs = 0.0f;
  bool ended = false;  // places nothing more, is not judged, fades out
  float alpha = 1.0f;
  std::int32_t placed = 0;  // also the index of the next item
  std::vector<Item> items;
  std::any plan;  // whatever the attack keeps for this wave

  // When item i appears: 0 for fewer than two items, else spread evenly over
  // the stagger, the last at stagger_ms.
  float itemTime(std::int32_t index) const;
  // Positive while the item telegraphs; it goes off in the frame where
  // -dt < timeToGoOff <= 0.
  float timeToGoOff(const Item& item) const;
};

// What an attack is given to place a wave's items.
struct Placing {
  std::span<const Wave> waves;  // in flight, for the clearance
  glm::vec3 centre{0.0f};       // the arena's
  glm::vec3 player{0.0f};       // the arena's centre without a character

  // Whether a new item of that kind (0 harmful, 1 a green) may go there: no
  // harmful area may reach within half a green's radius of its centre when the
  // two go off within 1500 ms of each other. Waves of kinds that take no part
  // (reds, orbs) are ignored, and so are items of the new item's own kind.
  bool isClear(const Area& area, int newKind, float goesOffIn) const;
  // The smallest gap between the circle and the attack's own items still
  // telegraphing (centre distance less both radii); negative when they
  // overlap, +infinity when there are none.
  float gapToOwn(const Area& circle, const Attack* attack) const;
  // The same among these waves alone: the attack's own, found once for many asks.
  static float gapAmong(const Area& circle, std::span<const Wave* const> own);
};

// A uniform draw in [0, 1) from one output of the engine: its top 24 bits.
float uniformDraw(std::mt19937& engine);
// A uniform angle in [0, 2 pi).
float angleDraw(std::mt19937& engine);

// Item i of a fanned kind, turned into areas by the kind and appended to
// `areas`: radial_count copies round the golem, or none when 30 tries found no
// clear place.
void placeFan(const Fan& fan, const Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
              FunctionRef<Area(const glm::vec2& direction)> directionToArea, std::vector<Area>& areas);

// The look of a kind's telegraphs: the palette's hazard colour for harmful
// kinds, its safe colour (dashed when the user asked for it) for greens.
fx::TelegraphLook markingStyle(int kind);

// The colour with its alpha the value given, rounded and held in 0..255.
std::uint32_t withAlpha(std::uint32_t colour, float alpha);

// Where an item's telegraph stands at the wave's time, each part up to 1: its
// fill over the telegraph, its fade in over the first 250 ms it shows, and its
// fade out over the 500 ms after it went off.
struct TelegraphPhase {
  float progress;
  float fadeIn;
  float fadeOut;
};
TelegraphPhase telegraphPhase(const Wave& wave, const Item& item);

// ---------------------------------------------------------------------------
// The attack
// ---------------------------------------------------------------------------

class Attack {
 public:
  enum Kind : int { Harmful = 0, Green = 1 };

  // Every kind's settings record begins with its timing.
  struct Settings {
    Timing timing;
  };

  Attack() = default;
  Attack(const Attack&) = default;
  Attack& operator=(const Attack&) = default;

  virtual ~Attack();                                                      // 0
  virtual const char* name() const = 0;                                   // 1
  virtual const char* typeKey() const = 0;                                // 2
  virtual void drawIcon() const = 0;                                      // 3
  virtual int kind() const;                                               // 4
  virtual bool checksClearance() const;                                   // 5
  virtual const Settings& settings() const = 0;                           // 6
  virtual Settings& settings() = 0;                                       // 7
  virtual nlohmann::json settingsToJson() const = 0;                      // 8
  // The value merged over the settings in force; a value that is not an
  // object changes nothing. The result is clamped either way.
  virtual void settingsFromJson(const nlohmann::json& value) = 0;         // 9
  virtual void drawEditor() = 0;                                          // 10
  virtual void startWave(Wave& wave, const Placing& placing, std::mt19937& engine) = 0;  // 11
  // Appends the item's areas to `areas`, handed over empty; none when the
  // item finds no room. The buffer is the scheduler's, its room kept from
  // item to item.
  virtual void placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                         std::vector<Area>& areas) = 0;                   // 12
  // Standing extras, once per list entry; nothing by default.
  virtual void drawExtra(const glm::vec3& centre, float highlight) const;  // 13
  virtual void drawTelegraphs(const Wave& wave, const glm::vec3& centre) const;  // 14
  // The reason the wave hits the player this frame, if it does.
  virtual std::optional<std::string> judge(Wave& wave, float dtMs, const game::Character* own,
                                           bool offGround, bool avoided,
                                           const glm::vec3& centre);      // 15
  virtual bool isWaveOver(const Wave& wave) const;                        // 16
  virtual void writeToLog(const Wave& wave, std::span<const Item> placedNow, float dtMs,
                          std::uint32_t mechanicId, std::uint32_t golemId,
                          const glm::vec3& centre) const;                 // 17

  const Timing& timing() const { return settings().timing; }
};

}  // namespace tsn::kitty_golem
