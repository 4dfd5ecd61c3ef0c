/*
 * Holds the encounters in one file-wide Registry and carries their visual settings to and from
 * JSON. create fills it through add, and readSettings reaches only the encounters held by then, so
 * it belongs after create. writeSettings builds on the object kept by the last readSettings.
 */
#include "framework/registry.h"

#include <exception>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/settings.h"
#include "framework/difficulty.h"
#include "framework/encounter.h"
#include "framework/staging.h"

namespace tsn::encounters {
namespace {

using Json = nlohmann::json;

struct Registry {
  std::vector<std::unique_ptr<Encounter>> owned;
  std::vector<Encounter*> kept;  // the same, in the same order, for list()
  void* mumble = nullptr;
  // The "encounters" member as settings.json held it, written back at save.
  Json read = Json::object();
};
Registry registry;

}  // namespace

void create(void* link, std::span<const Constructor> constructors) {
  registry.mumble = link;
  for (const Constructor construct : constructors) {
    // Each constructor has its own try, so one that throws is logged and those after it still run.
    try {
      add(construct());
    } catch (const std::exception& e) {
      log::errorFormat("An encounter could not be created, so it is not offered: {}", e.what());
    }
  }
}

void add(std::unique_ptr<Encounter> encounter) {
  if (encounter == nullptr || encounter->availability() == 0) return;
  // The raw pointer is taken first, because the move on the next line leaves encounter null.
  registry.kept.push_back(encounter.get());
  registry.owned.push_back(std::move(encounter));
}

std::span<Encounter* const> list() { return registry.kept; }

const void* mumbleLink() { return registry.mumble; }

void readSettings(const Json& encountersObject) {
  // A null, an array or any other value that is not an object counts as empty, so writeSettings
  // later has an object to start from.
  registry.read = encountersObject.is_object() ? encountersObject : Json::object();
  for (Encounter* encounter : registry.kept) {
    const char* key = encounter->settingsKey();
    try {
      encounter->readVisualSettings(settings::member(registry.read, key));
    } catch (const std::exception& e) {
      log::errorFormat("The \"{}\" encounter settings could not be read, so they keep their defaults: {}",
                       key, e.what());
    }
  }
}

void writeSettings(Json& encountersObject) {
  encountersObject = registry.read;
  for (Encounter* encounter : registry.kept) {
    const char* key = encounter->settingsKey();
    // Written into a copy, so a writer that fails halfway leaves the member as read.
    Json member = settings::member(registry.read, key);
    try {
      encounter->writeVisualSettings(member);
      encountersObject[key] = std::move(member);
    } catch (const std::exception& e) {
      log::errorFormat("The \"{}\" encounter settings could not be gathered, so they stay as they were read: {}",
                       key, e.what());
    }
  }
}

void destroy() {
  // Both forget while the encounters still exist. The assignment below then destroys them and also
  // clears the link and the settings read.
  staging::forget();
  difficulty::forget();
  registry = Registry{};
}

}  // namespace tsn::encounters
