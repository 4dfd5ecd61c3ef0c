#include "drawing/camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include <glm/geometric.hpp>
#include <nlohmann/json.hpp>

namespace tsn::graphics {
namespace {

constexpr float kInchesPerMetre = 1.0f / 0.0254f;
constexpr float kShortest = 0.0001f;
// Camera depth 8 maps to 0 and about 400,000 to 1; the exact values are the
// game's own, so our depth lines up with the depth it wrote.
const float kDepthScale = std::bit_cast<float>(0x3F8000A8u);   // 1.00002
const float kDepthOffset = std::bit_cast<float>(0xC1000054u);  // -8.00008

struct Moment {
  bool active = false;
  float width = 0.0f;
  float height = 0.0f;
};

// What the identity text last said, so the JSON is parsed only when it changes.
struct IdentityCache {
  std::u16string text;
  float fieldOfView = 0.0f;  // 0: none
  int interfaceSize = -1;  // -1: none
};

struct ScreenSources {
  float displayWidth = 0.0f;
  float displayHeight = 0.0f;
  float maskAspect = 0.0f;
};

Camera block;
bool mapOpen = false;
ScreenSources screen;
Moment moment;
IdentityCache identity;

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 toGameAxes(const float (&v)[3]) { return {v[0], v[2], -v[1]}; }

// The text is zero-terminated only when it is shorter than its room.
std::u16string identityText(const MumbleLink& link) {
  const char16_t* begin = link.identity;
  const char16_t* end = std::find(begin, begin + std::size(link.identity), u'\0');
  return std::u16string(begin, end);
}

void parseIdentity(const std::u16string& text, IdentityCache& out) {
  // Names may hold any character; the two numbers wanted are plain ASCII.
  std::string narrow(text.size(), '?');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 128) narrow[i] = static_cast<char>(text[i]);
  }
  const nlohmann::json json = nlohmann::json::parse(narrow, nullptr, false);
  if (!json.is_object()) return;
  if (const auto fov = json.find("fov"); fov != json.end() && fov->is_number()) {
    // Half a turn or more has no projection: it counts as none.
    const double value = fov->get<double>();
    if (value > 0.0 && value < std::numbers::pi) out.fieldOfView = static_cast<float>(value);
  }
  if (const auto size = json.find("uisz"); size != json.end() && size->is_number_integer()) {
    constexpr std::int64_t kMost = std::numeric_limits<int>::max();
    out.interfaceSize =
        size->is_number_unsigned()
            ? static_cast<int>(std::min<std::uint64_t>(size->get<std::uint64_t>(), kMost))
            : static_cast<int>(std::clamp<std::int64_t>(size->get<std::int64_t>(), -kMost, kMost));
  }
}

// (field of view, interface size); (0, -1) for none.
const IdentityCache& readIdentity(const std::u16string& text) {
  static const IdentityCache kNone{};
  if (text.empty()) return kNone;
  if (text != identity.text) {
    identity = IdentityCache{text, 0.0f, -1};
    parseIdentity(text, identity);
  }
  return identity;
}

float interfaceScale(float width, float height, int interfaceSize) {
  constexpr float kBySize[] = {0.9f, 1.0f, 1.11f, 1.22f};
  const float k = interfaceSize >= 0 && interfaceSize < 4 ? kBySize[interfaceSize] : 1.0f;
  return std::min(std::min(width, 1024.0f) / 1024.0f, std::min(height, 768.0f) / 768.0f) * k;
}

// A top that is missing, or along the view direction, gives no side axis: then
// the world's up is used, and north when the camera looks straight along that.
glm::vec3 usableUp(const glm::vec3& given, const glm::vec3& forward) {
  const glm::vec3 candidates[] = {given, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
  for (const glm::vec3& up : candidates) {
    const float length = glm::length(up);
    if (!std::isfinite(length) || length <= kShortest) continue;
    const glm::vec3 unit = up / length;
    if (glm::length(glm::cross(unit, forward)) > kShortest) return unit;
  }
  return candidates[2];  // not reached: forward is a unit vector
}

// Left-handed look-at: the rotation's rows are side, up and forward.
glm::mat4 lookAlong(const glm::vec3& position, const glm::vec3& f, const glm::vec3& up) {
  const glm::vec3 s = glm::normalize(glm::cross(up, f));
  const glm::vec3 u = glm::cross(f, s);
  glm::mat4 view{1.0f};
  for (int i = 0; i < 3; ++i) {
    view[i][0] = s[i];
    view[i][1] = u[i];
    view[i][2] = f[i];
  }
  view[3][0] = -glm::dot(s, position);
  view[3][1] = -glm::dot(u, position);
  view[3][2] = -glm::dot(f, position);
  return view;
}

glm::mat4 perspective(float fieldOfView, float aspect) {
  const float t = std::tan(fieldOfView * 0.5f);
  glm::mat4 projection{0.0f};
  projection[0][0] = 1.0f / (t * aspect);
  projection[1][1] = 1.0f / t;
  projection[2][2] = kDepthScale;
  projection[2][3] = 1.0f;
  projection[3][2] = kDepthOffset;
  return projection;
}

// Row r of the view-projection without its constant.
glm::vec3 row(int r) {
  const glm::mat4& m = block.viewProjection;
  return {m[0][r], m[1][r], m[2][r]};
}

}  // namespace

