#include "encounters/escort/escort.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "core/log.h"
#include "drawing/palette.h"
#include "encounters/escort/easing.h"
#include "encounters/escort/glenna.h"
#include "encounters/escort/sanity.h"
#include "framework/lobby_calls.h"
#include "game/agents.h"
#include "pack_table.h"
#include "ui/widgets.h"

namespace tsn::escort {
namespace {

const StagingArea kStagingArea{
    .mapId = 1156,
    .centreX = 9710.0f,
    .centreY = 21925.0f,
    .radius = 13000.0f,
    .markerRange = 1000.0f,
    .markerX = 9603.0f,
    .markerY = 21968.0f,
    .markerZ = -2958.0f,
    .hint = "",
    .description = "Be swift and take comfort in the light.",
};

constexpr const char* kStartRelay = "escort start";
constexpr const char* kWonRelay = "escort won";
constexpr float kVisibilityFadeMs = 5000.0f;

graphics::FogSettings makeFogTemplate(const FogFloorGrid& grid) {
  graphics::FogSettings fog{};
  fog.colour = 0xffa69e96u;
  fog.density = 0.002f;
  fog.floor = grid.heights.data();
  fog.floorCount = grid.heights.size();
  fog.floorFirstCorner = {grid.minX, grid.minY};
  fog.floorSecondCorner = {grid.maxX, grid.maxY};
  fog.opacity = 0.9f;
  fog.drift = {60.0f, 25.0f, 0.0f};
  fog.point = {0.0f, 0.0f};
  fog.pointHeight = 0.0f;
  fog.windDirection = {1.0f, 0.0f};
  fog.value = 0.0f;
  fog.distance = 600.0f;
  fog.lights = nullptr;
  fog.lightCount = 0;
  fog.mode = 0;
  return fog;
}

bool ownAlive(const game::Character* own) { return own != nullptr && !agents::isDead(own); }

}  // namespace

const game::Character* findGlenna() {
  const game::Character* found = nullptr;
  agents::visitNpcCharacters([&](const game::Character* character) {
    if (agents::speciesOf(character) == kGlennaSpecies && couldBeGlenna(agents::agentPosition(character))) {
      found = character;
    }
    return found == nullptr;
  });
  return found;
}

// ---------------------------------------------------------------------------
// The encounter's values
// ---------------------------------------------------------------------------
Escort::Escort()
    : Encounter(LivesSettings{1, 0.0f}),
      lamps(makeLamps()),
      engine(std::random_device{}()),
      fogFloor(buildFogFloorGrid()) {
  fogTemplate = makeFogTemplate(fogFloor);
  instances_.reserve(kLampCount);
  flames_.reserve(4 * kLampCount);
  plumes_.reserve(kLampCount);
  lights_.reserve(kLampCount);
  ourLightings_.reserve(kLampCount);
}
Escort::~Escort() = default;

const char* Escort::name() { return "Escort"; }
std::uint32_t Escort::bossSpecies() { return kMcLeodSpecies; }
const StagingArea* Escort::stagingArea() { return &kStagingArea; }
int Escort::availability() { return 2; }
const pack_format::PackFile* Escort::dataPack() { return &pack_table::kEscort; }
bool Escort::keepsCombat() { return fightStarted() && !clock.won; }
bool Escort::hasLeaderboard() { return true; }
float Escort::lingerTime() { return 5000.0f; }
const char* Escort::settingsKey() { return "escort"; }
const char* Escort::fallText() { return "The heavy fog is lifting"; }

std::optional<FightProgress> Escort::progress() {
  std::optional<McLeodReading> mcLeod;
  if (const game::Character* boss = agents::npcBySpecies(kMcLeodSpecies); boss != nullptr) {
    mcLeod = McLeodReading{agents::isDead(boss), healthFraction(boss)};
  }
  std::optional<glm::vec3> glenna;
  if (const game::Character* found = findGlenna(); found != nullptr) glenna = agents::agentPosition(found);
  return escortProgress(mcLeod, glenna);
}

// ---------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------
float Escort::fightTime() const {
  if (paused) return pausedTime;
  return fightStarted() ? clock.elapsedMs() : 0.0f;
}

float Escort::escortClock() const { return fightStarted() ? fightTime() : msTicked; }

float Escort::wallProgress() const { return escort::wallProgress(fightTime(), inForce.wall_travel_s); }

float Escort::wallFade() const {
  const float e = fightTime();
  const float sinceWin = clock.won ? e - clock.durationMs : 0.0f;
  return escort::wallFade(fightStarted(), inForce.wall_enabled, e, sinceWin);
}

float Escort::visibilityFade() const {
  const float since = leaving ? msLeaving : 0.0f;
  return smoothstep(clamp01(msTicked / kVisibilityFadeMs)) * (1.0f - smoothstep(clamp01(since / kVisibilityFadeMs)));
}

// ---------------------------------------------------------------------------
// Load, reset, start, win
// ---------------------------------------------------------------------------
void Escort::load() {
  glennaWasWaiting = false;
  for (Lamp& lamp : lamps) {
    lamp.lit = false;
    lamp.afterglow = 0.0f;
    lamp.afterglowAge = 0.0f;
  }
  torches = {};
  clearTexts(texts);
  reset();
  log::note("A cold fog rises");
  log::debug("loaded Escort.");
}

void Escort::reset() {
  const float now = escortClock();
  for (std::size_t i = 0; i < lamps.size(); ++i) putOut(lamps[i], static_cast<int>(i), now);
  resetLives();
  inForce = applied;
  clock = FightClock{};
  startedByHand = false;
  paused = false;
  pausedTime = 0.0f;
  sanity = 1.0f;
  sanityRate = 0.0f;
  sanityLost = false;
}

void Escort::startFight() {
  reset();
  clock.start = now();
  clock.won = false;
  logDifficulty();
  log::note("A dense fog is rolling in");
}

void Escort::onWon() {
  inForce.sanity_enabled = false;
  sanity = 1.0f;
  sanityRate = 0.0f;
  sanityLost = false;
  sendRelay(kWonRelay, nlohmann::json::object(), "McLeod is dead");
}

void Escort::sendRelay(const std::string& name, const nlohmann::json& data, const std::string& message) {
  if (lobbyCalls().sendRelay(name, data)) {
    log::debugFormat("Escort: {}", message);
  } else {
    log::debugFormat("Escort: {}, for ourselves alone: not connected to the server", message);
  }
}

// ---------------------------------------------------------------------------
// Lamps
// ---------------------------------------------------------------------------
float Escort::lampBrightness(int index, float x, bool forDrawing) const {
  if (index < 0 || index >= static_cast<int>(lamps.size())) return 0.0f;
  const bool steadied = forDrawing && palette::reducedFlashing();
  return escort::lampBrightness(lamps[static_cast<std::size_t>(index)], index, x, steadied);
}

void Escort::lightLamp(int index, float from, float until) {
  if (index < 0 || index >= static_cast<int>(lamps.size())) return;
  escort::lightLamp(lamps[static_cast<std::size_t>(index)], index, from, until);
}

void Escort::lightAndRelay(int index, float now, float lengthMs) {
  lightLamp(index, now, now + lengthMs);
  relayLighting(OurLighting{index, lengthMs}, now);
}

void Escort::relayLighting(const OurLighting& lighting, float now) {
  sendRelay(lampRelayName(lighting.index),
            lampRelayData(lighting.index, fightStarted() ? now : -1.0f, lighting.lengthMs), lightingMessage(lighting));
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------
void Escort::update(float dtMs) {
  followGlenna();
  if (!fightStarted()) inForce = applied;
  for (Lamp& lamp : lamps) lamp.afterglowAge += dtMs;
  takeRelays();
  const float now = escortClock();
  tickLamps(dtMs, now);
  tickHazards();
  tickSanity(dtMs, now);
  const game::Character* own = agents::ownCharacter();
  const bool stopped = sanityLost || (own != nullptr && agents::isDead(own));
  heartbeatPhase = heartbeat(heartbeatPhase, sanity, stopped, dtMs);
}

void Escort::followGlenna() {
  const game::Character* glenna = findGlenna();
  if (glenna == nullptr) {
    glennaWasWaiting = false;
    return;
  }
  const std::uint64_t flags = agents::flags(glenna).value_or(0);
  const char* reason = resetReason(agents::isDead(glenna), flags);
  if (glennaWasWaiting && reason == nullptr && !fightStarted()) {
    startFight();
    sendRelay(kStartRelay, nlohmann::json::object(), "Glenna set off, and the wall with her");
  }
  if (reason != nullptr && !startedByHand && fightStarted() && !clock.won) {
    log::debugFormat("Escort: {}, so the escort was reset", reason);
    reset();
  }
  if (reason == nullptr) startedByHand = false;
  glennaWasWaiting = isWaiting(flags);
}

void Escort::takeRelays() {
  for (const server::Relayed& relay : lobbyCalls().takeRelays()) {
    if (relay.name == kStartRelay) {
      if (fightStarted()) continue;
      log::debug("Escort: heard the fight start");
      startFight();
    } else if (relay.name == kWonRelay) {
      if (!fightStarted() || clock.won) continue;
      log::debug("Escort: heard the fight won");
      win();
    } else if (isLampRelay(relay.name)) {
      const LampRelayRead read = readLampRelay(relay.name, relay.data, fightStarted(), escortClock());
      if (!read.error.empty()) {
        log::error(read.error);
        continue;
      }
      if (read.lighting) lightLamp(read.lighting->index, read.lighting->from, read.lighting->until);
    }
  }
}

void Escort::tickLamps(float dtMs, float now) {
  const game::Character* own = agents::ownCharacter();
  const bool canLight = ownAlive(own) && !sanityLost;
  const glm::vec3 player = own != nullptr ? agents::agentPosition(own) : glm::vec3(0.0f);
  standAtLamps(lamps, canLight, player, now, dtMs, engine, ourLightings_);
  for (const OurLighting& lighting : ourLightings_) relayLighting(lighting, now);
  for (std::size_t i = 0; i < torches.size(); ++i) standAtTorch(torches[i], kTorches[i], canLight, player, dtMs, texts);
  ageTexts(texts, dtMs);
  updateBurning(lamps, now, dtMs);
}

void Escort::tickHazards() {
  hazards.clear();
  if (!inForce.sanity_enabled || !fightStarted()) return;
  agents::visitNpcCharacters([this](const game::Character* character) {
    if (agents::speciesOf(character) == kHazardSpecies && !agents::isDead(character)) {
      hazards.push_back(agents::agentPosition(character));
    }
    return true;
  });
}

void Escort::tickSanity(float dtMs, float now) {
  sanityRate = 0.0f;
  const game::Character* own = agents::ownCharacter();
  if (!inForce.sanity_enabled || !ownAlive(own) || !fightStarted() || paused || sanityLost) return;
  const glm::vec3 p = agents::agentPosition(own);
  const SanityRate rate = escort::sanityRate(
      SanityInputs{p, wallPose(wallProgress()), wallFade(), shelterAt(lamps, p, now), onHazard(hazards, p), sanity});
  sanityRate = rate.rate;
  sanity = nextSanity(sanity, rate, dtMs);
  if (sanity <= 0.0f && loseLife(lostReason(rate.wall))) {
    sanity = static_cast<int>(lives.current) != 0 ? 1.0f : 0.0f;
  }
  sanityLost = sanity <= 0.0f && (static_cast<int>(lives.current) == 0 || failed || clock.won);
}

void Escort::updateLeaving(float dtMs) {
  for (Lamp& lamp : lamps) lamp.afterglowAge += dtMs;
  hazards.clear();
  torches = {};
  ageTexts(texts, dtMs);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------
void Escort::applyGameplaySettings(const nlohmann::json& values) {
  applied = readGameplaySettings(values);
  edited = applied;
}
nlohmann::json Escort::editedGameplaySettings() { return toJson(edited); }
nlohmann::json Escort::activeGameplaySettings() { return toJson(inForce); }

bool Escort::editGameplaySettings(bool editable) {
  ui::beginDisabled(!editable);
  bool changed = ImGui::Checkbox("Enable wall", &edited.wall_enabled);
  ui::beginDisabled(!edited.wall_enabled);
  ImGui::SliderFloat("Wall travel time", &edited.wall_travel_s, kShortestTravelS, kLongestTravelS, "%.0f s");
  changed = ImGui::IsItemDeactivatedAfterEdit() || changed;
  ui::endDisabled();
  changed = ImGui::Checkbox("Enable sanity system", &edited.sanity_enabled) || changed;
  ui::endDisabled();
  if (changed) edited.wall_travel_s = keptTravelTime(edited.wall_travel_s);
  return changed;
}

void Escort::readVisualSettings(const nlohmann::json& object) { escort::readVisualSettings(object, visual); }
void Escort::writeVisualSettings(nlohmann::json& object) { escort::writeVisualSettings(visual, object); }

void Escort::drawVisualSettings() {
  float position[2] = {visual.sanityX, visual.sanityY};
  if (ImGui::SliderFloat2("Sanity bar", position, 0.0f, 1.0f, "%.2f")) {
    visual.sanityX = std::clamp(position[0], 0.0f, 1.0f);
    visual.sanityY = std::clamp(position[1], 0.0f, 1.0f);
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Where it stands: from the screen's left edge, 0, to its right, 1, and from its top, 0, to its bottom, 1");
  }
  int mode = visual.evenFog ? 1 : 0;
  const char* items[] = {"Patchy", "Even"};
  if (ImGui::Combo("Fog", &mode, items, 2)) visual.evenFog = mode == 1;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select even fog to improve GPU performance.");
}

// ---------------------------------------------------------------------------
// The debug panel
// ---------------------------------------------------------------------------
void Escort::debugText() {
  if (const game::Character* glenna = findGlenna(); glenna != nullptr) {
    const glm::vec3 p = agents::agentPosition(glenna);
    const std::uint64_t flags = agents::flags(glenna).value_or(0);
    ImGui::Text("Glenna at %.0f %.0f %.0f, flags %016llX%s", p.x, p.y, p.z, static_cast<unsigned long long>(flags),
                isWaiting(flags) ? ", idle" : "");
  } else {
    ImGui::TextUnformatted("Glenna not in range");
  }
  const float t = wallProgress();
  ImGui::Text("Fight %.1f s%s, wall %.0f%% of its %.0f s way, facing %.0f deg", fightTime() / 1000.0f,
              paused ? " paused" : "", t * 100.0f, inForce.wall_travel_s, wallHeading(t));
  ImGui::Text("Sanity %.0f%%, %+.1f%% a second%s", sanity * 100.0f, sanityRate * 100.0f, sanityLost ? ", lost" : "");
  const game::Character* own = agents::ownCharacter();
  if (own != nullptr) {
    const glm::vec3 p = agents::agentPosition(own);
    const WallPose wall = wallPose(t);
    const float ahead = (p.x - wall.x) * wall.sinH + (p.y - wall.y) * wall.cosH;
    const float floor = fogFloorHeight(p.x, p.y);
    ImGui::Text("We are %.0f in ahead of it, %.0f in above the fog's floor at z %.0f, at %.0f %.0f %.0f", ahead,
                floor - p.z, floor, p.x, p.y, p.z);
    if (ImGui::Button("Log this spot as a waypoint")) {
      log::debug(fmt::format("Escort waypoint: {{{:.0f}.f, {:.0f}.f, {:.0f}.f}},", p.x, p.y, p.z));
    }
  }
  if (ImGui::Button("Start the fight")) {
    startFight();
    startedByHand = true;
  }
  if (paused) {
    if (ImGui::Button("Resume")) {
      clock.start = now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<float, std::milli>(pausedTime));
      clock.won = false;
      paused = false;
    }
  } else if (fightStarted() && !clock.won) {
    if (ImGui::Button("Pause")) {
      pausedTime = fightTime();
      paused = true;
    }
  }
  if (ImGui::Button("Clear")) reset();
  if (ImGui::Button("Restore sanity")) {
    sanity = 1.0f;
    sanityLost = false;
  }
  ImGui::Checkbox("Fog", &fogShown);
}

}  // namespace tsn::escort
