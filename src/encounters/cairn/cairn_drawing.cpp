// What Cairn shows of its own mechanics: the void beyond its edge and the edge
// moving in, the greens of the squad's plans, the headcounts, and the darkness.
// Reads the encounter's state and changes nothing in it.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "drawing/world_drawing.h"
#include "encounters/cairn/cairn.h"
#include "framework/agreed_maths.h"
#include "framework/area.h"

namespace tsn::cairn {
namespace {

constexpr float kVoidOuter = 1650.0f;
constexpr std::uint32_t kNearBlack = 0xFF00000Au;

glm::vec2 firstSliceStart() {
  // Only drawn, yet from the same agreed directions the slices are judged by.
  const double angle = 0.5 * std::numbers::pi / 180.0;
  return {static_cast<float>(agreed::cos(angle)), static_cast<float>(agreed::sin(angle))};
}

std::uint32_t withAlpha(std::uint32_t colour, int alpha) {
  return (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24);
}

void drawEdge(const Arena& arena, float fightSeconds) {
  std::array<graphics::RadialSlice, kSlices> voidSlices{};
  std::array<graphics::RadialSlice, kSlices> moving{};
  bool anyVoid = false;
  bool anyMoving = false;
  for (std::size_t i = 0; i < arena.size(); ++i) {
    const float now = arena[i].radiusNow();
    voidSlices[i] = now >= kOpenRadius ? graphics::RadialSlice{kVoidOuter, kVoidOuter} : graphics::RadialSlice{now, kVoidOuter};
    anyVoid = anyVoid || now < kOpenRadius;
    moving[i] = {std::min(arena[i].to, now), now};
    anyMoving = anyMoving || arena[i].to < now;
  }
  const glm::vec2 start = firstSliceStart();
  if (anyVoid) {
    graphics::queueRadialMarking(kArenaCentre, start, voidSlices, AreaStyle{kNearBlack, kNearBlack, 0.0f, 0, 0},
                                 kAreaReach);
  }
  if (anyMoving) {
    const float p = palette::reducedFlashing()
                        ? 0.5f
                        : 0.5f + 0.5f * std::cos(fightSeconds * 3.0f * 2.0f * std::numbers::pi_v<float>);
    const std::uint32_t danger = withAlpha(palette::colour(palette::Danger), static_cast<int>(p * 100.0f + 60.0f));
    graphics::queueRadialMarking(kArenaCentre, start, moving, applyPalette(AreaStyle{danger, danger, 4.0f, 0, 0}, 1.0f),
                                 kAreaReach);
  }
}

}  // namespace

void Cairn::draw(int moment) {
  switch (moment) {
    case world_drawing::AfterOpaque:
      drawEdge(arena, fightMs() / 1000.0f);
      for (const NumberedGreen& green : ourGreens.greens) {
        greens::drawGreen(green, std::clamp(ourGreens.timer / static_cast<float>(active.greenTimerMs), 0.0f, 1.0f));
      }
      return;
    case world_drawing::UiStarted:
      Darkness::drawTint(darkness.level);
      return;
    case world_drawing::BeforeWindows: {
      if (gameGreens.greens.empty() && ourGreens.greens.empty()) return;
      const std::vector<ReportedPlayer> squad = reports::squadPlayers();
      for (const TimedGreens* timed : {&gameGreens, &ourGreens}) {
        const std::vector<int> counts = greens::countPlayers(timed->greens, squad);
        for (std::size_t i = 0; i < timed->greens.size(); ++i) {
          greens::drawHeadcount(timed->greens[i].position, timed->greens[i].required, counts[i]);
        }
      }
      return;
    }
    default:
      return;
  }
}

void Cairn::drawOverlay(int moment) { drawLivesOverlay(moment); }

}  // namespace tsn::cairn
