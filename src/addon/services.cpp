// The real modules behind the spine's calls, as the DLL links them.
#include "addon/services.h"

#include "addon/encounter_table.h"
#include "addon/lifecycle.h"
#include "addon/single_instance.h"
#include "core/file_dialog.h"
#include "core/perf.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "drawing/camera.h"
#include "drawing/graphics.h"
#include "drawing/screenshot.h"
#include "drawing/shared_moments.h"
#include "drawing/world_drawing.h"
#include "framework/registry.h"
#include "framework/staging.h"
#include "game/chat.h"
#include "game/combat_tracker.h"
#include "game/effect_hook.h"
#include "game/gadgets.h"
#include "game/input_binds.h"
#include "game/input_hold.h"
#include "game/player_positions.h"
#include "game/squad.h"
#include "leaderboard/leaderboard.h"
#include "leaderboard/runs.h"
#include "packs/packs.h"
#include "physics/bullet.h"
#include "server/lobby.h"
#include "web/web.h"

namespace tsn::addon {
namespace {

// Each entry is a plain function pointer, so the two lambdas must stay free of captures to
// convert. The first also supplies a second argument, and encounterConstructors() runs only when
// createEncounters is called, not when the table is built. The initialisers have to follow the
// order of the fields in Services or the file does not compile. An entry left out does compile but
// leaves that pointer null, so a new field in Services needs its line here as well.
const Services kModules{
    .modulePath = &modulePath,
    .systemText = &systemText,
    .claimSingleInstance = &single_instance::claim,
    .releaseSingleInstance = &single_instance::release,

    .createEncounters = [](void* link) { encounters::create(link, encounterConstructors()); },
    .installEffectHook = &effect_hook::install,
    .installWorldDrawing = &world_drawing::install,
    .startPool = &thread_pool::start,
    .startPhysics = &bullet::start,
    .loadSettings = &settings::load,
    .startChat = &chat::start,
    .installKeyBinds = &input_binds::install,
    .startPlayerPositions = &player_positions::start,
    .startGadgets = &gadgets::start,
    .installCombatTracker = &combat_tracker::install,
    .startLobby = &server::start,
    .openWeb = &web::open,
    .setUpPacks = &packs::setUp,

    .saveSettings = &settings::save,
    .stopLobby = &server::stop,
    .closeWeb = &web::close,
    .shutDownLeaderboard = &leaderboard::shutDown,
    .stopPlayerPositions = &player_positions::stop,
    .stopGadgets = &gadgets::stop,
    .uninstallCombatTracker = &combat_tracker::uninstall,
    .stopChat = &chat::stop,
    .unloadKeyBinds = &input_binds::unload,
    .closeFileDialog = &file_dialog::stop,
    .stopPool = &thread_pool::stop,
    .stopPhysics = &bullet::stop,
    .shutDownPacks = &packs::shutDown,
    .uninstallEffectHook = &effect_hook::uninstall,
    .destroyEncounters = &encounters::destroy,

    .takeDevice = &world_drawing::takeDevice,
    .startGraphics = [](const void* link) { graphics::startGraphics(link); },
    .joinMoments = &shared_moments::joinMoments,
    .releaseGpuTimer = &perf::releaseGpuTimer,
    .leaveMoments = &shared_moments::leaveMoments,
    .unloadScreenshot = &screenshot::unload,
    .unloadWorldDrawing = &world_drawing::unload,
    .stopGraphics = &graphics::stopGraphics,

    .lobby = [] {
      // This lambda is called on the spot, once, while the table is initialised. It works on a
      // copy, so server::kLobbyCalls itself keeps its own packs entry, and a later change to that
      // object would not reach this table.
      LobbyCalls calls = server::kLobbyCalls;
      // The whole packs group is replaced, not merged: whatever the server's table held there is
      // dropped, and a call not named here falls back to its default.
      calls.packs = {.statusText = &packs::statusText,
                     .need = &packs::need,
                     .mesh = &packs::mesh,
                     .splats = &packs::splats,
                     .skin = &packs::skin};
      return calls;
    }(),

    .now = &Clock::now,
    .isMapOpen = &graphics::isMapOpen,
    .stagedEncounter = &staging::activeEncounter,
    .squadCharacters = &squad::memberCharacters,
    .updateLobby = &server::updateLobby,
    .abandonRun = &runs::abandon,
    .drawMarker = &staging::drawMarker,
    .filterMouseMessage = &input_hold::filterMouseMessage,
    .cursorShowing = &cursorShowing,
};

}  // namespace

// The reference stays good until the DLL unloads. Don't call this from another file's global
// initialiser, since the order between files is not fixed and the table may not be filled yet.
const Services& services() { return kModules; }

}  // namespace tsn::addon
