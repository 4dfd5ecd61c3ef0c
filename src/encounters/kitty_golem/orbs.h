#pragma once
// The golem's orbs: balls that fly in straight lines across the arena, outwards
// from the golem, inwards from a ring round it, or across from a line to one
// side. Each waits out its telegraph at its start point, then flies until it
// leaves a circle round the golem. An orb that reaches the player costs a life
// and is gone; one the player avoids flies on harmless. Only the golem's own
// orbs are announced, by an arrow on the ground.

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "drawing/drawing_records.h"
#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {

class Orbs final : public Attack {
 public:
  enum Emitter : std::int32_t { FromGolem = 0, FromRing = 1, FromLine = 2 };

  struct Settings : Attack::Settings {
    Settings();
    Fan fan;
    std::int32_t emitter = FromGolem;
    float angle_variation_degrees = 0.0f;  // each orb turned at random up to this far
    float range = 1500.0f;                 // golem: how far an orb flies from the centre
    float emitter_distance = 1200.0f;      // ring: its radius; line: its distance
    float line_bearing_degrees = 0.0f;     // line: clockwise from north (+y)
    float line_width = 2400.0f;            // line: its length
    float speed = 400.0f;                  // inches per second
    float radius = 20.0f;
    float height = 20.0f;  // over the floor; hits ignore it
  };

  static constexpr std::int32_t kMostPerWave = 500;

  const char* name() const override { return "Orbs"; }
  const char* typeKey() const override { return "orbs"; }
  void drawIcon() const override;
  // Orbs neither keep off greens nor hold other items off.
  bool checksClearance() const override { return false; }
  const Attack::Settings& settings() const override { return values; }
  Attack::Settings& settings() override { return values; }
  Json settingsToJson() const override;
  void settingsFromJson(const Json& value) override;
  void drawEditor() override;
  void startWave(Wave& wave, const Placing& placing, std::mt19937& engine) override;
  void placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                 std::vector<Area>& areas) override;
  void drawTelegraphs(const Wave& wave, const glm::vec3& centre) const override;
  // Every orb that reached the player this frame gives one reason; one not
  // avoided is taken out of the wave.
  std::optional<std::string> judge(Wave& wave, float dtMs, const game::Character* own, bool offGround,
                                   bool avoided, const glm::vec3& centre) override;
  bool isWaveOver(const Wave& wave) const override;
  void writeToLog(const Wave& wave, std::span<const Item> placedNow, float dtMs, std::uint32_t mechanicId,
                  std::uint32_t golemId, const glm::vec3& centre) const override;

  Settings values;

 private:
  // The drawing's own, refilled each frame with their room kept.
  mutable std::vector<Area> arrows_;
  mutable std::vector<graphics::ModelInstance> instances_;
};

// An orbs wave's plan, fixed when it starts: a wave in flight keeps flying as
// it began whatever the settings become.
struct OrbPlan {
  Orbs::Settings settings;
  glm::vec3 centre{0.0f};
  glm::vec3 player{0.0f};  // where the player stood as the wave started
  float startAngle = 0.0f;  // radians
};

// Milliseconds from launch until the orb leaves its circle round the centre; 0
// for an orb that starts outside it and flies away.
float orbTravelTime(const Item& item, const OrbPlan& plan);
// Where the orb is at that age (milliseconds since launch).
glm::vec3 orbPosition(const Item& item, const OrbPlan& plan, float ageMs);

Json writeOrbsSettings(const Orbs::Settings& settings);
bool readOrbsSettings(const Json& object, Orbs::Settings& settings);
void clampOrbsSettings(Orbs::Settings& settings);

}  // namespace tsn::kitty_golem
