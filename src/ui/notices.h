#pragma once
// On-screen notices: the notes, warnings for the player and missed mechanics the
// log's noting calls raise, at most four at a time, newest on top, each shown for
// its seconds and fading out over the last 0.6 of them; above them one held
// notice that an encounter keeps for as long as it likes, optionally with a
// countdown bar. Drawn by us at the end of the game's interface pass, so they
// stand over the game's interface like its own announcements.
//
// Notices are pushed from any thread that logs, with the log mutex held; their
// own mutex is taken after it and never the other way round. Drawing, the
// settings and the options run on the render thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>
#include <nlohmann/json_fwd.hpp>

#include "core/log.h"
#include "core/notice_kind.h"
#include "drawing/screen_drawing.h"

namespace tsn::notices {

using Clock = std::chrono::steady_clock;

struct Notice {
  Kind kind = Kind::Note;
  std::string text;  // UTF-8
  Clock::time_point pushed;
  float seconds = 0.0f;
};

struct Countdown {
  float remainingMs = 0.0f;
  float totalMs = 0.0f;
};

// The "announcements" member of settings.json.
struct Settings {
  float x = 0.5f;          // fraction of the screen width the notices are centred on
  float y = 0.28f;         // fraction of the screen height of the first line's top
  float fontSize = 40.0f;  // one of the world fonts' sizes, interface units
};

inline constexpr std::size_t kMaxShown = 4;
// How long a noting call's notice stands when it was handed no number of seconds.
inline constexpr float kDefaultSeconds = 5.0f;

// Packed as Dear ImGui packs colours (red in the low byte), opaque: note white,
// warning orange, miss red; any other value white.
std::uint32_t colour(Kind kind);

// Appends a notice pushed now, dropping the oldest while more than four remain.
void push(Kind kind, std::string_view text, float seconds);
// Every notice and the held notice gone.
void clear();
// Sets the held notice. A new text or kind says so in the log (debug); holding
// the same one again, as an encounter does each frame, says nothing.
void hold(Kind kind, std::string_view text, std::optional<Countdown> countdown, bool showSeconds);
void release();

// The held notice and the list, at the settings' place. Last drawing moment only.
void draw();
// The held notice with its top centre at the position; the height it took, 0
// with none held.
float drawHeld(glm::vec2 position);
// A vertical bar rising from the bottom of the box (top-left and size in
// interface units) to value / maximum of its height, in the kind's colour.
void drawProgressBar(Kind kind, float value, float maximum, glm::vec2 topLeft, glm::vec2 size);

void readSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);
// Render thread only.
Settings& settings();
// Position, font size and the three test buttons, inside the shared visual section.
void drawOptions();

// What the log pushes notices into; plugged in at load, for good.
log::NoticeSink logSink();

// ---------------------------------------------------------------------------
// The calls notices draw and tell the time with, so a test can record what is
// drawn and set the clock. Null goes back to the real ones.
// ---------------------------------------------------------------------------
namespace detail {
struct Drawing {
  glm::vec2 (*screenSize)();  // interface units
  float (*lineHeight)(float size);
  void (*text)(glm::vec2 topCentre, const char* text, std::uint32_t colour, float size, int family);
  void (*bar)(glm::vec2 topCentre, glm::vec2 size, const graphics::ScreenStyle& style, float fraction);
};
void useDrawing(const Drawing* drawing);
void useClock(Clock::time_point (*now)());
}  // namespace detail

}  // namespace tsn::notices
