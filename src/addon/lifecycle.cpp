#include "addon/lifecycle.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <imgui.h>

#include "addon/definition.h"
#include "addon/frame.h"
#include "addon/graphics_release.h"
#include "addon/options_panel.h"
#include "addon/services.h"
#include "addon/settings_owners.h"
#include "core/fault_guard.h"
#include "core/host.h"
#include "core/log.h"
#include "core/perf.h"
#include "framework/arcdps.h"
#include "game/hooks.h"
#include "ui/notices.h"

namespace tsn::addon {
namespace {

// Cleared first thing in stop, and read by the moment dispatcher on the render
// thread, which may still be drawing while the host's thread stops.
std::atomic<bool> loaded{false};
// A moment outlived the unload's wait: its encounter is left alive.
bool encountersKept = false;
bool faultGuardStarted = false;

using RegisterRendererCall = void (*)(int type, void (*callback)());
using DeregisterRendererCall = void (*)(void (*callback)());
using WndProcCall = unsigned (*)(void* window, unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam);
using WndProcRegistrationCall = void (*)(WndProcCall callback);
using EventCallback = void (*)(void* eventArgs);
using EventRegistrationCall = void (*)(const char* name, EventCallback callback);

constexpr int kRender = 1;
constexpr int kPostRender = 2;
constexpr int kOptions = 3;
constexpr const char* kCombatEvent = "EV_ARCDPS_COMBATEVENT_SQUAD_RAW";

template <typename T>
T hostCall(std::size_t offset) {
  T call{};
  if (const void* api = host::api()) {
    std::memcpy(&call, static_cast<const char*>(api) + offset, sizeof call);
  }
  return call;
}

void registerRenderer(int type, void (*callback)()) {
  if (auto call = hostCall<RegisterRendererCall>(host::api_offset::kRegisterRenderer)) {
    call(type, callback);
  }
}

void deregisterRenderer(void (*callback)()) {
  if (auto call = hostCall<DeregisterRendererCall>(host::api_offset::kDeregisterRenderer)) {
    call(callback);
  }
}

void wndProcRegistration(std::size_t offset) {
  if (auto call = hostCall<WndProcRegistrationCall>(offset)) call(&onWindowMessage);
}

void eventRegistration(std::size_t offset) {
  if (auto call = hostCall<EventRegistrationCall>(offset)) call(kCombatEvent, &arcdps::onCombatEvent);
}

}  // namespace

Encounter* currentEncounter = nullptr;

bool isLoaded() { return loaded.load(); }

void onLoad(void* hostApi) {
  host::setApi(hostApi);
  // Windows are drawn into the host's context, with the host's allocator, so that
  // every addon's ImGui state lives in one place.
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(host::imguiContext()));
  if (host::imguiAlloc() != nullptr && host::imguiFree() != nullptr) {
    ImGui::SetAllocatorFunctions(host::imguiAlloc(), host::imguiFree(), nullptr);
  }
  const void* hostState = host::dataLink("DL_NEXUS_LINK");
  void* mumble = host::dataLink("DL_MUMBLE_LINK");
  host::setDataLinks(hostState, mumble);
  // Registered also when the start failed: the options panel then shows why.
  start();
  registerRenderer(kRender, &onRender);
  registerRenderer(kPostRender, &onPostRender);
  registerRenderer(kOptions, &drawOptionsPanel);
  wndProcRegistration(host::api_offset::kRegisterWndProc);
  eventRegistration(host::api_offset::kSubscribe);
}

void onUnload() {
  eventRegistration(host::api_offset::kUnsubscribe);
  wndProcRegistration(host::api_offset::kDeregisterWndProc);
  deregisterRenderer(&drawOptionsPanel);
  deregisterRenderer(&onRender);
  // Post-render stays registered while the release waits, so a frame can run it.
  handOffRelease();
  deregisterRenderer(&onPostRender);
  stop();
  host::setDataLinks(nullptr, nullptr);
  host::setApi(nullptr);
}

