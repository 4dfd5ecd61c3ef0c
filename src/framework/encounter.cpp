/*
 * Runs what fights have in common: the frame step, the win, the loss of lives, the settings
 * sections and the difficulty record for the combat log, plus defaults for the optional virtual
 * operations. In tick, a leaving encounter only counts time and calls updateLeaving; otherwise the
 * boss's death is tested first, then lives regenerate, then the encounter's own update runs.
 * clock.start, clock.won and failed gate these steps: until the start is set, no boss death counts
 * as a win and no life regenerates.
 */
#include "framework/encounter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/version.h"
#include "drawing/camera.h"
#include "drawing/world_drawing.h"
#include "framework/arcdps.h"
#include "framework/difficulty.h"
#include "game/agents.h"
#include "game/chat.h"
#include "game/object_reads.h"
#include "ui/widgets.h"

namespace tsn {
namespace {

constexpr const char* kSlidersIcon = "\xEF\x87\x9E";  // U+F1DE
constexpr const char* kEyeIcon = "\xEF\x81\xAE";      // U+F06E
constexpr float kFlashStrength = 0.35f;
constexpr float kRowIconSize = 52.0f;

// The Character record's health record, and in it the current and maximum.
constexpr std::size_t kHealthRecord = 0x3E8;
constexpr std::size_t kCurrentHealth = 0x0C;
constexpr std::size_t kMaximumHealth = 0x10;

// TreePop belongs to an open section and runs even for a null encounter; skipping it there would
// leave ImGui's tree stack unbalanced.
void drawSections(const char* name, Encounter* encounter) {
  const std::string gameplay = fmt::format("Gameplay settings - {}", name);
  if (ui::section("gameplay", kSlidersIcon, gameplay.c_str(), ui::textColour())) {
    if (encounter != nullptr) {
      difficulty::drawSettings(encounter);
      encounter->drawGameplaySettings();
    }
    ImGui::TreePop();
  }
  const std::string visual = fmt::format("Visual settings - {}", name);
  if (ui::section("visual", kEyeIcon, visual.c_str(), ui::textColour())) {
    if (encounter != nullptr) encounter->drawVisualSettings();
    ImGui::TreePop();
  }
}

}  // namespace

float FightClock::elapsedMs() const {
  // Measured against the present, so it keeps growing after a win; durationMs holds the frozen
  // time.
  if (!start) return 0.0f;
  return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - *start)
      .count();
}

Encounter::Encounter(LivesSettings builtIn)
    : lives(builtIn), builtInLives(builtIn), livesInForce(builtIn), livesEdited(builtIn) {}

Encounter::~Encounter() = default;
bool Encounter::isSolo() { return false; }
const pack_format::PackFile* Encounter::dataPack() { return nullptr; }
bool Encounter::keepsCombat() { return false; }
bool Encounter::hasLeaderboard() { return false; }

std::optional<FightProgress> Encounter::progress() {
  const game::Character* boss = agents::npcBySpecies(bossSpecies());
  if (boss == nullptr) return std::nullopt;
  const float fraction = healthFraction(boss);
  // healthFraction gives 0 both for a dead boss and for a failed read. Only a boss known to be
  // dead may report 0.0%; otherwise there is no progress to tell.
  if (fraction <= 0.0f && !agents::isDead(boss)) return std::nullopt;
  return FightProgress{0, fraction, fmt::format("{:.1f}%", fraction * 100.0f)};
}

void Encounter::unload() { reset(); }
float Encounter::lingerTime() { return 0.0f; }
void Encounter::updateLeaving(float) {}
void Encounter::drawOverlay(int) {}

void Encounter::drawLivesOverlay(int moment) {
  if (leaving) return;
  if (moment == world_drawing::UiStarted) {
    lives.drawFlash(kFlashStrength);
  } else if (moment == world_drawing::BeforeWindows) {
    // The stored position is a fraction of the screen, so it is scaled to the current size on
    // every draw.
    lives.drawRow(lives_row::position() * graphics::screenSize(), kRowIconSize);
  }
}

void Encounter::debugText() {}
void Encounter::drawSettings() { drawSections(name(), this); }

void Encounter::drawGameplaySettings() {
  if (isSolo()) ImGui::TextUnformatted("This encounter has no gameplay settings.");
}

