// What the Escort shows: the hazards' circles on the ground, the lamp posts and
// the fires, the fog with its floor and the lamps' lights, the wall of fog, the
// progress rings over lamps and torches, the floating texts and the sanity bar.
// Reads the encounter's state and changes nothing in it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include <glm/gtc/type_ptr.hpp>

#include "drawing/camera.h"
#include "drawing/drawing_api.h"
#include "drawing/fonts.h"
#include "drawing/palette.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "encounters/escort/easing.h"
#include "encounters/escort/escort.h"
#include "encounters/escort/sanity.h"
#include "framework/area.h"
#include "framework/lobby_calls.h"

namespace tsn::escort {
namespace {

// Gives the smoke plumes and the fog's drift one wind, so both move the same way; the vector is
// 130 units long.
constexpr glm::vec3 kWind{-117.13863f, -56.378551f, 0.0f};
constexpr float kLampScale = 380.0f;
constexpr float kLampHead = 0.99f;  // the head stands this far up the one-unit post
constexpr float kHazardReach = 120.0f;
constexpr float kWallHalfWidth = 3000.0f;
constexpr float kWallBelowRoad = 500.0f;
constexpr float kWallHeight = 1100.0f;
constexpr std::uint32_t kWallColour = 0xdcd4cdu;
constexpr std::uint32_t kRingColour = 0xaadcffu;
constexpr float kTorchRingAbove = 80.0f;
constexpr glm::vec2 kBarSize{280.0f, 32.0f};
constexpr float kBarTextSize = 24.0f;
constexpr std::uint32_t kWhite = 0xffffffffu;
constexpr std::array<std::uint32_t, 7> kSanityColours{0xff3cc828u, 0xff28e6a0u, 0xff28dcfau, 0xff1e8cfau,
                                                      0xff1e23e1u, 0xffa02882u, 0xff000000u};

// value, 0..255, rounded into the alpha byte over the colour's red, green and blue.
std::uint32_t alphaOver(std::uint32_t rgb, float value) {
  // The clamp comes before the cast, so a negative or oversized value can neither wrap nor spill
  // past the top byte. For example 127.5 rounds to 128 and gives an alpha of 0x80.
  const auto alpha = static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
  return (alpha << 24) | (rgb & 0x00ffffffu);
}
std::uint32_t withAlpha(std::uint32_t rgb, float alpha01) { return alphaOver(rgb, clamp01(alpha01) * 255.0f); }

// Only drawn: no copy judges anything by a lamp's facing.
glm::vec2 facingOf(float degrees) {
  // Sine goes into x and cosine into y, so 0 degrees faces +y and 90 degrees faces +x.
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  return {std::sin(radians), std::cos(radians)};
}

glm::vec3 lampHead(const Lamp& lamp) {
  const glm::mat4 placement = graphics::modelMatrix(lamp.position, facingOf(lamp.facing), kLampScale);
  return glm::vec3(placement * glm::vec4(0.0f, 0.0f, -kLampHead, 1.0f));
}

}  // namespace

// Called with each drawing moment; moments without a case draw nothing. The ground circles, the
// models and fires, and the fog each have their own moment, while rings and texts share one, with
// the texts over the rings.
void Escort::draw(int moment) {
  switch (moment) {
    case world_drawing::AfterOpaque: drawGround(); break;
    case world_drawing::AfterDecals: drawModelsAndFires(); break;
    case world_drawing::WorldFinished: drawFogAndWall(); break;
    case world_drawing::UiStarted:
      drawRings();
      drawTexts(texts);
      break;
    case world_drawing::BeforeWindows:
      if (inForce.sanity_enabled && !leaving) drawSanityBar();
      break;
    default: break;
  }
}

void Escort::drawOverlay(int moment) { drawLivesOverlay(moment); }

void Escort::drawGround() {
  if (hazards.empty()) return;
  const std::uint32_t danger = palette::colour(palette::Danger);
  // The second colour keeps the red, green and blue of the danger colour and swaps its alpha for
  // 0x28, which is 40 of 255.
  const AreaStyle style = applyPalette(AreaStyle{danger, (danger & 0x00ffffffu) | 0x28000000u, 4.0f, 0, 0}, 1.0f);
  for (const glm::vec3& hazard : hazards) queueArea(Area::circle(hazard, kHazardRadius), style, kHazardReach);
}

// Kind 0 gets a post model and kind 2 a fire; kind 1 gets neither here and shows only through its
// fog light and ring. The three member vectors are cleared and refilled on each call, so nothing
// in them carries over between frames.
void Escort::drawModelsAndFires() {
  const float fade = visibilityFade();
  instances_.clear();
  const std::uint32_t colour = withAlpha(0x282a2du, fade);
  for (const Lamp& lamp : lamps) {
    if (lamp.kind != 0) continue;
    graphics::ModelInstance instance{};
    const glm::mat4 placement = graphics::modelMatrix(lamp.position, facingOf(lamp.facing), kLampScale);
    // Copies glm's column-major floats as they lie in memory, so the placement field must share
    // that layout and hold no more than 16 floats.
    std::memcpy(instance.placement, glm::value_ptr(placement), sizeof instance.placement);
    instance.colour = colour;
    instance.rimColour = 0;
    instances_.push_back(instance);
  }
  graphics::drawModels(lobbyCalls().packs.mesh("LAMP"), instances_, fade >= 1.0f ? 1 : 0, nullptr);

  plumes_.clear();
  flames_.clear();
  const float now = escortClock();
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    const Lamp& lamp = lamps[i];
    if (lamp.kind != 2) continue;
    const float b = lampBrightness(static_cast<int>(i), now, true) * fade;
    // Written as a negated test so that a NaN brightness is skipped as well as a dark fire.
    if (!(b > 0.0f)) continue;
    const glm::vec3 p = lamp.position;
    // The plume starts 54 units above the fire's base, and the burning time is turned from
    // milliseconds into seconds.
    plumes_.push_back(graphics::SmokePlume{{p.x, p.y, p.z - 54.0f}, 500.0f, 300.0f, {kWind.x, kWind.y},
                                           lamp.burning / 1000.0f, 0xff7e8078u, b});
    // A faint fire keeps at least half its size. At b = 0.5 the scale is 0.75, so the middle flame
    // measures 45 by 67.5.
    const float s = lerp(0.5f, 1.0f, b);
    flames_.push_back(graphics::Flame{p, 60.0f * s, 90.0f * s, 0xff1969ffu, 0xff96e1ffu, b});
    // Three side flames of 65% size stand around the middle one, at 0, 120 and 240 degrees on a
    // circle of radius 14.
    for (int k = 0; k < 3; ++k) {
      const float a = static_cast<float>(k) * 120.0f * std::numbers::pi_v<float> / 180.0f;
      flames_.push_back(graphics::Flame{{p.x + 14.0f * std::sin(a), p.y + 14.0f * std::cos(a), p.z},
                                        60.0f * s * 0.65f, 90.0f * s * 0.65f, 0xff1969ffu, 0xff96e1ffu, b});
    }
  }
  graphics::drawSmokePlumes(plumes_);
  graphics::drawFlames(flames_);
}

