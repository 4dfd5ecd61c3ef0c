#include "leaderboard/leaderboard.h"

#include "core/settings.h"
#include "core/text.h"

namespace tsn::leaderboard {
namespace {

Identity runIdentity;
WindowSettings window;

}  // namespace

void readSettings(const nlohmann::json& object) {
  settings::readString(object, "name", runIdentity.name);
  settings::readString(object, "group", runIdentity.group);
  text::truncateUtf8(runIdentity.name, kMaxNameBytes);
  text::truncateUtf8(runIdentity.group, kMaxNameBytes);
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