void Encounter::drawWindows() {}
void Encounter::applyGameplaySettings(const nlohmann::json&) {}
nlohmann::json Encounter::editedGameplaySettings() { return nlohmann::json::object(); }
nlohmann::json Encounter::activeGameplaySettings() { return nlohmann::json::object(); }
bool Encounter::editGameplaySettings(bool) { return false; }

void Encounter::tickLives(float dtMs) {
  const game::Character* own = agents::ownCharacter();
  if (clock.start && !clock.won && !failed && own != nullptr && !agents::isDead(own)) {
    lives.regenerate(dtMs);
  }
  lives.update(dtMs);
}

bool Encounter::loseLife(const std::string& reason) {
  // loseOne comes last because it takes the life; a failed or won fight must stop the test before
  // it.
  if (failed || clock.won || !lives.loseOne()) return false;
  log::debugFormat("{}: {} {:.2f} lives left", name(), reason, lives.current);
  // Only whole lives count, though regeneration leaves fractions: 1.40 truncates to 1 and the
  // fight goes on, 0.85 truncates to 0 and fails it.
  if (static_cast<int>(lives.current) != 0) {
    log::miss(reason);
    return true;
  }
  // Set before onFailed, so a loseLife reached from there returns false instead of failing the
  // fight again.
  failed = true;
  log::miss(lives.maxLives > 1 ? reason + " You have no lives left." : reason);
  onFailed();
  return true;
}

void Encounter::onFailed() { chat::giveUp(); }

void Encounter::tick(float dtMs) {
  msTicked += dtMs;
  if (leaving) {
    msLeaving += dtMs;
    updateLeaving(dtMs);
    return;
  }
  // An encounter whose species is 0 is not won here and has to call win() itself. Winning before
  // tickLives and update means no life regenerates or is lost in the same frame after the death.
  if (const std::uint32_t species = bossSpecies(); species != 0 && clock.start && !clock.won) {
    const game::Character* boss = agents::npcBySpecies(species);
    if (boss != nullptr && agents::isDead(boss)) win();
  }
  tickLives(dtMs);
  update(dtMs);
}

// Has no guard of its own: a second call would overwrite the duration and repeat onWon and the
// note, so check clock.won first, as tick does.
void Encounter::win() {
  clock.durationMs = clock.elapsedMs();
  clock.won = true;
  log::debugFormat("{}: the fight is won", name());
  onWon();
  if (const char* text = fallText(); text != nullptr && text[0] != '\0') log::note(text);
}

void Encounter::resetLives() {
  failed = false;
  // Also takes up values that applyLives held back during the fight.
  lives.refillTo(livesInForce);
  lives.reset();
}

void Encounter::applyLives(const nlohmann::json& values) {
  livesInForce = LivesSettings::read(values, builtInLives);
  livesEdited = livesInForce;
  if (!clock.start) lives.refillTo(livesInForce);
}

void Encounter::logDifficulty() {
  nlohmann::json values = activeGameplaySettings();
  if (!values.is_object()) values = nlohmann::json::object();
  // Writes the lives being played with, not livesInForce, which may already hold settings meant
  // for the next reset.
  LivesSettings{lives.maxLives, lives.perMinute}.write(values);
  arcdps::beginFight({{"addon", versionText()},
                      {"difficulty", difficulty::isCustom() ? "custom" : "tsn"},
                      {"values", std::move(values)}});
}

void drawSettingsWithoutEncounter() { drawSections("no encounter loaded", nullptr); }

float healthFraction(const game::Character* character) {
  // The game may free the boss between its lookup and this read.
  using game::reads::guarded;
  const std::optional<const void*> health = guarded<const void*>(character, kHealthRecord);
  if (!health || *health == nullptr) return 0.0f;
  // One guarded read spans both floats, ending at 0x10 + 4 = 0x14.
  const auto values = game::reads::guardedSpan<kCurrentHealth, kMaximumHealth + sizeof(float)>(*health);
  if (!values) return 0.0f;
  const float current = values->at<float>(kCurrentHealth);
  const float maximum = values->at<float>(kMaximumHealth);
  if (!(maximum > 0.0f)) return 0.0f;
  const float fraction = current / maximum;
  // The finite test must precede the clamp, which would let NaN through.
  return std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
}

}  // namespace tsn
