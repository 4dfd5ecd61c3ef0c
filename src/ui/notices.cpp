/*
 * Keeps a short list of timed messages and one message held until released, and draws them as
 * centred lines of text. push, clear, hold and release change that state under noticesMutex; draw
 * drops what has expired, copies the rest out under the same mutex and draws from the copies.
 * drawHeld shows the held message alone, at a place its caller picks. Drawing and time go through
 * two replaceable pointers, while the settings are read and edited without a lock and so belong to
 * the render thread.
 */
#include "ui/notices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "drawing/camera.h"
#include "drawing/fonts.h"
#include "ui/widgets.h"

namespace tsn::notices {
namespace {

// The notices' texts are drawn in PT Sans Bold.
constexpr int kFamily = 1;
constexpr float kFadeSeconds = 0.6f;
// Black at alpha 0xAA, 170 of 255; the alpha is the high byte.
constexpr std::uint32_t kBarBacking = 0xAA000000u;

// Has no push time and no lifetime: it stands until release or clear removes it.
struct Held {
  Kind kind = Kind::Note;
  std::string text;
  std::optional<Countdown> countdown;
  bool showSeconds = false;
};

// Guards the list and the held notice, nothing else. Taken after the log mutex.
std::mutex noticesMutex;
std::deque<Notice> shown;  // oldest first
std::optional<Held> held;

Settings current;

// What one draw takes out of the list, so that the drawing calls run without
// the mutex held. Render thread only; the strings keep their room from frame
// to frame, so a steady frame allocates nothing.
struct Line {
  std::uint32_t colour = 0;
  std::string text;
};
std::array<Line, kMaxShown> lines;
Held heldCopy;

// Filled by position, so the order must stay that of the fields of detail::Drawing.
const detail::Drawing kRealDrawing{&graphics::screenSize, &fonts::lineHeight, &graphics::drawText,
                                   &graphics::drawBar};
const detail::Drawing* drawing = &kRealDrawing;

Clock::time_point steadyNow() { return Clock::now(); }
Clock::time_point (*now)() = &steadyNow;

std::uint32_t withAlpha(std::uint32_t colour, std::uint32_t alpha) {
  return (colour & 0x00FFFFFFu) | (alpha << 24);
}

float secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<float>(to - from).count();
}

// Copies the held notice out, under the mutex; false when none is held.
bool takeHeld() {
  if (!held) return false;
  heldCopy.kind = held->kind;
  // The copy has to be made afresh for each drawing, because drawHeldCopy appends the seconds to
  // it.
  heldCopy.text.assign(held->text);
  heldCopy.countdown = held->countdown;
  heldCopy.showSeconds = held->showSeconds;
  return true;
}

// Needs a takeHeld that returned true just before: a second call on the same copy would show the
// seconds twice. Returns the height used, so that the caller can go on below it.
float drawHeldCopy(glm::vec2 position) {
  const float size = current.fontSize;
  const std::uint32_t kindColour = colour(heldCopy.kind);
  if (heldCopy.countdown && heldCopy.showSeconds) {
    // An overrun countdown stays at 0.0; 12340 ms reads 12.3.
    const float remaining = std::max(0.0f, heldCopy.countdown->remainingMs);
    fmt::format_to(std::back_inserter(heldCopy.text), "  {:.1f}", remaining / 1000.0f);
  }
  drawing->text(position, heldCopy.text.c_str(), kindColour, size, kFamily);
  float height = drawing->lineHeight(size);
  // Without a positive total there is no bar, which also keeps the division below from dividing by
  // zero.
  if (heldCopy.countdown && heldCopy.countdown->totalMs > 0.0f) {
    const Countdown& countdown = *heldCopy.countdown;
    // The backing goes first and reaches 3 units past the bar on each side. At size 40 the bar is
    // 240 by 6.4 and the backing 246 by 12.4.
    drawing->bar({position.x, position.y + height + 1.0f}, {size * 6.0f + 6.0f, size * 0.16f + 6.0f},
                 graphics::ScreenStyle{0, kBarBacking, 0.0f}, 1.0f);
    drawing->bar({position.x, position.y + height + 4.0f}, {size * 6.0f, size * 0.16f},
                 graphics::ScreenStyle{kindColour, kindColour, 2.0f},
                 countdown.remainingMs / countdown.totalMs);
    // At size 40 this adds 6.4 for the bar, 4 for the gap above it and 20 below, 30.4 in all.
    height += size * 0.16f + 4.0f + size * 0.5f;
  }
  return height;
}

// Puts the sink's arguments into push's order. It runs with the log mutex held, so nothing on this
// path may log.
void pushFromLog(Kind kind, float seconds, std::string_view text) { push(kind, text, seconds); }

}  // namespace

