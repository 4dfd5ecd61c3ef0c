#include "framework/encounter.h"

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "game/agents.h"
#include "game/chat.h"

namespace tsn {

float FightClock::elapsedMs() const {
  if (!start) return 0.0f;
  return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - *start)
      .count();
}

Encounter::~Encounter() = default;
bool Encounter::isSolo() { return false; }
const pack_format::PackFile* Encounter::dataPack() { return nullptr; }
bool Encounter::keepsCombat() { return false; }
bool Encounter::hasLeaderboard() { return false; }

std::optional<FightProgress> Encounter::progress() {
  const game::Character* boss = agents::npcBySpecies(bossSpecies());
  if (boss == nullptr) return std::nullopt;
  const float fraction = healthFraction(boss);
  if (fraction <= 0.0f && !agents::isDead(boss)) return std::nullopt;
  return FightProgress{0, fraction, fmt::format("{:.1f}%", fraction * 100.0f)};
}

void Encounter::unload() { reset(); }
float Encounter::lingerTime() { return 0.0f; }
void Encounter::updateLeaving(float) {}
void Encounter::drawOverlay(int) {}
void Encounter::debugText() {}
void Encounter::drawSettings() {}
void Encounter::drawGameplaySettings() {}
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

// Lives are not counted yet, so no hit can take one.
bool Encounter::loseLife(const std::string&) { return false; }

void Encounter::onFailed() { chat::giveUp(); }

void Encounter::tick(float dtMs) {
  msTicked += dtMs;
  if (leaving) {
    msLeaving += dtMs;
    updateLeaving(dtMs);
    return;
  }
  if (const std::uint32_t species = bossSpecies(); species != 0 && clock.start && !clock.won) {
    const game::Character* boss = agents::npcBySpecies(species);
    if (boss != nullptr && agents::isDead(boss)) win();
  }
  tickLives(dtMs);
  update(dtMs);
}

void Encounter::win() {
  clock.durationMs = clock.elapsedMs();
  clock.won = true;
  log::debugFormat("{}: the fight is won", name());
  onWon();
  if (const char* text = fallText(); text != nullptr && text[0] != '\0') log::note(text);
}

float healthFraction(const game::Character* character) {
  if (character == nullptr) return 0.0f;
  const auto* bytes = reinterpret_cast<const unsigned char*>(character);
  const unsigned char* health = nullptr;
  std::memcpy(&health, bytes + 0x3E8, sizeof health);
  if (health == nullptr) return 0.0f;
  float current = 0.0f;
  float maximum = 0.0f;
  std::memcpy(&current, health + 0x0C, sizeof current);
  std::memcpy(&maximum, health + 0x10, sizeof maximum);
  return maximum > 0.0f ? current / maximum : 0.0f;
}

}  // namespace tsn