// Copies the fog template, scales it by the visibility fade and adds a light for each lamp
// brighter than 0. The caller supplies the vector because the returned settings only point into
// it.
graphics::FogSettings Escort::fogForDrawing(std::vector<graphics::FogLight>& lights) const {
  const float fade = visibilityFade();
  const float now = escortClock();
  lights.clear();
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    const Lamp& lamp = lamps[i];
    // Asking for the steadied brightness makes the light of a dying kind-0 lamp sink evenly to
    // half rather than flicker.
    const float b = lampBrightness(static_cast<int>(i), now, true);
    if (!(b > 0.0f)) continue;
    const LampKind& kind = lampKinds[static_cast<std::size_t>(lamp.kind)];
    // Kind 0 has a light height of 0 in the table because its light comes from the model's head.
    // The others are raised by subtracting from z, 120 units for kind 1 and 45 for kind 2.
    const glm::vec3 position =
        lamp.kind == 0 ? lampHead(lamp) : lamp.position - glm::vec3(0.0f, 0.0f, kind.lightHeight);
    lights.push_back(graphics::FogLight{position, kind.lightSize, kind.lightRange, kind.lightColour,
                                        fade * kind.lightStrength * b, {0.0f, 0.0f, 1.0f}, kind.lightCone});
  }
  const WallPose wall = wallPose(wallProgress());
  graphics::FogSettings fog = fogTemplate;
  fog.density = fogTemplate.density * (visual.evenFog ? 1.2f : 1.0f) * fade;
  fog.opacity = fogTemplate.opacity * fade;
  fog.drift = kWind;
  fog.point = {wall.x, wall.y};
  fog.pointHeight = wall.z;
  fog.windDirection = {wall.sinH, wall.cosH};
  fog.value = wallFade() / 150.0f;
  // Taken after the last push_back, since growing the vector could move its storage. The vector
  // must stay alive and unchanged until the fog has been drawn.
  fog.lights = lights.data();
  fog.lightCount = lights.size();
  fog.mode = visual.evenFog ? 1 : 0;
  return fog;
}

void Escort::drawFogAndWall() {
  const graphics::FogSettings fog = fogForDrawing(lights_);
  // Only the fog depends on fogShown; the wall below is drawn either way.
  if (fogShown) graphics::drawFog(fog);
  const float strength = wallFade();
  if (!(strength > 0.0f)) return;
  const WallPose wall = wallPose(wallProgress());
  // At right angles to the direction (sinH, cosH), as their dot product is 0. Going 3000 units to
  // both sides makes the wall 6000 wide.
  const glm::vec3 across{-wall.cosH * kWallHalfWidth, wall.sinH * kWallHalfWidth, 0.0f};
  // Adding to z moves down, so the foot lies 500 units under the wall's own height and uneven
  // ground opens no gap beneath it.
  const glm::vec3 base{wall.x, wall.y, wall.z + kWallBelowRoad};
  // The first colour has an alpha of at most 90 of 255 and the second has none, so the wall fades
  // out between its two edges.
  graphics::drawWallSegment(base - across, base + across, kWallHeight,
                            alphaOver(kWallColour, clamp01(strength) * 90.0f), kWallColour);
}

