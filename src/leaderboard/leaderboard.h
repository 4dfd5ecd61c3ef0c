#pragma once
// The leaderboards: run reports sent, boards read and shown.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tsn {
class Encounter;
}

namespace tsn::leaderboard {

void update(float dtMs);
// True once after a leaderboard setting changed, so the frame saves at once.
bool takeSettingsChanged();
void drawWindow(Encounter* current);
void shutDown();
// The options panel's "Leaderboards" section.
void drawOptions();

// The "leaderboard" member of settings.json: the name and group runs are sent
// under, then (read second, written second) the window's own settings.
void readSettings(const nlohmann::json& object);
void readWindowSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);
void writeWindowSettings(nlohmann::json& object);

struct Identity {
  std::string name;
  std::string group;
};
struct WindowSettings {
  bool shown = false;
  bool openOnPersonalBest = false;
  std::uint32_t encounter = 0;
};
const Identity& identity();
const WindowSettings& windowSettings();

// At most 24 bytes, never splitting a character.
inline constexpr std::size_t kMaxNameBytes = 24;

}  // namespace tsn::leaderboard
