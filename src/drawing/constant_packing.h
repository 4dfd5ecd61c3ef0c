#pragma once
// What every pipeline does alike when it turns a record into shader constants:
// the camera, colours into 0..1 channels, the records' clamps, the finite
// checks and the shaders' clock. A clamp takes a NaN to its lower end (std::clamp and std::max
// would pass it on), so no NaN reaches a shader and blends a broken pixel into
// the game's picture.
//
// Records come from encounters and packs, so any float in them may be a NaN or
// an infinity. Every one is made finite as it is packed: a clamped value that
// is not finite takes the clamp's lower end, a value passed on unclamped takes
// 0, and a record whose place or extent is not finite is left out. Each such
// cause is said once a load through the log, naming what is drawn instead.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <glm/matrix.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "drawing/camera.h"

namespace tsn::graphics {

// The camera into a pipeline's constants, by the names they all give it:
// cameraPosition, farPlane and cameraForward, and the view-projection and its
// inverse where the shaders read them.
template <class Constants>
void putCamera(Constants& constants, const Camera& view, float farPlane) {
  if constexpr (requires { constants.viewProjection; }) {
    std::memcpy(constants.viewProjection, &view.viewProjection[0][0], sizeof constants.viewProjection);
  }
  if constexpr (requires { constants.inverseViewProjection; }) {
    const glm::mat4 inverse = glm::inverse(view.viewProjection);
    std::memcpy(constants.inverseViewProjection, &inverse[0][0], sizeof constants.inverseViewProjection);
  }
  std::memcpy(constants.cameraPosition, &view.position[0], sizeof constants.cameraPosition);
  constants.farPlane = farPlane;
  std::memcpy(constants.cameraForward, &view.forward[0], sizeof constants.cameraForward);
}

// One byte of a colour (red in the low byte) as 0..1.
constexpr float colourChannel(std::uint32_t colour, int channel) {
  return static_cast<float>((colour >> (8 * channel)) & 0xFFu) / 255.0f;
}

// Red, green and blue of a colour as 0..1, into three floats; the alpha byte is not used.
constexpr void colourToRgb(std::uint32_t colour, float* rgb) {
  for (int i = 0; i < 3; ++i) rgb[i] = colourChannel(colour, i);
}

// The value, or the least when it is below it or NaN.
constexpr float atLeast(float value, float least) { return value > least ? value : least; }

// The value held in least..most; NaN gives the least.
constexpr float within(float value, float least, float most) {
  return value > least ? (value < most ? value : most) : least;
}

inline bool finite(float value) { return std::isfinite(value); }
inline bool finite(const glm::vec2& v) { return finite(v.x) && finite(v.y); }
inline bool finite(const glm::vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
// A placement matrix.
inline bool finite(const float (&matrix)[16]) {
  for (float value : matrix) {
    if (!finite(value)) return false;
  }
  return true;
}

// One way a record's value can fail to reach the shaders as given. Said as
// "<what> was not a finite number, so <instead>.", at most once a load.
class InputCause {
 public:
  constexpr InputCause(const char* what, const char* instead) : what_(what), instead_(instead) {}
  InputCause(const InputCause&) = delete;
  InputCause& operator=(const InputCause&) = delete;

  // Logs the warning unless this load has already.
  void say();
  std::string text() const;

 private:
  const char* what_;
  const char* instead_;
  std::atomic<std::uint32_t> saidInLoad_{0};
};

// A new load: every cause may be said once more. The graphics stop calls it.
void newInputLoad();

// The value when it is finite, else `instead`, with the cause said.
inline float finiteOr(float value, float instead, InputCause& cause) {
  if (finite(value)) return value;
  cause.say();
  return instead;
}
// A value passed on unclamped: 0 when it is not finite.
inline float passed(float value, InputCause& cause) { return finiteOr(value, 0.0f, cause); }
inline glm::vec2 passed(const glm::vec2& v, InputCause& cause) {
  return {passed(v.x, cause), passed(v.y, cause)};
}
inline glm::vec3 passed(const glm::vec3& v, InputCause& cause) {
  return {passed(v.x, cause), passed(v.y, cause), passed(v.z, cause)};
}
// The clamps of a record's value: anything not finite takes the lower end.
inline float atLeast(float value, float least, InputCause& cause) {
  return atLeast(finiteOr(value, least, cause), least);
}
inline float within(float value, float least, float most, InputCause& cause) {
  return within(finiteOr(value, least, cause), least, most);
}
// True when the record's place or extent is finite; else the cause is said and
// the record is left out.
inline bool drawable(bool finiteGeometry, InputCause& cause) {
  if (!finiteGeometry) cause.say();
  return finiteGeometry;
}

// Seconds since a pipeline was made as its shaders' clock, which wraps every
// hour so that a long session keeps its animations' float precision; 0 for a
// time that is not above 0.
inline float shaderClock(double seconds) {
  if (!(seconds > 0.0)) return 0.0f;
  return static_cast<float>(std::fmod(seconds, 3600.0));
}

}  // namespace tsn::graphics