// The bytes run alpha, blue, green, red from the high end: 0xFF1EAAFF is red FF, green AA, blue
// 1E.
std::uint32_t colour(Kind kind) {
  switch (kind) {
    case Kind::Warning: return 0xFF1EAAFFu;
    case Kind::Miss: return 0xFF232DEBu;
    default: return 0xFFFFFFFFu;
  }
}

void push(Kind kind, std::string_view text, float seconds) {
  // A NaN would never expire and would fade to no alpha at all.
  if (std::isnan(seconds)) seconds = kDefaultSeconds;
  const Clock::time_point pushed = now();
  std::lock_guard lock(noticesMutex);
  // With the trim below, the list never holds more than kMaxShown once the mutex is free; draw
  // relies on that when it fills its lines.
  shown.push_back(Notice{kind, std::string(text), pushed, seconds});
  while (shown.size() > kMaxShown) shown.pop_front();
}

void clear() {
  std::lock_guard lock(noticesMutex);
  shown.clear();
  held.reset();
}

void hold(Kind kind, std::string_view text, std::optional<Countdown> countdown, bool showSeconds) {
  bool changed = false;
  {
    std::lock_guard lock(noticesMutex);
    // Compared before anything is overwritten. A new countdown alone is no change, so a running
    // one does not fill the log; the same text held again after a release is one.
    changed = !held || held->kind != kind || held->text != text;
    if (!held) held.emplace();
    held->kind = kind;
    if (changed) held->text.assign(text);
    held->countdown = countdown;
    held->showSeconds = showSeconds;
  }
  // After unlocking: the log mutex is never taken inside the notices mutex.
  if (changed) log::debugFormat("held for the player: {}", text);
}

void release() {
  std::lock_guard lock(noticesMutex);
  held.reset();
}

void draw() {
  const glm::vec2 screen = drawing->screenSize();
  // Written as negations so that a NaN size returns too.
  if (!(screen.x >= 1.0f) || !(screen.y >= 1.0f)) return;

  // One reading serves both expiry and fade. A notice pushed before the lock is taken can be
  // younger than it, with a negative age; the clamp keeps its fade at 1 or less.
  const Clock::time_point at = now();
  std::size_t count = 0;
  bool hasHeld = false;
  {
    std::lock_guard lock(noticesMutex);
    std::erase_if(shown, [&](const Notice& n) { return secondsBetween(n.pushed, at) > n.seconds; });
    // Backwards, so the newest lands in lines[0] and is drawn on top.
    for (auto n = shown.rbegin(); n != shown.rend(); ++n) {
      // A 5 s notice aged 4.7 s has 0.3 s left: 0.3 / 0.6 gives 0.5, an alpha of 127. One pushed
      // for less than 0.6 s starts out partly faded.
      const float fade = std::clamp((n->seconds - secondsBetween(n->pushed, at)) / kFadeSeconds, 0.0f, 1.0f);
      lines[count].colour = withAlpha(colour(n->kind), static_cast<std::uint32_t>(255.0f * fade));
      lines[count].text.assign(n->text);
      ++count;
    }
    hasHeld = takeHeld();
  }

  glm::vec2 position{current.x * screen.x, current.y * screen.y};
  if (hasHeld) position.y += drawHeldCopy(position);
  const float step = drawing->lineHeight(current.fontSize);
  for (std::size_t i = 0; i < count; ++i) {
    drawing->text(position, lines[i].text.c_str(), lines[i].colour, current.fontSize, kFamily);
    position.y += step;
  }
}

