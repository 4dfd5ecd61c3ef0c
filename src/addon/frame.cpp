/*
 * Runs the addon's frame. The render callback calls the update, which decides which encounter
 * should be running, switches to it and ticks it; the encounter's windows are drawn after that.
 * Drawing in the world comes separately, through numbered moments that draw the same current
 * encounter. The update's timers sit in one struct and advance by the milliseconds since the
 * previous update. Moments count themselves in an atomic, so that an unload can wait for them.
 */
#include "addon/frame.h"

#include <atomic>
#include <chrono>
#include <optional>

#include <imgui.h>

#include "addon/graphics_release.h"
#include "addon/lifecycle.h"
#include "addon/services.h"
#include "core/host.h"
#include "core/log.h"
#include "core/perf.h"
#include "drawing/camera.h"
#include "drawing/graphics.h"
#include "drawing/screenshot.h"
#include "drawing/shared_moments.h"
#include "drawing/world_drawing.h"
#include "framework/arcdps.h"
#include "framework/difficulty.h"
#include "framework/encounter.h"
#include "framework/staging.h"
#include "game/agents.h"
#include "game/combat_tracker.h"
#include "game/effect_hook.h"
#include "game/hooks.h"
#include "game/mumble_link.h"
#include "leaderboard/leaderboard.h"
#include "leaderboard/runs.h"
#include "packs/packs.h"
#include "ui/notices.h"

