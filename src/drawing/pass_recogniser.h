#pragma once
// Recognises the game's passes from the render targets it binds on its immediate
// context, and decides when each drawing moment fires. It sees each binding
// before it takes effect, described plainly, so it runs without a device.

#include <array>
#include <cstdint>

namespace tsn::world_drawing {

// A texture behind a view, compared by identity.
struct TextureInfo {
  const void* id = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;  // DXGI_FORMAT
  std::uint32_t samples = 1;
};

// One OMSetRenderTargets call: the first target (only when the count is not 0)
// and the depth-stencil's texture.
struct Binding {
  TextureInfo target;  // id null: none
  TextureInfo depth;   // id null: none
};

struct ClipPair {
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
};

// What the recogniser asks of the device side.
class RecogniserSink {
 public:
  virtual ~RecogniserSink() = default;
  // Makes (or reuses) the views on the mask and the linear depth.
  virtual bool makeViews(const TextureInfo& mask, const TextureInfo& linearDepth) = 0;
  // The game's current (near, far), or (0, 0) when it cannot be read.
  virtual ClipPair readClipPlanes() = 0;
  // Keeps this binding's views, to bind the interface pass again for later moments.
  virtual void keepInterfaceViews() = 0;
  // The viewport over the whole interface target, for the windows marker's moment.
  virtual void fitViewportToInterface() = 0;
  virtual void fire(int moment) = 0;
};

enum class PassState : int {
  NoPrepass = 0,
  Prepass = 1,
  LinearDepthSeen = 2,
  SurfacePass = 3,
  AfterSurfacePass = 4,
  InterfacePass = 5,
  FrameComplete = 6,
  NoViews = 7,
};

struct PassRecogniser {
  PassState state = PassState::NoPrepass;
  const void* mask = nullptr;
  TextureInfo maskInfo;
  const void* worldDepth = nullptr;
  TextureInfo linearDepth;
  const void* surfaceTarget = nullptr;
  const void* interfaceTarget = nullptr;
  const void* previousTarget = nullptr;
  const void* previousDepth = nullptr;
  std::array<bool, 6> fired{};
  int copies = 0;
  ClipPair candidate;
  ClipPair observation;
};

// The swap chain's buffer size, for the interface pass's aspect (0 height: unknown).
struct SwapSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

void recogniseBinding(PassRecogniser& frame, const Binding& binding, SwapSize swap,
                      RecogniserSink& sink);
// A CopySubresourceRegion of the game's: the first two of the surface pass fire 0 and 1.
void recogniseCopy(PassRecogniser& frame, RecogniserSink& sink);
// Marks a moment fired and hands it to the sink.
void fire(PassRecogniser& frame, int moment, RecogniserSink& sink);

// The camera's clip planes, voted over the last 32 frames that showed them:
// a single odd frame (a cut-scene, a portrait) never moves them.
struct ClipPlaneVote {
  std::array<ClipPair, 32> ring{};
  int next = 0;
  int filled = 0;
  ClipPair current;
};
void addObservation(ClipPlaneVote& vote, ClipPair observation);

}  // namespace tsn::world_drawing