bool start() {
  const Services& s = services();
  // Before the first line, so a notice raised by any step of the start is shown.
  log::setNoticeSink(notices::logSink());
  log::begin();
  // A pinned module loaded again keeps its statics: the first frame of this load
  // must not measure from the last frame of the one before.
  resetFrameState();
  encountersKept = false;
  setLobbyCalls(s.lobby);
  const std::string path = s.modulePath();
  const std::string system = s.systemText();
  log::info(fmt::format("loading version {}.{}, on {}, through {}, from {}", kVersionMajor,
                        kVersionMinor, system, host::hostName(), path));

  std::string otherPath;
  if (!s.claimSingleInstance(otherPath)) {
    log::errorFormat(
        "Another copy of Tessarine is already running{}, so this one does nothing. Remove one "
        "of the two.",
        otherPath.empty() ? std::string() : ", from " + otherPath);
    return false;
  }

  void* mumble = host::mumbleLink();
  if (mumble == nullptr) {
    log::error("MumbleLink could not be reached, so nothing can run.");
    return false;
  }

  // Before the first read of the game's memory: every one is a copy under it.
  faultGuardStarted = fault_guard::start();
  if (!faultGuardStarted) {
    log::warn("The fault guard could not be put in place, so every read of the game's objects goes "
              "through the system and costs far more of each frame.");
  }

  log::info("preparing the settings folder");
  std::error_code failed;
  const std::filesystem::path folder = host::addonFolder();
  if (folder.empty() || (std::filesystem::create_directories(folder, failed), failed)) {
    log::error("Could not reach the settings folder; settings will not be kept.");
  }

  s.createEncounters(mumble);

  const host::HookOps& hooks = host::hookOps();
  bool essentials = s.installEffectHook(hooks, &host::isInGame, mumble, &log::info, &log::error);
  if (essentials &&
      !s.installWorldDrawing(hooks, &host::swapChain, &onMoment, &log::info, &log::error)) {
    // Stop skips the hooks of an inert load, so the effect hook comes out here: left
    // in, the game's slot would point into this module after it is unloaded.
    s.uninstallEffectHook();
    essentials = false;
  }
  if (!essentials) {
    log::info("loading stopped early, the reason is in the options panel");
    return false;
  }
  loaded = true;

  s.startPool();
  s.startPhysics();
  log::info("reading settings");
  settings::setOwners(settingsOwners());
  s.loadSettings();
  s.startChat(&log::info, &log::error);
  s.installKeyBinds(hooks, &log::info, &log::error);
  s.startPlayerPositions(&log::info, &log::error);
  s.startGadgets(&log::info, &log::error);
  s.installCombatTracker(&host::isInGame, mumble, &log::info, &log::error);
  s.startLobby();
  s.openWeb();
  s.setUpPacks();
  log::debug("loaded");
  return true;
}

void stop() {
  const Services& s = services();
  if (loaded.exchange(false)) {
    graphics_release::releaseIfNeeded(&releaseGraphics);
    // Saved before any service stops, so nothing they still hold is lost.
    s.saveSettings();
    s.stopLobby();
    s.closeWeb();
    s.shutDownLeaderboard();
    s.stopPlayerPositions();
    s.stopGadgets();
    s.uninstallCombatTracker();
    s.stopChat();
    s.unloadKeyBinds();
    // A dialog still open would keep its worker, and so the unload, waiting for the user.
    s.closeFileDialog();
    s.stopPool();
    s.stopPhysics();
    s.shutDownPacks();
    // Last: a game thread may still be inside a detour until now.
    s.uninstallEffectHook();
    perf::logLoadFigures();
  }
  if (!encountersKept) s.destroyEncounters();
  // A kept encounter may still read the game's objects from a moment in flight:
  // the guard stays with the pinned module then.
  if (faultGuardStarted && !encountersKept) {
    fault_guard::stop();
    faultGuardStarted = false;
  }
  setLobbyCalls({});
  log::debug("unloaded");
  log::end();
  s.releaseSingleInstance();
}

void handOffRelease() {
  if (loaded) graphics_release::requestOnFrame(&releaseGraphics, &log::info);
}

void releaseGraphics() {
  const Services& s = services();
  // On the host's thread (no frame came) the device hooks can still fire a
  // moment, which draws the encounter with the graphics: both must outlive it.
  if (!waitForMoments()) {
    hooks::pinModule();
    encountersKept = true;
    log::error(
        "A drawing moment was still running at unload, so its encounter and the graphics are left as they "
        "are. This DLL stays loaded, and its file cannot be replaced, until the game closes.");
    return;
  }
  switchEncounter(nullptr);
  s.releaseGpuTimer();
  s.leaveMoments();
  s.unloadScreenshot();
  s.unloadWorldDrawing();
  s.stopGraphics();
}

void setUpGraphics() {
  const Services& s = services();
  s.takeDevice(host::swapChain());
  s.startGraphics(host::mumbleLink());
  s.joinMoments();
}

}  // namespace tsn::addon