namespace tsn::addon {
namespace {

constexpr float kCombatReleaseMs = 3000.0f;
constexpr float kOutOfGameReleaseMs = 1000.0f;
constexpr float kLobbyGraceMs = 5000.0f;

// Touched only on the render thread.
struct FrameState {
  // Empty until the first update, which therefore runs with a step of 0 ms.
  std::optional<Clock::time_point> lastUpdate;
  // Set by combat and cleared by releaseFight; while set, the running encounter is not stopped for
  // a missing lobby.
  bool fighting = false;
  float combatIdleMs = 0.0f;
  float outOfGameMs = 0.0f;
  // Summed while the chosen encounter's lobby need is unmet, back to 0 once it is met.
  float lobbyMissingMs = 0.0f;
  bool firstFrameDone = false;
  bool firstInGameFrameDone = false;
  bool traceOn = false;
};
FrameState frame;

// Moments being dispatched now, on the render thread (or the other addon's call).
std::atomic<int> momentsDrawing{0};
// Counts by scope, so every early return in onMoment still lowers the count. A copy would lower it
// twice for one raise, hence the deleted copies.
struct DrawingMoment {
  DrawingMoment() { momentsDrawing.fetch_add(1); }
  ~DrawingMoment() { momentsDrawing.fetch_sub(1); }
  DrawingMoment(const DrawingMoment&) = delete;
  DrawingMoment& operator=(const DrawingMoment&) = delete;
};

float msSince(Clock::time_point start) {
  return std::chrono::duration<float, std::milli>(services().now() - start).count();
}

template <typename Work>
void timed(int bucket, Work&& work) {
  const Clock::time_point start = services().now();
  work();
  perf::addCpuTime(bucket, msSince(start));
}

// One squad member still in combat is enough to keep the fight going, and an encounter can claim
// combat by itself when nobody is.
bool inCombat(Encounter* current) {
  if (mumble_link::inCombat(host::mumbleLink())) return true;
  for (const game::Character* member : services().squadCharacters()) {
    if (agents::inCombat(member)) return true;
  }
  return current != nullptr && current->keepsCombat();
}

void releaseFight(Encounter* current, bool dropRun) {
  frame.fighting = false;
  frame.combatIdleMs = 0.0f;
  // A won encounter is not reset here: only the fight's own flags above are cleared.
  if (current == nullptr || current->clock.won) return;
  if (dropRun) {
    services().abandonRun();
  } else {
    log::debugFormat("fight ended, cleared encounter: {}", current->name());
  }
  current->reset();
}

bool needsLobby(Encounter* encounter) {
  return !encounter->isSolo() || encounter->availability() == 1;
}

// Availability 1 needs the closed beta open as well as a joined lobby. When the need is unmet, a
// newly chosen encounter is held back at once, while the one already running passes for the whole
// of a fight, or else until 5000 ms are missing. At 16 ms a frame, the 312th frame (4992 ms) still
// passes and the 313th (5008 ms) gives null.
Encounter* lobbyGate(Encounter* chosen, float dtMs) {
  if (chosen == nullptr || !needsLobby(chosen)) return chosen;
  const LobbyCalls& lobby = lobbyCalls();
  const bool satisfied =
      chosen->availability() == 1 ? lobby.isJoined() && lobby.closedBetaOpen() : lobby.isJoined();
  if (satisfied) {
    frame.lobbyMissingMs = 0.0f;
    return chosen;
  }
  frame.lobbyMissingMs += dtMs;
  const bool grace = chosen == currentEncounter &&
                     (frame.fighting || frame.lobbyMissingMs < kLobbyGraceMs);
  return grace ? chosen : nullptr;
}

void clearGameCallbacks() {
  effect_hook::clearCallbacks();
  combat_tracker::clearListeners();
}

}  // namespace

void traceFrame(std::string_view text) {
  if (frame.traceOn) log::info(fmt::format("frame: {}", text));
}

void resetFrameState() { frame = FrameState{}; }

bool waitForMoments() {
  return hooks::waitBriefly([] { return momentsDrawing.load() == 0; });
}

void onRender() {
  if (!isLoaded() || graphics_release::isReleased()) return;
  graphics_release::setUpOnce(&setUpGraphics);
  const bool inGame = host::isInGame();
  // Traces the first frame and the first one in game; when the first frame is already in game,
  // they are the same one.
  frame.traceOn = !frame.firstFrameDone || (inGame && !frame.firstInGameFrameDone);
  traceFrame(inGame ? "first in game" : "first");
  perf::endFrame(currentEncounter ? currentEncounter->name() : nullptr,
                world_drawing::immediateContext());
  timed(perf::Update, [] { update(); });
  timed(perf::Windows, [] {
    // Read afresh, because the update just before may have unloaded or replaced the encounter.
    if (currentEncounter) currentEncounter->drawWindows();
    leaderboard::drawWindow(currentEncounter);
  });
  traceFrame("done");
  frame.firstFrameDone = true;
  frame.firstInGameFrameDone = frame.firstInGameFrameDone || inGame;
  frame.traceOn = false;
}

void onPostRender() {
  // A pending release runs before anything else, even when not loaded any more.
  graphics_release::runPending();
  if (!isLoaded() || graphics_release::isReleased()) return;
  graphics_release::setUpOnce(&setUpGraphics);
  screenshot::capture(host::swapChain());
}

// The order matters: combat is settled first, then the staged encounter passes the lobby and pack
// gates, then the switch happens, and only then the tick. The tick thus runs on the encounter this
// same update decided on.
void update() {
  if (!isLoaded()) return;
  const Services& s = services();

  traceFrame("following the game's frame");
  shared_moments::syncMoments();
  world_drawing::endFrame();

  traceFrame("reading the camera");
  graphics::updateCamera(host::mumbleLink());

  const Clock::time_point now = s.now();
  const float dt =
      frame.lastUpdate ? std::chrono::duration<float, std::milli>(now - *frame.lastUpdate).count()
                       : 0.0f;
  // Stored on every update, in game or not, so the first step after a loading screen does not
  // include the whole screen.
  frame.lastUpdate = now;

  if (host::isInGame()) {
    frame.outOfGameMs = 0.0f;
    traceFrame("checking where we stand");
    staging::update(dt);
    traceFrame("checking combat");
    if (inCombat(currentEncounter)) {
      frame.fighting = true;
      frame.combatIdleMs = 0.0f;
    } else if (frame.fighting) {
      frame.combatIdleMs += dt;
      // At 20 ms a frame, the 150th idle frame in a row reaches 3000 ms and ends the fight. Any
      // combat seen before that starts the count again.
      if (frame.combatIdleMs >= kCombatReleaseMs) releaseFight(currentEncounter, false);
    }
  } else {
    frame.outOfGameMs += dt;
    // A loading screen ends the fight, on every update until gameplay resumes.
    if (frame.outOfGameMs >= kOutOfGameReleaseMs) releaseFight(currentEncounter, true);
  }

  packs::update(dt);
  Encounter* chosen = s.stagedEncounter();

  traceFrame("updating the server connection");
  // Asks with the staged encounter, before the gate: the gate may turn it into null just because
  // the lobby is not joined yet, and the connection is needed most then.
  s.updateLobby(chosen != nullptr && needsLobby(chosen));
  chosen = lobbyGate(chosen, dt);
  if (chosen != nullptr) {
    if (const pack_format::PackFile* pack = chosen->dataPack()) {
      // A pack that is not Ready leaves nothing chosen, which holds back a new encounter and also
      // makes a running one leave.
      if (lobbyCalls().packs.need(*pack) != packs::Ready) chosen = nullptr;
    }
  }

  Encounter* current = currentEncounter;
  const bool sameMap = current != nullptr && current->stagingArea() != nullptr &&
                       current->stagingArea()->mapId == mumble_link::mapId(host::mumbleLink());
  // On its own map, an encounter no longer chosen is reset and lingers before it is unloaded.
  // Elsewhere, or without a staging area, this step is skipped and the switch below replaces it at
  // once.
  if (chosen != current && sameMap && !current->leaving) {
    log::debugFormat("leaving encounter: {}", current->name());
    clearGameCallbacks();
    current->reset();
    current->msLeaving = 0.0f;
    current->leaving = true;
  }
  // Leaving is seen through even when the same encounter is chosen again: it is unloaded here and
  // then loaded afresh below. Going to another map cuts the linger short.
  if (current != nullptr && current->leaving &&
      (!sameMap || current->msLeaving >= current->lingerTime())) {
    switchEncounter(nullptr);
  }
  // A lingering encounter blocks its successor. Once the step above has unloaded it, the pointer
  // is null and the successor loads within the same update.
  if (chosen != currentEncounter && (currentEncounter == nullptr || !currentEncounter->leaving)) {
    switchEncounter(chosen);
  }

  difficulty::sync(currentEncounter);

  if (Encounter* running = currentEncounter) {
    traceFrame("updating the encounter");
    timed(perf::Encounter, [&] { running->tick(dt); });
    if (running->clock.isRunning()) arcdps::flush();
  }

  runs::update(currentEncounter, dt);
  leaderboard::update(dt);
  if (leaderboard::takeSettingsChanged()) s.saveSettings();
}

// The game callbacks are cleared before the unload, so that none is left registered for an
// encounter being taken down. The pointer is set only after load has returned, so no reader finds
// a half-loaded encounter through it.
void switchEncounter(Encounter* next) {
  if (Encounter* current = currentEncounter) {
    log::info(fmt::format("unloading encounter: {}", current->name()));
    clearGameCallbacks();
    current->unload();
    log::debugFormat("unloaded encounter: {}", current->name());
    currentEncounter = nullptr;
  }
  if (next != nullptr) {
    log::info(fmt::format("loading encounter: {}", next->name()));
    next->msTicked = 0.0f;
    next->leaving = false;
    next->load();
    currentEncounter = next;
    log::info(fmt::format("loaded encounter: {}", next->name()));
  }
}

void onMoment(int moment) {
  const DrawingMoment counted;  // before loaded is read: see waitForMoments
  const Services& s = services();
  if (!isLoaded() || !host::isInGame()) return;
  // With the map open, these two moments draw nothing, notices included.
  if ((moment == world_drawing::BeforeWindows || moment == world_drawing::UiFinished) &&
      s.isMapOpen()) {
    return;
  }
  static std::atomic<std::uint8_t> traced[6];
  static constexpr const char* kNames[6] = {
      "drawing, step 1 of 6", "drawing, step 2 of 6", "drawing, step 3 of 6",
      "drawing, step 4 of 6", "drawing, step 5 of 6", "drawing, step 6 of 6"};
  // Both arrays above hold six entries, so only 0 to 5 may index them.
  if (moment < 0 || moment > 5) return;
  log::FirstRunTrace trace(traced[moment], &log::info, kNames[moment]);

  const world_drawing::MomentState* state = world_drawing::currentMoment();
  ID3D11DeviceContext* context = state ? state->context : nullptr;
  const Clock::time_point start = s.now();
  perf::beginGpuMoment(moment, context);
  if (moment == world_drawing::UiFinished) notices::draw();
  s.drawMarker(moment);
  if (Encounter* current = currentEncounter) {
    timed(perf::EncounterDrawing, [&] {
      current->draw(moment);
      current->drawOverlay(moment);
    });
  }
  graphics::endMoment();
  perf::endGpuMoment(context);
  perf::addMomentTime(moment, msSince(start));
}

unsigned onWindowMessage(void* window, unsigned message, std::uintptr_t wParam,
                         std::intptr_t lParam) {
  constexpr unsigned kKeyDown = 0x0100, kSysKeyDown = 0x0104;
  constexpr unsigned kLButtonDown = 0x0201, kLButtonDblClk = 0x0203;
  constexpr unsigned kRButtonDown = 0x0204, kRButtonDblClk = 0x0206;
  const Services& s = services();
  const bool keyDown = message == kKeyDown || message == kSysKeyDown;
  const bool buttonDown = message == kLButtonDown || message == kLButtonDblClk ||
                          message == kRButtonDown || message == kRButtonDblClk;
  if (ImGui::GetCurrentContext() != nullptr) {
    const ImGuiIO& io = ImGui::GetIO();
    // Input meant for ImGui is passed on before the mouse filter sees it, so typing or clicking in
    // a window cannot be consumed there.
    if (keyDown && io.WantTextInput) return 1;
    if (buttonDown && io.WantCaptureMouse && s.cursorShowing()) return 1;
  }
  static std::atomic<std::uint8_t> traced;
  log::FirstRunTrace trace(traced, &log::info, "window messages");
  // The filter answers true for a message it consumes, which is 0 in this procedure's terms.
  return s.filterMouseMessage(window, message, wParam, lParam) ? 0 : 1;
}

}  // namespace tsn::addon
