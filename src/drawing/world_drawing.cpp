// The platform-free half of the drawing moments: what install finds in the
// game, the clip planes, the device's owner thread, and publishing a moment.
// The Direct3D side (device, hooks, views, the mask copy) is world_drawing_win.cpp.
#include "drawing/world_drawing.h"

#include <imgui.h>

#include <atomic>
#include <thread>

#include "drawing/camera.h"
#include "drawing/world_drawing_platform.h"
#include "game/game_image.h"
#include "game/signatures.h"

namespace tsn::world_drawing {
namespace {

detail::Installed loaded;
ClipPlaneVote planes;
// Asked from any thread: the device by the other modules, the moment by the
// detours on whatever thread the game draws.
std::atomic<ID3D11Device*> heldDevice{nullptr};
std::atomic<ID3D11DeviceContext*> heldContext{nullptr};
std::atomic<std::thread::id> renderThread{};
std::atomic<bool> offThreadWarned{false};
std::atomic<const MomentState*> moment{nullptr};
std::uint32_t maskWidth = 0;
std::uint32_t maskHeight = 0;

void publish(const MomentState* state) {
  moment.store(state);
  if (state != nullptr) {
    graphics::setMomentTarget(static_cast<std::uint32_t>(state->width),
                              static_cast<std::uint32_t>(state->height));
  } else {
    graphics::clearMomentTarget();
  }
}

}  // namespace

namespace detail {

Installed& installed() { return loaded; }
ClipPlaneVote& vote() { return planes; }

ClipPair readClipPlanes() {
  // The addresses come from signatures: after a game patch they may point
  // anywhere, so every read is guarded and the count only ever indexes through it.
  if (!loaded.clipPlanesResolved) return {};
  std::uint32_t count = 0;
  const void* array = nullptr;
  if (!gamelib::readMemory(loaded.clipPlaneCount, &count, sizeof count) || count == 0) return {};
  if (!gamelib::readMemory(loaded.clipPlaneArray, &array, sizeof array) || array == nullptr) return {};
  float pair[2] = {};
  const auto* last = static_cast<const unsigned char*>(array) + (std::uint64_t{count} - 1) * sizeof pair;
  if (!gamelib::readMemory(last, pair, sizeof pair)) return {};
  return {pair[0], pair[1]};
}

void setDevice(ID3D11Device* device, ID3D11DeviceContext* context) {
  heldDevice.store(device);
  heldContext.store(context);
  renderThread.store(std::this_thread::get_id());
}

ID3D11DeviceContext* context() { return heldContext.load(); }

void forgetRenderThread() { renderThread.store(std::thread::id()); }

void setMaskSize(std::uint32_t width, std::uint32_t height) {
  maskWidth = width;
  maskHeight = height;
}

void runMoment(int index, const MomentState& state) {
  publish(&state);
  if (loaded.callback != nullptr) loaded.callback(index);
  publish(nullptr);
}

void feedCamera() {
  float width = 0.0f;
  float height = 0.0f;
  if (ImGui::GetCurrentContext() != nullptr) {
    width = ImGui::GetIO().DisplaySize.x;
    height = ImGui::GetIO().DisplaySize.y;
  }
  graphics::setScreenSources(width, height, maskAspect());
}

void forgetInstall() {
  loaded = Installed{};
  planes = ClipPlaneVote{};
  offThreadWarned.store(false);
  maskWidth = 0;
  maskHeight = 0;
}

}  // namespace detail

bool install(const host::HookOps& hooks, SwapChainSource swapChain, MomentCallback callback,
             log::LogFunction info, log::LogFunction error) {
  loaded = detail::Installed{};
  planes = ClipPlaneVote{};
  loaded.ops = hooks;
  loaded.swapChain = swapChain;
  loaded.callback = callback;
  loaded.info = info;
  loaded.error = error;
  info("world drawing: searching the game");
  const gamelib::GameImage* game = gamelib::image();
  if (game != nullptr) {
    loaded.clipPlaneCount = game->find(gamelib::signatures::kClipPlaneCount);
    loaded.clipPlaneArray = game->find(gamelib::signatures::kClipPlaneArray);
  }
  loaded.clipPlanesResolved = loaded.clipPlaneCount != nullptr && loaded.clipPlaneArray != nullptr;
  if (!loaded.clipPlanesResolved) {
    error("Nothing is drawn into the world: the game's clip planes could not be found.");
  }
  // The rest of the addon loads either way: only world drawing needs the planes.
  return true;
}

const MomentState* currentMoment() { return moment.load(); }

ID3D11Device* device() {
  const std::thread::id owner = renderThread.load();
  if (owner != std::thread::id() && std::this_thread::get_id() != owner && !offThreadWarned.exchange(true)) {
    const log::LogFunction error = loaded.error != nullptr ? loaded.error : &log::error;
    error(
        "world drawing: the device was asked for off the render thread, which races the game's "
        "drawing and can freeze it or lose the device. This is a bug.");
  }
  return heldDevice.load();
}

ID3D11DeviceContext* immediateContext() { return heldContext.load(); }

float maskAspect() {
  if (maskHeight == 0) return 0.0f;
  return static_cast<float>(maskWidth) / static_cast<float>(maskHeight);
}

void setCurrentMoment(const MomentState* state) { publish(state); }

void drawAtMoments(int index, const MomentState& state) {
  // The other addon's sizes are its mask's up to the interface pass.
  if (index <= UiStarted) {
    detail::setMaskSize(static_cast<std::uint32_t>(state.width), static_cast<std::uint32_t>(state.height));
  }
  detail::runMoment(index, state);
}

}  // namespace tsn::world_drawing
