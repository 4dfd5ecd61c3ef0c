#include "leaderboard/leaderboard.h"

#include "core/settings.h"

namespace tsn::leaderboard {
namespace {

Identity runIdentity;
WindowSettings window;

// Cut to at most max bytes, back to the start of a UTF-8 character.
std::string cutUtf8(std::string text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

void readSettings(const nlohmann::json& object) {
  settings::readString(object, "name", runIdentity.name);
  settings::readString(object, "group", runIdentity.group);
  runIdentity.name = cutUtf8(runIdentity.name, kMaxNameBytes);
  runIdentity.group = cutUtf8(runIdentity.group, kMaxNameBytes);
}

void readWindowSettings(const nlohmann::json& object) {
  settings::readBool(object, "window_shown", window.shown);
  settings::readBool(object, "open_on_personal_best", window.openOnPersonalBest);
  settings::readUnsigned(object, "encounter", window.encounter);
}

void writeSettings(nlohmann::json& object) {
  object["name"] = runIdentity.name;
  object["group"] = runIdentity.group;
}

void writeWindowSettings(nlohmann::json& object) {
  object["window_shown"] = window.shown;
  object["open_on_personal_best"] = window.openOnPersonalBest;
  object["encounter"] = window.encounter;
}

const Identity& identity() { return runIdentity; }
const WindowSettings& windowSettings() { return window; }

// Nothing is sent or shown yet.
void update(float) {}
bool takeSettingsChanged() { return false; }
void drawWindow(Encounter*) {}
void shutDown() {}
void drawOptions() {}

}  // namespace tsn::leaderboard