float drawHeld(glm::vec2 position) {
  {
    std::lock_guard lock(noticesMutex);
    if (!takeHeld()) return 0.0f;
  }
  return drawHeldCopy(position);
}

void drawProgressBar(Kind kind, float value, float maximum, glm::vec2 topLeft, glm::vec2 size) {
  float fraction = maximum > 0.0f ? value / maximum : 0.0f;
  // NaN is tested first because clamp would pass it through.
  fraction = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  if (!(fraction > 0.0f)) return;
  // 30 of 40 in a box 100 high fills 75 and starts 25 below its top. The bar call wants the top
  // centre, hence the half width added to the left edge.
  const float filled = size.y * fraction;
  const std::uint32_t fill = colour(kind);
  drawing->bar({topLeft.x + size.x * 0.5f, topLeft.y + size.y - filled}, {size.x, filled},
               graphics::ScreenStyle{fill, fill, 0.0f}, 1.0f);
}

void readSettings(const nlohmann::json& object) {
  settings::readFloat(object, "x", current.x);
  settings::readFloat(object, "y", current.y);
  settings::readFloat(object, "font_size", current.fontSize);
  current.x = std::clamp(current.x, 0.0f, 1.0f);
  current.y = std::clamp(current.y, 0.0f, 1.0f);
  // Kept to one of the fonts' sizes, which the exact comparison in drawOptions needs to mark the
  // chosen one.
  current.fontSize = fonts::nearestSize(current.fontSize);
}

void writeSettings(nlohmann::json& object) {
  object["x"] = current.x;
  object["y"] = current.y;
  object["font_size"] = current.fontSize;
}

Settings& settings() { return current; }

void drawOptions() {
  float position[2] = {current.x, current.y};
  if (ui::positionSlider("Position", position)) {
    current.x = std::clamp(position[0], 0.0f, 1.0f);
    current.y = std::clamp(position[1], 0.0f, 1.0f);
  }
  ImGui::SetItemTooltip("%s",
                        "Where they stand: from the screen's left edge, 0, to its right, 1, and "
                        "from its top, 0, to its bottom, 1");

  char label[16];
  std::snprintf(label, sizeof label, "%d px", static_cast<int>(current.fontSize));
  if (ImGui::BeginCombo("Font size", label)) {
    for (const float size : fonts::kSizes) {
      std::snprintf(label, sizeof label, "%d px", static_cast<int>(size));
      const bool selected = size == current.fontSize;
      if (ImGui::Selectable(label, selected)) current.fontSize = size;
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }

  // The test buttons go through the log instead of calling push, so they exercise the sink as
  // well.
  if (ImGui::Button("Test notice")) log::note("This is how a notice looks.");
  ImGui::SameLine();
  if (ImGui::Button("Test warning")) log::warnNotice("This is how a warning looks.");
  ImGui::SameLine();
  if (ImGui::Button("Test failure")) log::miss("This is how a failure looks.");
}

log::NoticeSink logSink() { return {&pushFromLog, &clear}; }

// Keeps the pointer, not a copy: the replacement must outlive its use.
void detail::useDrawing(const Drawing* replacement) {
  drawing = replacement != nullptr ? replacement : &kRealDrawing;
}

void detail::useClock(Clock::time_point (*replacement)()) {
  now = replacement != nullptr ? replacement : &steadyNow;
}

}  // namespace tsn::notices
