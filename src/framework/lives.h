#pragma once
// The lives a player has in a fight. A hit costs one whole life, after which a
// short protection absorbs further hits; lives may come back slowly during the
// fight. The model also draws the row of life icons, the red flash after a loss
// and a short text floating above the row ("Blocked!"). The squad's lives
// settings travel with the commander's difficulty; where the row sits is the
// user's, for every fight ("lives_row" in settings.json). Render thread only.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <nlohmann/json_fwd.hpp>

#include "drawing/screen_drawing.h"

namespace tsn {

struct LivesSettings {
  int lives = 1;           // 1..10
  float perMinute = 0.0f;  // 0..60

  // "lives" and "lives_per_minute" over the defaults, tolerantly, then clamped.
  static LivesSettings read(const nlohmann::json& values, LivesSettings defaults);
  void write(nlohmann::json& values) const;
  // Lives into 1..10; perMinute NaN as 0, else into 0..60.
  void clamp();
  // The two sliders, disabled unless editable. A slider counts as changed only
  // when it is released after an edit, so that a drag is one change (each one
  // goes to the squad as a message); the settings are then clamped.
  static bool edit(LivesSettings& settings, bool editable);
};

struct LifeEvent {
  int index = 0;       // the icon, 0-based from the left
  bool gained = false;  // true: a life came back; false: one was lost
  float ageMs = 0.0f;
};

class Lives {
 public:
  // Draws one icon: centre and size in interface units, the fill fraction from
  // the bottom up.
  using DrawIcon = void (*)(glm::vec2 centre, float size, const graphics::ScreenStyle& style,
                            float fill);

  Lives() = default;
  // Full, with the settings' lives as its maximum.
  explicit Lives(LivesSettings settings);

  // Per-frame ageing of the protection, the loss's shake and flash, the events
  // and the floating text.
  void update(float dtMs);
  // Protection, events and floating text cleared; the shake and flash over.
  void reset();
  void refill();
  // The settings' lives as its maximum, their regeneration, and full.
  void refillTo(const LivesSettings& settings);
  // Takes one whole life; refused while protected or with no whole life left.
  bool loseOne();
  // Adds dtMs of regeneration, never above maxLives.
  void regenerate(float dtMs);
  void protectFor(float ms);
  // Replaces any text shown and starts its time again.
  void showFloatingText(std::string text, std::uint32_t colour, float ms);

  // (width, height) of the icons; (0, 0) with fewer than two lives, where no
  // row is drawn.
  glm::vec2 rowSize(float iconSize) const;
  // The row centred on the point, with its floating text; interface units.
  void drawRow(glm::vec2 centre, float iconSize) const;
  // The whole screen tinted for a moment after a loss.
  void drawFlash(float strength) const;

  int maxLives = 1;
  float perMinute = 0.0f;
  float protectionMs = 2000.0f;
  DrawIcon drawIcon = &graphics::drawHeart;
  float iconAspect = 0.90625f;  // height / width
  std::uint32_t colour = 0xFF6E3CFFu;
  float current = 1.0f;
  float protectionLeft = 0.0f;
  float sinceLossMs = 1e9f;
  std::vector<LifeEvent> events;  // each removed at 500 ms
  std::string floatingText;
  std::uint32_t floatingColour = 0;
  float floatingMs = 0.0f;
  float floatingAge = 0.0f;
  bool floatingShown = false;
};

// Where the row sits: fractions of the screen, for every fight.
namespace lives_row {

// The "lives_row" member of settings.json: "x" and "y", each held in 0..1.
void readSettings(const nlohmann::json& object);
void writeSettings(nlohmann::json& object);
// (0.5, 0.75) until the user moves it.
glm::vec2 position();
// The "Position" slider.
void drawOptions();

}  // namespace lives_row

}  // namespace tsn
