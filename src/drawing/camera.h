#pragma once
// The game's camera, rebuilt once a frame from the MumbleLink block: position
// and axes in game units and axes, field of view, interface scale, and the
// matrices every pipeline and screen projection uses. Render thread only.
//
// Game units are inches; game axes are x = MumbleLink x, y = MumbleLink z,
// z = -(MumbleLink y), so z points down and the ground is the x-y plane.
// Matrices follow glm (column-major, clip = projection * view * point) with the
// Direct3D depth range 0 to 1.

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tsn::graphics {

// The start of the game's MumbleLink block, as far as the camera reads it. The
// block is the game's and is written while we read it, so it is copied whole
// before any field is looked at.
struct MumbleLink {
  std::uint32_t version;
  std::uint32_t tick;  // 0: the game never wrote the block
  std::uint8_t avatarAndName[548];
  float cameraPosition[3];  // metres, MumbleLink axes
  float cameraFront[3];
  float cameraTop[3];
  char16_t identity[256];  // JSON, zero-terminated when it is shorter
  std::uint32_t contextLength;
  std::uint8_t serverAndMap[48];
  std::uint32_t uiState;  // bit 0: the world map is open
};
static_assert(sizeof(MumbleLink) == 1160);
static_assert(offsetof(MumbleLink, tick) == 4);
static_assert(offsetof(MumbleLink, cameraPosition) == 556);
static_assert(offsetof(MumbleLink, cameraFront) == 568);
static_assert(offsetof(MumbleLink, cameraTop) == 580);
static_assert(offsetof(MumbleLink, identity) == 592);
static_assert(offsetof(MumbleLink, uiState) == 1156);

inline constexpr float kDefaultFieldOfView = 1.222f;

struct Camera {
  bool valid = false;  // built this frame
  glm::vec3 position{0.0f};  // inches, game axes
  glm::vec3 forward{0.0f, 0.0f, 1.0f};  // unit view direction
  glm::vec3 up{0.0f, 1.0f, 0.0f};  // unit up as used, before orthogonalising
  float fieldOfView = kDefaultFieldOfView;  // vertical, radians
  float displayWidth = 0.0f;  // the host's interface display size
  float displayHeight = 0.0f;
  float uiScale = 1.0f;  // the game's interface scale
  glm::mat4 view{1.0f};  // world to camera
  glm::mat4 projection{1.0f};  // camera to clip
  glm::mat4 viewProjection{1.0f};
};

// The sizes the camera reads besides MumbleLink, fed once a frame before the
// rebuild (by the drawing moments module, which has them): the host's interface
// display size (Dear ImGui's) and the mask target's width / height, 0 while unknown.
void setScreenSources(float displayWidth, float displayHeight, float maskAspect);

// Once a frame, before the encounter logic, with the game's MumbleLink block
// (null when there is none). False when the block could not be built: it then
// holds the defaults with valid false, and world drawing draws nothing.
bool updateCamera(const void* mumbleLink);
// Back to the defaults, with the map closed (at graphics stop).
void resetCamera();
const Camera& camera();

// The world map is open this frame.
bool isMapOpen();
// The interface scale; 0 when the camera is not valid.
float uiScale();

// The pixel size of the target being drawn, fed by the drawing moments module as
// each moment begins and ends; outside a moment there is none.
void setMomentTarget(std::uint32_t width, std::uint32_t height);
void clearMomentTarget();

struct ScreenPoint {
  float x = 0.0f;  // pixels of the current moment's target
  float y = 0.0f;
  float depth = 0.0f;  // clip w: inches along the view direction
  bool visible = false;
};
ScreenPoint worldToScreen(const glm::vec3& point);

// Pixels of the current moment's target per interface unit of the host: the
// target's height over the display's while the camera is valid, else 1; 0
// outside a moment.
float pixelsPerUnit();
// The current moment's target in interface units; (0, 0) outside a moment.
glm::vec2 screenSize();
// The game's base text height in pixels; 0 when the camera is not valid.
float baseTextPx();
// In front of the camera and inside its four side planes (near and far are not
// tested). False when the camera is not valid.
bool sphereVisible(const glm::vec3& centre, float radius);

}  // namespace tsn::graphics
