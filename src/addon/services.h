#pragma once
// The calls the addon's spine makes into the rest of the system, in one table.
// The DLL's table holds the real modules; the spine's tests link a table of
// their own, so that start, stop and the frame run natively against doubles.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/log.h"
#include "framework/lobby_calls.h"

namespace tsn {
class Encounter;
namespace game {
struct Character;
}
}  // namespace tsn

namespace tsn::addon {

using Clock = std::chrono::steady_clock;

struct Services {
  // This copy and the system it runs on.
  std::string (*modulePath)();
  std::string (*systemText)();
  bool (*claimSingleInstance)(std::string& otherPath);
  void (*releaseSingleInstance)();

  // Start, in the order the start sequence calls them.
  void (*createEncounters)(void* mumbleLink);
  bool (*installEffectHook)(const host::HookOps&, bool (*isInGame)(), void* mumbleLink,
                            log::LogFunction info, log::LogFunction error);
  bool (*installWorldDrawing)(const host::HookOps&, IDXGISwapChain* (*swapChain)(), void (*moment)(int),
                              log::LogFunction info, log::LogFunction error);
  void (*startPool)();
  void (*startPhysics)();
  void (*loadSettings)();
  void (*startChat)(log::LogFunction info, log::LogFunction error);
  void (*installKeyBinds)(const host::HookOps&, log::LogFunction info, log::LogFunction error);
  void (*startPlayerPositions)(log::LogFunction info, log::LogFunction error);
  void (*startGadgets)(log::LogFunction info, log::LogFunction error);
  void (*installCombatTracker)(bool (*isInGame)(), void* mumbleLink, log::LogFunction info,
                               log::LogFunction error);
  void (*startLobby)();
  void (*openWeb)();
  void (*setUpPacks)();

  // Stop, in the order the stop sequence calls them.
  void (*saveSettings)();
  void (*stopLobby)();
  void (*closeWeb)();
  void (*shutDownLeaderboard)();
  void (*stopPlayerPositions)();
  void (*stopGadgets)();
  void (*uninstallCombatTracker)();
  void (*stopChat)();
  void (*unloadKeyBinds)();
  void (*closeFileDialog)();
  void (*stopPool)();
  void (*stopPhysics)();
  void (*shutDownPacks)();
  void (*uninstallEffectHook)();
  void (*destroyEncounters)();

  // The graphics, set up by the first frame and released by the last.
  void (*takeDevice)(IDXGISwapChain*);
  void (*startGraphics)(const void* mumbleLink);
  void (*joinMoments)();
  void (*releaseGpuTimer)();
  void (*leaveMoments)();
  void (*unloadScreenshot)();
  void (*unloadWorldDrawing)();
  void (*stopGraphics)();

  // The lobby and the packs, installed for the framework at load; the frame
  // reads them through the same table.
  LobbyCalls lobby;

  // What the frame reads and decides with.
  Clock::time_point (*now)();
  bool (*isMapOpen)();
  Encounter* (*stagedEncounter)();
  std::vector<const game::Character*> (*squadCharacters)();
  void (*updateLobby)(bool wanted);
  void (*abandonRun)();
  void (*drawMarker)(int moment);
  bool (*filterMouseMessage)(void* window, unsigned message, std::uintptr_t wParam,
                             std::intptr_t lParam);
  bool (*cursorShowing)();
};

// The table in force; each binary links exactly one.
const Services& services();

}  // namespace tsn::addon
