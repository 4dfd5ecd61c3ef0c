/*
 * Starts from a complete table of fallback answers and replaces it entry by entry. setLobbyCalls
 * sends each incoming pointer through orNotJoined, so a null one becomes the matching fallback
 * instead of a crash at the call. lobbyCalls hands out a reference to that same table, so a caller
 * that holds on to it sees later installs too.
 */
#include "framework/lobby_calls.h"

namespace tsn {
namespace {

template <class Item>
const Item& emptyItem(std::string_view) {
  // One item per kind, built on first use and kept until the program ends, so the reference stays
  // valid whatever name was asked for.
  static const Item kEmpty{};
  return kEmpty;
}

// What a lobby that was never joined answers, and packs that were never asked for.
constexpr LobbyCalls kNotJoined{
    .isJoined = [] { return false; },
    .closedBetaOpen = [] { return false; },
    .isCommander = [] { return false; },
    .statusLine = [] { return std::string(); },
    .settingsGeneration = [] { return std::uint32_t{0}; },
    .commanderSettings = [](unsigned) { return std::optional<server::EncounterSettings>(); },
    .setSettings = [](unsigned, const server::EncounterSettings&) {},
    .sendReport = [](const std::string&, const nlohmann::json&) { return false; },
    .takeClosedSteps = [] { return std::vector<server::ClosedStep>(); },
    .sendRelay = [](const std::string&, const nlohmann::json&) { return false; },
    .takeRelays = [] { return std::vector<server::Relayed>(); },
    .packs = {.statusText = [](const pack_format::PackFile&) { return std::string(); },
              .need = [](const pack_format::PackFile&) { return 0; },
              .mesh = &emptyItem<pack_format::Mesh>,
              .splats = &emptyItem<pack_format::Splats>,
              .skin = &emptyItem<pack_format::Skin>},
};

// Filled from the start, so lobbyCalls can be used before setLobbyCalls has run.
LobbyCalls installed = kNotJoined;

template <typename Call>
Call orNotJoined(Call call, Call fallback) {
  return call != nullptr ? call : fallback;
}

}  // namespace

// An entry comes from calls or from kNotJoined, not from what was installed before: a second
// install with a null sendRelay drops the earlier one. A new member of LobbyCalls needs its own
// line here, or the pointer passed for it is ignored.
void setLobbyCalls(const LobbyCalls& calls) {
  installed.isJoined = orNotJoined(calls.isJoined, kNotJoined.isJoined);
  installed.closedBetaOpen = orNotJoined(calls.closedBetaOpen, kNotJoined.closedBetaOpen);
  installed.isCommander = orNotJoined(calls.isCommander, kNotJoined.isCommander);
  installed.statusLine = orNotJoined(calls.statusLine, kNotJoined.statusLine);
  installed.settingsGeneration = orNotJoined(calls.settingsGeneration, kNotJoined.settingsGeneration);
  installed.commanderSettings = orNotJoined(calls.commanderSettings, kNotJoined.commanderSettings);
  installed.setSettings = orNotJoined(calls.setSettings, kNotJoined.setSettings);
  installed.sendReport = orNotJoined(calls.sendReport, kNotJoined.sendReport);
  installed.takeClosedSteps = orNotJoined(calls.takeClosedSteps, kNotJoined.takeClosedSteps);
  installed.sendRelay = orNotJoined(calls.sendRelay, kNotJoined.sendRelay);
  installed.takeRelays = orNotJoined(calls.takeRelays, kNotJoined.takeRelays);
  installed.packs.statusText = orNotJoined(calls.packs.statusText, kNotJoined.packs.statusText);
  installed.packs.need = orNotJoined(calls.packs.need, kNotJoined.packs.need);
  installed.packs.mesh = orNotJoined(calls.packs.mesh, kNotJoined.packs.mesh);
  installed.packs.splats = orNotJoined(calls.packs.splats, kNotJoined.packs.splats);
  installed.packs.skin = orNotJoined(calls.packs.skin, kNotJoined.packs.skin);
}

const LobbyCalls& lobbyCalls() { return installed; }

}  // namespace tsn
