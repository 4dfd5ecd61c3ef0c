#pragma once
// The Escort, in the Stronghold of the Faithful, played harder. While Glenna
// walks her road a wall of fog follows the squad from its start; the fog drains
// every player's sanity, lamps along the road restore it, and a player lights
// one by standing at it. Sanity at zero costs the life; McLeod's death wins.
//
// The squad's copies agree only through three kinds of relay: the fight's
// start, the win and each lamp's lighting. No effect callbacks, no steps:
// everything runs on the render thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

#include "drawing/drawing_records.h"
#include "encounters/escort/escort_settings.h"
#include "encounters/escort/floating_texts.h"
#include "encounters/escort/lamps.h"
#include "encounters/escort/torches.h"
#include "encounters/escort/wall_of_fog.h"
#include "framework/encounter.h"

namespace tsn::escort {

// The species-15014 character that is Glenna, or null this frame.
const game::Character* findGlenna();

class Escort final : public Encounter {
 public:
  Escort();
  ~Escort() override;

  const char* name() override;
  std::uint32_t bossSpecies() override;
  const StagingArea* stagingArea() override;
  int availability() override;
  // Its lamps come from its pack, which must be ready before it runs.
  const pack_format::PackFile* dataPack() override;
  // The escort goes on while its clock runs, even with nobody in combat.
  bool keepsCombat() override;
  bool hasLeaderboard() override;
  std::optional<FightProgress> progress() override;
  void load() override;
  void reset() override;
  float lingerTime() override;
  void updateLeaving(float dtMs) override;
  void update(float dtMs) override;
  void draw(int moment) override;
  void drawOverlay(int moment) override;
  void debugText() override;
  const char* settingsKey() override;
  void readVisualSettings(const nlohmann::json& object) override;
  void writeVisualSettings(nlohmann::json& object) override;
  void drawVisualSettings() override;
  void applyGameplaySettings(const nlohmann::json& values) override;
  nlohmann::json editedGameplaySettings() override;
  nlohmann::json activeGameplaySettings() override;
  bool editGameplaySettings(bool editable) override;
  void onWon() override;
  const char* fallText() override;

  // Glenna set off, "escort start" was heard, or the debug button: the clock
  // starts from a reset.
  void startFight();
  // The clock every lamp time is on: the fight's ms while its clock runs (the
  // paused time while paused), else the encounter's own ticked ms.
  float escortClock() const;
  // The fight's ms: the paused time while paused, 0 before a start.
  float fightTime() const;
  // Whether the fight clock was started (a won fight's too).
  bool fightStarted() const { return clock.start.has_value(); }
  float lampBrightness(int index, float x, bool forDrawing) const;
  void lightLamp(int index, float from, float until);
  // Our own lighting of a lamp at now: taken, and relayed to the squad.
  void lightAndRelay(int index, float now, float lengthMs);
  // To the squad when the lobby takes it; it takes effect here either way.
  void sendRelay(const std::string& name, const nlohmann::json& data, const std::string& message);
  float wallProgress() const;
  float wallFade() const;
  // 0..1: everything fades in over 5 s after load and out over the linger.
  float visibilityFade() const;
  // The fog's values as drawn this frame, the lights among them.
  graphics::FogSettings fogForDrawing(std::vector<graphics::FogLight>& lights) const;

  // Seam: the steady clock a start reads.
  using Now = std::chrono::steady_clock::time_point (*)();
  Now now = &std::chrono::steady_clock::now;

  float pausedTime = 0;
  bool paused = false;
  bool glennaWasWaiting = false;
  bool startedByHand = false;
  GameplaySettings applied;
  GameplaySettings edited;
  GameplaySettings inForce;
  std::vector<Lamp> lamps;
  std::array<Torch, 2> torches{};
  std::vector<FloatingText> texts;
  std::vector<glm::vec3> hazards;
  std::mt19937 engine;
  float sanity = 1;
  float sanityRate = 0;
  bool sanityLost = false;
  float heartbeatPhase = 0;
  VisualSettings visual;
  FogFloorGrid fogFloor;
  graphics::FogSettings fogTemplate{};
  bool fogShown = true;

 private:
  void relayLighting(const OurLighting& lighting, float now);
  void followGlenna();
  void takeRelays();
  void tickLamps(float dtMs, float now);
  void tickHazards();
  void tickSanity(float dtMs, float now);
  void drawGround();
  void drawModelsAndFires();
  void drawFogAndWall();
  void drawRings();
  void drawSanityBar();

  std::vector<OurLighting> ourLightings_;  // room kept across frames
  std::vector<graphics::ModelInstance> instances_;
  std::vector<graphics::Flame> flames_;
  std::vector<graphics::SmokePlume> plumes_;
  std::vector<graphics::FogLight> lights_;
};

// The sanity bar's trend: an arrow for each of its thresholds the rate reaches,
// "<" as it falls, ">" as it rises, blank between.
std::string trendArrows(float rate);

// The floating texts as they stand this moment, rising and fading.
void drawTexts(const std::vector<FloatingText>& texts);

}  // namespace tsn::escort