void Escort::drawRings() {
  for (const Lamp& lamp : lamps) {
    if (!(lamp.nearness > 0.0f)) continue;
    const float height = lampKinds[static_cast<std::size_t>(lamp.kind)].ringHeight;
    // Nearness sets only the ring's alpha. After the player steps away standAt leaves
    // standingProgress alone, so the arc fades at the length it had reached.
    graphics::drawProgressArcAt(lamp.position - glm::vec3(0.0f, 0.0f, height), 16.0f, 5.0f,
                                withAlpha(kRingColour, lamp.nearness), lamp.standingProgress, {0.0f, 0.0f});
  }
  for (std::size_t i = 0; i < torches.size(); ++i) {
    const Torch& torch = torches[i];
    if (!(torch.nearness > 0.0f)) continue;
    // Torch states and kTorches are matched by index, so both must keep the same order.
    graphics::drawProgressArcAt(kTorches[i] - glm::vec3(0.0f, 0.0f, kTorchRingAbove), 16.0f, 5.0f,
                                withAlpha(kRingColour, torch.nearness), torch.standingProgress, {0.0f, 0.0f});
  }
}

void drawTexts(const std::vector<FloatingText>& texts) {
  for (const FloatingText& text : texts) {
    const float a = text.age;
    // Falls from 1 to 0 as a cube, so the text rises quickly at first and then settles. At 1500 ms
    // it is 0.125 and the text has moved 35 of its 40 units.
    const float c = std::pow(1.0f - clamp01(a / kFloatingTextMs), 3.0f);
    // The smaller ramp wins: in over the first 150 ms, out over the last 700. At 2650 ms it is 350
    // / 700, or 0.5.
    const float alpha = clamp01(std::min((kFloatingTextMs - a) / 700.0f, a / 150.0f));
    graphics::drawTextAt(text.position, text.text.c_str(), withAlpha(0xffffffu, alpha), 32.0f,
                         {0.0f, -40.0f * (1.0f - c)}, 1);
  }
}

std::string trendArrows(float rate) {
  std::string arrows;
  for (const float threshold : {0.001f, 0.0375f, 0.1875f}) {
    if (!(std::fabs(rate) >= threshold)) break;
    if (!arrows.empty()) arrows += ' ';
    arrows += rate < 0.0f ? '<' : '>';
  }
  return arrows;
}

void Escort::drawSanityBar() {
  const glm::vec2 position = graphics::screenSize() * glm::vec2(visual.sanityX, visual.sanityY);
  // The ramp runs with lost sanity, so full sanity sits at its start and none at its end.
  const std::uint32_t fill = palette::colourAlong(kSanityColours, 1.0f - sanity);
  std::uint32_t outline = 0xff000000u;
  if (sanity < 0.5f) {
    // Grows from 0 at half sanity to 1 at none; a sanity of 0.25 gives 0.5.
    const float k = clamp01(1.0f - 2.0f * sanity);
    // One pulse per whole phase: 0 at phase 0, 1 at phase 0.5 and back to 0. With reduced flashing
    // the outline holds the pulse's peak colour instead.
    const float beat = palette::reducedFlashing()
                           ? 1.0f
                           : 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * heartbeatPhase);
    outline = palette::mixColours(0xff000000u, palette::mixColours(0xff1e1e6eu, 0xff2828ffu, k), beat);
  }
  // The full-width backing has to come first, or it would cover the filled part.
  graphics::drawBar(position, kBarSize, graphics::ScreenStyle{0, 0xa0322628u, 0.0f}, 1.0f);
  graphics::drawBar(position, kBarSize, graphics::ScreenStyle{outline, fill, 2.0f}, sanity);

  const float textY = position.y + (kBarSize.y - fonts::lineHeight(kBarTextSize)) / 2.0f;
  const float labelWidth = graphics::textWidth("Sanity", kBarTextSize, 1);
  // The x passed is the text's middle, so half the label's width is added to put its left edge 10
  // units inside the bar.
  graphics::drawText({position.x - kBarSize.x / 2.0f + 10.0f + labelWidth / 2.0f, textY}, "Sanity", kWhite,
                     kBarTextSize, 1);

  const std::string trend = trendArrows(sanityRate);
  if (trend.empty()) return;
  graphics::drawText({position.x, textY}, trend.c_str(), kWhite, kBarTextSize, 1);
}

}  // namespace tsn::escort
