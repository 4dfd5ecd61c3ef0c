#pragma once
// The encounters this build offers: created once at load, in the order the
// spine gives, keeping those that are offered, and destroyed at unload. The
// registry also owns the "encounters" member of settings.json, one object per
// encounter under its settings key. Render thread only.

#include <memory>
#include <span>

#include <nlohmann/json_fwd.hpp>

namespace tsn {
class Encounter;
}

namespace tsn::encounters {

// Makes one encounter. The fights live on a floor above this one, so the spine
// hands their constructors in.
using Constructor = std::unique_ptr<Encounter> (*)();

// Keeps the MumbleLink block and builds the encounters in the order given, each
// through add.
void create(void* mumbleLink, std::span<const Constructor> constructors);
// Keeps the encounter when it is offered (availability not 0), else destroys it
// at once.
void add(std::unique_ptr<Encounter> encounter);
// The registered encounters in creation order, valid until destroy.
std::span<Encounter* const> list();
// The block handed to create; null before it and after destroy.
const void* mumbleLink();

// The "encounters" member: each encounter reads its visual settings from the
// object under its settings key (an empty object when absent).
void readSettings(const nlohmann::json& encountersObject);
// Everything read is written back, so members of encounters this build does
// not hold survive; each encounter writes over its own member as read.
void writeSettings(nlohmann::json& encountersObject);

// Staging and the squad difficulty forget every encounter, then the encounters
// are destroyed.
void destroy();

}  // namespace tsn::encounters
