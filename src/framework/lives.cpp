/*
 * Keeps a fractional count of lives and shows it as a row of icons with short animations. Losses
 * and regeneration change the count and record events; update only ages those events, the
 * protection, the time since the last loss and the floating text, so regenerate has to be called
 * separately. Drawing changes nothing and derives shake, flash and fades from these ages. The
 * row's position is one value shared by the whole program, apart from any Lives object.
 */
#include "framework/lives.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "drawing/fonts.h"
#include "drawing/palette.h"
#include "ui/widgets.h"

namespace tsn {
namespace {

constexpr float kEventMs = 500.0f;
constexpr float kShakeMs = 300.0f;  // also the flash's
constexpr float kIconSpacing = 1.27f;  // icon centres apart, in icon sizes
constexpr float kOutlineWidth = 3.0f;
constexpr std::uint32_t kFullOutline = 0xFF000000u;
constexpr std::uint32_t kEmptyFill = 0x96464646u;
constexpr std::uint32_t kPartOutline = 0x6E000000u;
constexpr float kFloatingSize = 40.0f;
constexpr float kFloatingRise = 40.0f;
constexpr int kFloatingFamily = 1;

// Held in 0..1 while still a float, NaN as 0, so that nothing out of range
// becomes an alpha.
float unit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

// Expects an alpha of at most 255; higher bits are lost in the shift.
std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) {
  return (colour & 0x00FFFFFFu) | (alpha << 24);
}

std::uint32_t alphaScaled(std::uint32_t colour, float factor) {
  const float alpha = static_cast<float>(colour >> 24) * unit(factor);
  return withAlpha(colour, static_cast<std::uint32_t>(std::lround(alpha)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

LivesSettings LivesSettings::read(const nlohmann::json& values, LivesSettings defaults) {
  LivesSettings read = defaults;
  settings::readInt(values, "lives", read.lives);
  settings::readFloat(values, "lives_per_minute", read.perMinute);
  read.clamp();
  return read;
}

void LivesSettings::write(nlohmann::json& values) const {
  // The keys must stay the ones read() looks up.
  values["lives"] = lives;
  values["lives_per_minute"] = perMinute;
}

void LivesSettings::clamp() {
  lives = std::clamp(lives, 1, 10);
  // NaN is tested first because std::clamp would hand it back unchanged, and it would then spread
  // into the life count.
  perMinute = std::isnan(perMinute) ? 0.0f : std::clamp(perMinute, 0.0f, 60.0f);
}

bool LivesSettings::edit(LivesSettings& settings, bool editable) {
  ui::beginDisabled(!editable);
  ImGui::SliderInt("Lives", &settings.lives, 1, 10, "%d");
  // ImGui answers for the item submitted last, so this must be asked before the next slider. It is
  // true once, when an edit ends, not during the drag.
  bool changed = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat("Life regeneration", &settings.perMinute, 0.0f, 60.0f, "%.1f a minute",
                     ImGuiSliderFlags_Logarithmic);
  changed = ImGui::IsItemDeactivatedAfterEdit() || changed;
  ui::endDisabled();
  // A value typed into a slider with Ctrl+click can lie outside its range.
  if (changed) settings.clamp();
  return changed;
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

Lives::Lives(LivesSettings settings) {
  // refillTo takes its settings as they are, so they are clamped before the call.
  settings.clamp();
  refillTo(settings);
}

void Lives::update(float dtMs) {
  protectionLeft = std::max(protectionLeft - dtMs, 0.0f);
  sinceLossMs += dtMs;
  for (LifeEvent& event : events) event.ageMs += dtMs;
  std::erase_if(events, [](const LifeEvent& event) { return event.ageMs >= kEventMs; });
  if (floatingShown) {
    floatingAge += dtMs;
    // Text shown for 0 ms is removed by the next update.
    if (floatingMs <= floatingAge) {
      floatingText.clear();
      floatingShown = false;
    }
  }
}

void Lives::reset() {
  protectionLeft = 0.0f;
  // At exactly kShakeMs the shake and the flash have both faded to nothing, so a reset row starts
  // still. The life count is left alone; refill restores it.
  sinceLossMs = kShakeMs;
  events.clear();
  floatingText.clear();
  floatingShown = false;
}

void Lives::refill() { current = static_cast<float>(maxLives); }

void Lives::refillTo(const LivesSettings& settings) {
  maxLives = settings.lives;
  perMinute = settings.perMinute;
  refill();
}

// Takes one whole life and keeps the fraction: 2.4 becomes 1.4, with the event on icon 1, the last
// full one. A fraction alone cannot be lost, so 0.7 returns false. Success starts the protection,
// so further hits within protectionMs cost nothing.
bool Lives::loseOne() {
  const int whole = static_cast<int>(current);
  if (protectionLeft > 0.0f || whole == 0) return false;
  events.push_back({whole - 1, false, 0.0f});
  protectionLeft = protectionMs;
  sinceLossMs = 0.0f;
  current -= 1.0f;
  return true;
}

// The rate is per minute and the step in milliseconds: 6 a minute over 1000 ms adds 0.1. Each
// whole number crossed records a gain for the icon it completes, so 1.9 to 2.1 marks icon 1. At
// the maximum the count stays put and no event is made.
void Lives::regenerate(float dtMs) {
  const float next = std::min(current + dtMs * perMinute / 60000.0f, static_cast<float>(maxLives));
  for (int i = static_cast<int>(current); i < static_cast<int>(next); ++i) {
    events.push_back({i, true, 0.0f});
  }
  current = next;
}

// Taking the larger value means a short protection never cuts a longer one short.
void Lives::protectFor(float ms) { protectionLeft = std::max(protectionLeft, ms); }

void Lives::showFloatingText(std::string text, std::uint32_t textColour, float ms) {
  floatingText = std::move(text);
  floatingColour = textColour;
  floatingMs = ms;
  floatingAge = 0.0f;
  floatingShown = true;
}

glm::vec2 Lives::rowSize(float iconSize) const {
  if (maxLives < 2) return {0.0f, 0.0f};
  const float n = static_cast<float>(maxLives);
  // n icons and n - 1 gaps of 0.27 icon: 3 lives at size 40 are 3.54 * 40 = 141.6 wide.
  return {(n + (kIconSpacing - 1.0f) * (n - 1.0f)) * iconSize, iconSize * iconAspect};
}

void Lives::drawRow(glm::vec2 centre, float size) const {
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(size)) return;
  if (maxLives >= 2) {
    const bool still = palette::reducedFlashing();
    // A sine wave of about 52 ms a swing, at most 6 to either side, dying away linearly over
    // kShakeMs.
    const float shake = still ? 0.0f
                              : std::sin(sinceLossMs * 0.12f) *
                                    (1.0f - std::min(sinceLossMs / kShakeMs, 1.0f)) * 6.0f;
    const auto iconAt = [&](int i) {
      const float offset = static_cast<float>(i) - static_cast<float>(maxLives - 1) * 0.5f;
      return glm::vec2(offset * size * kIconSpacing + centre.x + shake, centre.y);
    };
    for (int i = 0; i < maxLives; ++i) {
      const glm::vec2 at = iconAt(i);
      // This icon's share of the count: with 1.4 lives the icons get 1, 0.4 and 0.
      const float fill = std::clamp(current - static_cast<float>(i), 0.0f, 1.0f);
      if (fill >= 1.0f) {
        drawIcon(at, size, {kFullOutline, colour, kOutlineWidth}, 1.0f);
      } else {
        // Three passes for an icon that is not full: the grey backing, the life colour with the
        // icon's share, then the outline over both.
        drawIcon(at, size, {0, kEmptyFill, 0.0f}, 1.0f);
        drawIcon(at, size, {0, colour, 0.0f}, fill);
        drawIcon(at, size, {kPartOutline, 0, kOutlineWidth}, 0.0f);
      }
    }
    if (!still) {
      for (const LifeEvent& event : events) {
        // Falls from 1 to 0 over the event's life while the icon swells from its own size towards
        // double. At 250 ms t is 0.5, which gives 1.75 times the size at half the alpha.
        const float t = unit(1.0f - event.ageMs / kEventMs);
        const std::uint32_t fill = event.gained ? palette::colour(palette::Safe) : colour;
        drawIcon(iconAt(event.index), size * (2.0f - t * t),
                 {alphaScaled(kFullOutline, t), alphaScaled(fill, t), kOutlineWidth}, 1.0f);
      }
    }
  }
  // Shown for no time there is nothing to fade through.
  if (floatingShown && floatingMs > 0.0f) {
    // The text rises evenly but fades late: halfway through it is 20 higher and still at 75% of
    // its alpha.
    const float u = floatingAge / floatingMs;
    const float top = centre.y - size * 0.5f - fonts::lineHeight(kFloatingSize) - u * kFloatingRise;
    graphics::drawText({centre.x, top}, floatingText.c_str(),
                       alphaScaled(floatingColour, 1.0f - u * u), kFloatingSize, kFloatingFamily);
  }
}

void Lives::drawFlash(float strength) const {
  // The negated comparison also stops a NaN time here, before it can reach the alpha.
  if (maxLives < 2 || palette::reducedFlashing() || !(sinceLossMs < kShakeMs)) return;
  const float fade = 1.0f - sinceLossMs / kShakeMs;
  // Squaring makes the flash drop fast: at strength 1 and 150 ms, 0.25 * 255 is cut to an alpha of
  // 63.
  const float alpha = unit(fade * fade * strength) * 255.0f;
  graphics::tintScreen(withAlpha(palette::colour(palette::Danger), static_cast<std::uint32_t>(alpha)));
}

// ---------------------------------------------------------------------------
// The row's place
// ---------------------------------------------------------------------------

namespace lives_row {
namespace {

glm::vec2 where{0.5f, 0.75f};

void clampPosition() {
  where.x = unit(where.x);
  where.y = unit(where.y);
}

}  // namespace

void readSettings(const nlohmann::json& object) {
  settings::readFloat(object, "x", where.x);
  settings::readFloat(object, "y", where.y);
  // Settings may hold any number, so both coordinates are brought into 0..1 before position()
  // hands them out; NaN becomes 0.
  clampPosition();
}

void writeSettings(nlohmann::json& object) {
  object["x"] = where.x;
  object["y"] = where.y;
}

glm::vec2 position() { return where; }

void drawOptions() {
  // The ID scope keeps this "Position" apart from other widgets with the same label in the window.
  ImGui::PushID("lives_row");
  ui::positionSlider("Position", &where.x);
  ImGui::PopID();
  clampPosition();
}

}  // namespace lives_row

}  // namespace tsn
