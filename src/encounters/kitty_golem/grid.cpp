/*
 * Marks a share of a square grid as harmful while keeping one square near the middle out of the
 * choice. Starting a wave draws the squares at random and stores them in the wave's plan; placing
 * then turns one stored index at a time into an area, so the choice is made once for the whole
 * wave. The settings pass through one write, read and clamp trio, used for files, with the same
 * clamp after editing. The grid's lines are drawn apart from the waves, from the current settings.
 */
#include "encounters/kitty_golem/grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <imgui.h>

#include "encounters/kitty_golem/attack_editor.h"

namespace tsn::kitty_golem {
namespace {

constexpr const char* kGridGlyph = "\xEF\xA1\x8C";  // U+F84C
// The top byte is left zero because drawing puts the alpha there.
constexpr std::uint32_t kLineColour = 0x00EBEBEBu;
constexpr float kLineAlpha = 120.0f;
constexpr float kLineWidth = 8.0f;

}  // namespace

Grid::Settings::Settings() {
  timing.telegraph_ms = 3000;
  timing.stagger_ms = 0;
  timing.cooldown_ms = 6000;
}

// Squares are numbered row by row from the corner of lowest x and y. With size 900 and 3 squares a
// side, index 5 is column 2, row 1: its middle lies 2.5 * 300 - 450 = 300 along x and 0 along y
// from the centre.
Area gridSquare(const GridPlan& plan, const glm::vec3& centre, int index) {
  const int n = std::max(plan.squares, 1);
  const float cell = plan.size / static_cast<float>(n);
  const float column = static_cast<float>(index % n);
  const float row = static_cast<float>(index / n);
  const glm::vec3 middle{centre.x + (column + 0.5f) * cell - plan.size / 2.0f,
                         centre.y + (row + 0.5f) * cell - plan.size / 2.0f, centre.z};
  return Area::rectangle(middle, {1.0f, 0.0f}, cell, cell);
}

Json writeGridSettings(const Grid::Settings& s) {
  return {{"timing", writeTiming(s.timing)},
          {"size", s.size},
          {"squares_per_side", s.squares_per_side},
          {"bad_percent", s.bad_percent},
          {"always_visible", s.always_visible}};
}

// Stops at the first key that fails, with the earlier fields already changed, so callers read into
// a copy.
bool readGridSettings(const Json& object, Grid::Settings& s) {
  return readTimingOf(object, s.timing) && strict::readFloat(object, "size", s.size) &&
         strict::readInt(object, "squares_per_side", s.squares_per_side) &&
         strict::readInt(object, "bad_percent", s.bad_percent) &&
         strict::readBool(object, "always_visible", s.always_visible);
}

// These bounds are wider than the editor's sliders, so a file may hold a size of 3000 or 12
// squares a side.
void clampGridSettings(Grid::Settings& s) {
  clampTiming(s.timing);
  s.size = std::clamp(s.size, 100.0f, 3000.0f);
  s.squares_per_side = std::clamp(s.squares_per_side, 1, 12);
  s.bad_percent = std::clamp(s.bad_percent, 0, 100);
}

Json Grid::settingsToJson() const { return writeGridSettings(values); }

void Grid::settingsFromJson(const Json& value) {
  readKindSettings(value, values, &writeGridSettings, &readGridSettings, &clampGridSettings);
}

void Grid::drawIcon() const { iconText(kGridGlyph, markingStyle(Harmful).colour); }

void Grid::drawEditor() {
  ImGui::TextUnformatted("Some squares turn bad. One in the middle always stays safe.");
  editTelegraph(values.timing, true);
  ImGui::SliderFloat("Grid size", &values.size, 200.0f, 2000.0f, "%.0f");
  tooltip("How wide the whole grid is");
  ImGui::SliderInt("Squares per side", &values.squares_per_side, 1, 10, "%d");
  tooltip("How many squares along each side");
  ImGui::SliderInt("Bad squares", &values.bad_percent, 0, 100, "%d%%");
  tooltip("The share of squares that turn bad");
  ImGui::Checkbox("Always visible", &values.always_visible);
  tooltip("Draw the grid's lines even while no grid attack is in flight");
  clampGridSettings(values);
}

void Grid::startWave(Wave& wave, const Placing&, std::mt19937& engine) {
  const int n = std::clamp(values.squares_per_side, 1, 12);
  // For odd n the middle square; for even n one of the middle four.
  std::uniform_int_distribution<int> middle((n - 1) / 2, n / 2);
  const int row = middle(engine);
  const int column = middle(engine);
  const int safe = row * n + column;

  std::vector<int> others;
  for (int index = 0; index < n * n; ++index) {
    // The safe square never enters the list, so no shuffle can turn it bad.
    if (index != safe) others.push_back(index);
  }
  std::shuffle(others.begin(), others.end(), engine);
  // With 4 squares a side and 30 percent, 16 * 0.3 = 4.8 rounds to 5. The limit of n * n - 1 keeps
  // the safe square at 100 percent, and leaves a grid of one square with no bad ones.
  const long bad = std::lroundf(static_cast<float>(n * n) * static_cast<float>(values.bad_percent) / 100.0f);
  others.resize(static_cast<std::size_t>(std::clamp(bad, 0L, static_cast<long>(n * n - 1))));

  // Counted before the next line moves the list away. The plan keeps its own size and n, so later
  // edits do not shift this wave's squares.
  wave.count = static_cast<std::int32_t>(others.size());
  wave.plan = GridPlan{values.size, n, std::move(others)};
}

void Grid::placeItem(Wave& wave, std::int32_t index, const Placing& placing, std::mt19937&,
                     std::vector<Area>& areas) {
  const GridPlan* plan = std::any_cast<GridPlan>(&wave.plan);
  if (plan == nullptr || index < 0 || static_cast<std::size_t>(index) >= plan->bad.size()) return;
  const Area square = gridSquare(*plan, placing.centre, plan->bad[static_cast<std::size_t>(index)]);
  // A square that is not clear is left out, and no other takes its place.
  if (!placing.isClear(square, Harmful, static_cast<float>(wave.telegraph_ms))) return;
  areas.push_back(square);
}

void Grid::drawExtra(const glm::vec3& centre, float highlight) const {
  if (!values.timing.enabled) return;
  const float v = values.always_visible ? 1.0f : highlight;
  // Written this way round so that NaN also draws nothing.
  if (!(v > 0.0f)) return;
  const auto alpha = static_cast<std::uint32_t>(std::clamp(static_cast<int>(v * kLineAlpha), 0, 255));
  const std::uint32_t colour = kLineColour | (alpha << 24);
  const AreaStyle style{colour, colour, 0.0f, 0, 0};
  const int n = std::max(values.squares_per_side, 1);
  const float size = values.size;
  // One line more than there are squares, to close both edges: 4 squares over 800 give offsets
  // -400, -200, 0, 200 and 400.
  for (int k = 0; k <= n; ++k) {
    const float offset = (static_cast<float>(k) / static_cast<float>(n) - 0.5f) * size;
    queueArea(Area::rectangle({centre.x + offset, centre.y, centre.z}, {0.0f, 1.0f}, size, kLineWidth), style,
              kAreaReach);
    queueArea(Area::rectangle({centre.x, centre.y + offset, centre.z}, {1.0f, 0.0f}, size, kLineWidth), style,
              kAreaReach);
  }
}

}  // namespace tsn::kitty_golem
