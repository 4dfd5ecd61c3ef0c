// The slam as drawn: its lines on the ground, the Eye's beams to the statues
// and the fronts running out from them. Only shown, never agreed.
#include <algorithm>
#include <cmath>

#include "drawing/drawing_api.h"
#include "drawing/palette.h"
#include "encounters/deimos/eye_slam.h"
#include "framework/area.h"
#include "framework/fx.h"

namespace tsn::deimos {
namespace {

// The radius drawn below is the elapsed ms taken as units, one unit per ms or 1000 a second, so
// this speed and that line have to change together.
constexpr float kFrontSpeed = 1000.0f;
constexpr float kFrontFadeMs = 500.0f;
constexpr float kFrontRiseMs = 150.0f;
constexpr float kResultsShownMs = 1200.0f;

// The statues' fronts: the five colours, then the two sheet layers in their
// field order (shape, the twelve sheet values, colour, opacity). The look's
// list ends with one value more than the two layers hold, a 0 that no field
// takes.
constexpr fx::ShockwaveStyle kStatueFronts{
    0xfff5ffbeu, 0xffd7eb46u, 0xff121404u, 0xffb9c83cu, 0xfffaffdcu,
    {{2, 1.0f, 4.0f, 0.0f, 0.4f, 240.0f, 25.0f, 0.0f, 950.0f, 0.0f, 0.0f, 0.9f, 0.0f, 0xff707678u, 0.3f},
     {0, 0.5f, 2.5f, 0.0f, 0.6f, 300.0f, 90.0f, 0.0f, 700.0f, 2.5f, 1.6f, 0.1f, 0.3f, 0xffebff82u, 0.3f}}};

AreaStyle lineStyle() {
  const std::uint32_t safe = palette::colour(palette::Safe) & 0x00FFFFFFu;
  return applyPalette({safe | 0xE6000000u, safe | 0x30000000u, 4.0f, 0, palette::safeDashes() ? 1 : 0}, 1.0f);
}

}  // namespace

// Each line is drawn whole, with an outline over it that shrinks to nothing as the lines' time
// runs out. The end behind the line's direction stays fixed: at half time a line with a = 500 has
// an outline 500 long, its middle 250 from that end.
void EyeSlam::drawLines(const glm::vec3& centre) const {
  if (!active || !(nowMs < startMs + kSlamLinesMs)) return;
  const float a = std::clamp(1.0f - (nowMs - startMs) / kSlamLinesMs, 0.0f, 1.0f);
  const AreaStyle style = lineStyle();
  AreaStyle edge = style;
  edge.fill = 0;
  for (const Area& line : slamLines({centre.x, centre.y})) {
    drawArea(line, style);
    const float length = line.a * 2.0f * a;
    if (length < 1.0f) continue;
    const glm::vec3 start = line.position - glm::vec3{line.direction * line.a, 0.0f};
    const glm::vec3 mid = start + glm::vec3{line.direction * (length / 2.0f), 0.0f};
    queueArea(Area::rectangle(mid, line.direction, length, line.b * 2.0f), edge, kAreaReach);
  }
}

// Beams are drawn until the statues are raised, fronts from then on if the results are known. A
// beam is cut at the living players on its line, the bearer left out, and changes colour piece by
// piece outward.
void EyeSlam::drawBeamsAndFronts(const glm::vec3& eyeAt, const glm::vec3& centre, const StatueLifts& lifts,
                                 const std::vector<ReportedPlayer>& players, std::uint32_t bearer) const {
  if (!active) return;
  const float t = nowMs - startMs;
  if (t < kSlamRaisedMs) {
    const SlamLines lines = slamLines({centre.x, centre.y});
    const float c = std::clamp((t - kSlamLinesMs) / kResultsShownMs, 0.0f, 1.0f);
    const std::uint32_t safe = palette::colour(palette::Safe);
    for (int d = 0; d < kStatues; ++d) {
      const auto k = static_cast<std::size_t>(d);
      glm::vec3 target = statueEyePoint(d);
      // A lift counts downward from the statue's home, so it is taken off z to keep the beam's end
      // on the moved statue.
      target.z -= lifts[k];
      const glm::vec3 way = target - eyeAt;
      const float length = std::sqrt(way.x * way.x + way.y * way.y + way.z * way.z);
      // A target no farther out than the beam's start gets no beam; the test also keeps a zero
      // length out of the division.
      const glm::vec3 from = length > kBeamStartsOut ? eyeAt + way * (kBeamStartsOut / length) : target;
      if (!(length > kBeamStartsOut)) continue;
      std::array<float, 9> fractions{};
      std::size_t n = 0;
      const glm::vec2 ground{target.x - centre.x, target.y - centre.y};
      const float reach = std::max(std::sqrt(ground.x * ground.x + ground.y * ground.y), 1.0f);
      for (const ReportedPlayer& player : players) {
        // One of the nine places stays free for the beam's end, added after the loop, so at most
        // eight players cut a beam.
        if (n + 1 == fractions.size()) break;
        if (!player.alive || (bearer != 0 && player.id == static_cast<std::int32_t>(bearer))) continue;
        if (lineAt({player.position.x, player.position.y}, lines) != d) continue;
        const glm::vec2 rel{player.position.x - centre.x, player.position.y - centre.y};
        // The player's offset projected on the way from centre to statue, as a share of it: with
        // ground (1000, 0), a player at (400, 50) from the centre gives 0.4.
        fractions[n++] = std::clamp((rel.x * ground.x + rel.y * ground.y) / (reach * reach), 0.0f, 1.0f);
      }
      std::sort(fractions.begin(), fractions.begin() + static_cast<std::ptrdiff_t>(n));
      fractions[n++] = 1.0f;
      float goal = 1.0f;
      // Without results the goal stays 1 and the glow level; with them, at c = 0.5 a Wall has 1.4
      // and the others 0.7.
      if (t >= kSlamLinesMs && resultsKnown) goal = results[k] == Wall ? 1.8f : 0.4f;
      const float g = t < kSlamLinesMs ? 1.0f : 1.0f + c * (goal - 1.0f);
      std::array<graphics::GlowLine, 9> pieces{};
      glm::vec3 previous = from;
      for (std::size_t i = 0; i < n; ++i) {
        // A player nearer than the beam's start is held at the start, giving a piece of no length
        // instead of one running back toward the Eye.
        const float e = std::max(kBeamStartsOut / length, fractions[i]);
        const glm::vec3 point = eyeAt + way * e;
        const float mix = static_cast<float>(std::min<std::size_t>(i, 2)) * 0.5f;
        pieces[i] = {previous, point, kBeamWidth, palette::mixColours(kStatueGlow, safe, mix), 1.2f * g,
                     std::min(0.35f * g, 1.0f)};
        previous = point;
      }
      graphics::drawGlowLines(std::span<const graphics::GlowLine>(pieces.data(), n));
    }
  }
  if (!resultsKnown) return;
  const fx::ShockwaveStyle style = palette::restyleShockwave(kStatueFronts);
  for (int i = 0; i < kStatues; ++i) {
    const int result = results[static_cast<std::size_t>(i)];
    const float range = frontRange(i, result);
    const float d = t - kSlamRaisedMs;
    // A negative d, before the raise is over, gives 0 and so no front. With a long range the
    // strength is 0.5 at d = 75 and again at range + 250.
    const float strength =
        (1.0f - std::clamp((d - range) / kFrontFadeMs, 0.0f, 1.0f)) * std::clamp(d / kFrontRiseMs, 0.0f, 1.0f);
    if (!(strength > 0.0f)) continue;
    fx::WaveFront front;
    front.centre = kStatuePoints[static_cast<std::size_t>(i)];
    // A Fizzle stops at its range and fades there; the other fronts run on past it while they
    // fade.
    front.radius = std::max(result == Fizzle ? std::min(d, range) : d, 1.0f);
    front.speed = kFrontSpeed;
    front.range = range;
    front.elapsed = d;
    front.strength = strength;
    front.seed = static_cast<std::uint32_t>(i);
    if (result == Wall) {
      front.drawRing(style);
    } else {
      front.drawWall(style);
    }
  }
}

}  // namespace tsn::deimos