void setScreenSources(float displayWidth, float displayHeight, float maskAspect) {
  screen = ScreenSources{displayWidth, displayHeight, maskAspect};
}

bool updateCamera(const void* mumbleLink) {
  resetCamera();
  if (mumbleLink == nullptr) return false;
  MumbleLink link;
  std::memcpy(&link, mumbleLink, sizeof link);
  if (link.tick == 0) return false;

  // Written so that a NaN size fails too.
  if (!(screen.displayWidth >= 1.0f) || !(screen.displayHeight >= 1.0f)) return false;
  Camera next;
  next.displayWidth = screen.displayWidth;
  next.displayHeight = screen.displayHeight;

  // Finite metres can still overflow as inches.
  next.position = toGameAxes(link.cameraPosition) * kInchesPerMetre;
  const glm::vec3 front = toGameAxes(link.cameraFront);
  if (!finite(next.position) || !finite(front)) return false;
  const float frontLength = glm::length(front);
  if (!std::isfinite(frontLength) || frontLength < kShortest) return false;
  next.forward = front / frontLength;
  next.up = usableUp(toGameAxes(link.cameraTop), next.forward);

  const IdentityCache& said = readIdentity(identityText(link));
  if (said.fieldOfView > 0.0f) next.fieldOfView = said.fieldOfView;
  next.uiScale = interfaceScale(next.displayWidth, next.displayHeight, said.interfaceSize);

  next.view = lookAlong(next.position, next.forward, next.up);
  const float aspect = screen.maskAspect > 0.0f ? screen.maskAspect
                                                 : next.displayWidth / next.displayHeight;
  next.projection = perspective(next.fieldOfView, aspect);
  next.viewProjection = next.projection * next.view;
  next.valid = true;

  block = next;
  mapOpen = (link.uiState & 0x01u) != 0;
  return true;
}

void resetCamera() {
  block = Camera{};
  mapOpen = false;
}

const Camera& camera() { return block; }

bool isMapOpen() { return mapOpen; }

float uiScale() { return block.valid ? block.uiScale : 0.0f; }

void setMomentTarget(std::uint32_t width, std::uint32_t height) {
  moment = Moment{true, static_cast<float>(width), static_cast<float>(height)};
}

void clearMomentTarget() { moment = Moment{}; }

ScreenPoint worldToScreen(const glm::vec3& point) {
  if (!block.valid) return {};
  const glm::vec4 clip = block.viewProjection * glm::vec4(point, 1.0f);
  if (!(clip.w > 0.0f)) return {};
  ScreenPoint pixel;
  pixel.x = (clip.x / clip.w * 0.5f + 0.5f) * moment.width;
  pixel.y = (0.5f - clip.y / clip.w * 0.5f) * moment.height;
  pixel.depth = clip.w;
  pixel.visible = true;
  return pixel;
}

float pixelsPerUnit() {
  if (!moment.active) return 0.0f;
  if (block.valid && block.displayHeight > 0.0f) return moment.height / block.displayHeight;
  return 1.0f;
}

glm::vec2 screenSize() {
  const float perUnit = pixelsPerUnit();
  if (!(perUnit > 0.0f)) return {0.0f, 0.0f};
  return {moment.width / perUnit, moment.height / perUnit};
}

float baseTextPx() {
  if (!block.valid) return 0.0f;
  return 12.0f * block.uiScale * pixelsPerUnit();
}

bool sphereVisible(const glm::vec3& centre, float radius) {
  if (!block.valid) return false;
  const glm::mat4& m = block.viewProjection;
  const glm::vec3 x = row(0), y = row(1), w = row(3);
  const float d = glm::dot(w, centre) + m[3][3];
  return d > -glm::length(w) * radius &&
         std::abs(glm::dot(x, centre) + m[3][0]) < d + glm::length(x) * radius &&
         std::abs(glm::dot(y, centre) + m[3][1]) < d + glm::length(y) * radius;
}

}  // namespace tsn::graphics
