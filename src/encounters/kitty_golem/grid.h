#pragma once
// The golem's grid: a board of n x n squares over the arena centre. Each wave
// keeps one square in the middle safe and turns a share of the others bad; the
// bad squares telegraph and go off like any harmful item. The board's lines
// show while a grid wave is in flight, or always when the user asks.

#include <cstdint>
#include <random>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/kitty_golem/attack.h"
#include "encounters/kitty_golem/golem_json.h"

namespace tsn::kitty_golem {

// A grid wave's board, fixed when the wave starts.
struct GridPlan {
  float size = 0.0f;
  std::int32_t squares = 1;  // per side
  std::vector<int> bad;      // square indices (row x n + column), in placing order
};

class Grid final : public Attack {
 public:
  struct Settings : Attack::Settings {
    Settings();
    float size = 666.0f;  // the whole board's width
    std::int32_t squares_per_side = 4;
    std::int32_t bad_percent = 50;
    bool always_visible = false;
  };

  const char* name() const override { return "Grid"; }
  const char* typeKey() const override { return "grid"; }
  void drawIcon() const override;
  const Attack::Settings& settings() const override { return values; }
  Attack::Settings& settings() override { return values; }
  Json settingsToJson() const override;
  void settingsFromJson(const Json& value) override;
  void drawEditor() override;
  void startWave(Wave& wave, const Placing& placing, std::mt19937& engine) override;
  // The bad square, or none when it would cover the middle of a green about to
  // go off: it then stays good.
  void placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937& engine,
                 std::vector<Area>& areas) override;
  // The board's lines, faded by the entry's highlight unless always visible.
  void drawExtra(const glm::vec3& centre, float highlight) const override;

  Settings values;
};

// The square of that index on a board of the plan's size about the centre.
Area gridSquare(const GridPlan& plan, const glm::vec3& centre, int index);

Json writeGridSettings(const Grid::Settings& settings);
bool readGridSettings(const Json& object, Grid::Settings& settings);
void clampGridSettings(Grid::Settings& settings);

}  // namespace tsn::kitty_golem
