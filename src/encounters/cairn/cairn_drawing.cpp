// What Cairn shows of its own mechanics: the void beyond its edge and the edge
// moving in, the agony pools, the greens of the squad's plans, the chains'
// attack coming and their tethers, the headcounts, our place in our chain, and
// the darkness.
// Reads the encounter's state and changes nothing in it.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "drawing/drawing_api.h"
#include "drawing/camera.h"
#include "drawing/palette.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "encounters/cairn/cairn.h"
#include "framework/agreed_maths.h"
#include "framework/area.h"
#include "game/agents.h"
#include "game/player_positions.h"

namespace tsn::cairn {
namespace {

constexpr float kVoidOuter = 1650.0f;
constexpr std::uint32_t kNearBlack = 0xFF00000Au;

glm::vec2 firstSliceStart() {
  // Only drawn, yet from the same agreed directions the slices are judged by.
  const double angle = 0.5 * std::numbers::pi / 180.0;
  return {static_cast<float>(agreed::cos(angle)), static_cast<float>(agreed::sin(angle))};
}

// Replaces the top byte of the colour and keeps the lower three, so 0xFF00000A with alpha 32
// becomes 0x2000000A. The clamp stops an alpha outside 0 to 255 from losing bits in the shift.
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
    // The minimum keeps the inner radius from passing the outer one. A slice at 1000 heading for
    // 900 gives a strip from 900 to 1000; one at rest or moving outwards gives a strip of no
    // width, which does not show.
    moving[i] = {std::min(arena[i].to, now), now};
    anyMoving = anyMoving || arena[i].to < now;
  }
  const glm::vec2 start = firstSliceStart();
  if (anyVoid) {
    graphics::queueRadialMarking(kArenaCentre, start, voidSlices, AreaStyle{kNearBlack, kNearBlack, 0.0f, 0, 0},
                                 kAreaReach);
  }
  if (anyMoving) {
    // The cosine runs three cycles a second, so the alpha below swings between 60 and 160; with
    // reduced flashing it stays at 110.
    const float p = palette::reducedFlashing()
                        ? 0.5f
                        : 0.5f + 0.5f * std::cos(fightSeconds * 3.0f * 2.0f * std::numbers::pi_v<float>);
    const std::uint32_t danger = withAlpha(palette::colour(palette::Danger), static_cast<int>(p * 100.0f + 60.0f));
    graphics::queueRadialMarking(kArenaCentre, start, moving, applyPalette(AreaStyle{danger, danger, 4.0f, 0, 0}, 1.0f),
                                 kAreaReach);
  }
}

glm::vec2 directionAt(float degrees) {
  // Only drawn: the judged rays keep to the agreed directions.
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  return {std::cos(radians), std::sin(radians)};
}

// A ripe pool is a dark disc and nothing more. A younger one is a danger disc at its full radius
// with a second ring inside, whose size tells how far the pool has come.
void drawPools(const std::vector<Pool>& pools) {
  const std::uint32_t danger = palette::colour(palette::Danger);
  for (const Pool& pool : pools) {
    const float a = pool.age;
    if (a >= kPoolRipeMs) {
      queueArea(Area::circle(pool.position, kPoolRadius), AreaStyle{kNearBlack, kNearBlack, 4.0f, 0, 0}, kAreaReach);
      continue;
    }
    const AreaStyle style = applyPalette(AreaStyle{withAlpha(danger, 230), withAlpha(danger, 32), 4.0f, 0, 0}, 1.0f);
    drawArea(Area::circle(pool.position, kPoolRadius), style);
    // Closing while the pool follows its player, then opening until it is ripe.
    const float s = a < kPoolFollowsMs ? 1.0f - a / kPoolFollowsMs : (a - kPoolFollowsMs) / (kPoolRipeMs - kPoolFollowsMs);
    // The ring runs from the full radius at age 0 to nothing at kPoolFollowsMs and back to full at
    // kPoolRipeMs; around the turn it is under one unit and left out.
    if (s * kPoolRadius >= 1.0f) {
      AreaStyle outline = style;
      // Without this the smaller circle would lay a second fill over the part of the disc inside
      // it.
      outline.fill = 0;
      drawArea(Area::circle(pool.position, s * kPoolRadius), outline);
    }
  }
}

// The chains fade out over their last 250 ms.
float chainsFade(float timerMs) { return timerMs > 0.0f ? 1.0f : std::clamp(timerMs / 250.0f + 1.0f, 0.0f, 1.0f); }

// The attack's front closing in from the centre, in runs of slices that the
// tethers cover (safe) or leave open (danger).
void drawAttackFront(const Chains& chains, const std::vector<Tether>& tethers, float chainTimerMs) {
  // The front stands at the centre when the timer is full and at kFightRadius when it runs out:
  // 1250 ms left of 5000 gives q 0.75. Past zero the clamp holds it at the rim while the fade
  // finishes.
  const float q = std::clamp(1.0f - chains.timer / chainTimerMs, 0.0f, 1.0f);
  const float outer = q * kFightRadius;
  if (outer < 1.0f) return;
  const float fade = chainsFade(chains.timer);
  const std::array<float, kSlices> rays = castRays(tethers);
  auto covered = [&](int i) { return rays[static_cast<std::size_t>(i % kSlices)] > 0.0f; };
  // A run that crosses slice 0 is drawn as one: start where the kind last changed.
  int start = 0;
  while (start < kSlices && covered(start) == covered((start + kSlices - 1) % kSlices)) ++start;
  // No change was found, so all slices are of one kind and a single run from slice 0 takes in the
  // full circle.
  if (start == kSlices) start = 0;
  const AreaStyle danger{withAlpha(palette::colour(palette::Danger), 240), withAlpha(palette::colour(palette::Danger), 0),
                         0.0f, 1, 0};
  const AreaStyle safe{withAlpha(palette::colour(palette::Safe), 240), withAlpha(palette::colour(palette::Safe), 0), 0.0f,
                       1, 0};
  // With 360 slices and cover from 350 through 9, start is 10: the first run is 340 open slices,
  // the second 20 covered ones from 350, centred on 360 degrees with a half-angle of 10.
  for (int first = start; first < start + kSlices;) {
    int length = 1;
    while (length < kSlices && first + length < start + kSlices && covered(first + length) == covered(first)) ++length;
    const float half = static_cast<float>(length) / 2.0f;
    // One slice counts as one degree here. The band trails 120 units behind the front, cut short
    // at the centre while the front is nearer than that.
    const Area sector = Area::ringSector(kArenaCentre, directionAt(static_cast<float>(first % kSlices) + half),
                                         std::max(outer - 120.0f, 0.0f), outer, half * std::numbers::pi_v<float> / 180.0f);
    queueArea(sector, applyPalette(covered(first) ? safe : danger, fade), kAreaReach);
    first += length;
  }
}

// The tethers, a crossed one pulsing towards danger once the chains have run
// 2000 ms, faster as the attack nears; each player's end and each anchor.
void drawTethers(const Chains& chains, const std::vector<Tether>& tethers, float chainTimerMs) {
  // Seconds since the chains had run 2000 ms, against g, the seconds from then to the attack. A
  // 5000 ms timer gives g 3.
  const float f = (chainTimerMs - chains.timer - 2000.0f) / 1000.0f;
  const float g = (chainTimerMs - 2000.0f) / 1000.0f;
  float p = 0.0f;
  // Past the attack the colour stays at full danger. Testing this first also means the divisions
  // below run only with g above zero.
  if (f >= g) {
    p = 1.0f;
  } else if (f > 0.0f) {
    // Reduced flashing takes a steady ramp instead of pulses. Otherwise the bracket is the
    // integral of a rate rising from 0.75 to 2 pulses a second, which keeps the phase continuous
    // as the rate changes.
    p = palette::reducedFlashing()
            ? std::clamp(f / g, 0.0f, 1.0f)
            : 0.5f - 0.5f * std::cos((1.25f / g * f * f / 2.0f + 0.75f * f) * 2.0f * std::numbers::pi_v<float>);
  }
  const float fade = chainsFade(chains.timer);
  const std::uint32_t danger = palette::colour(palette::Danger);
  for (const Tether& tether : tethers) {
    const int chain = static_cast<int>(tether.chain);
    std::uint32_t colour = withAlpha(palette::groupColour(chain), 230);
    if (tether.crossed) colour = palette::mixColours(colour, withAlpha(danger, 230), p);
    const AreaStyle style = applyPalette(AreaStyle{colour, colour, 2.0f, 0, palette::groupPattern(chain)}, fade);
    const glm::vec2 along{tether.to.x - tether.from.x, tether.to.y - tether.from.y};
    const float length = std::sqrt(along.x * along.x + along.y * along.y);
    // Ends that nearly coincide give no usable direction, and a length of zero would divide by
    // zero, so then just the end circle is drawn.
    if (length >= 1.0f) drawArea(Area::rectangle((tether.from + tether.to) * 0.5f, along / length, length, 12.0f), style);
    drawArea(Area::circle(tether.to, 8.0f), style);
  }
  for (std::size_t i = 0; i < chains.anchors.size(); ++i) {
    const std::uint32_t colour = withAlpha(palette::groupColour(static_cast<int>(i)), 230);
    drawArea(Area::circle(chains.anchors[i], 20.0f), applyPalette(AreaStyle{colour, colour, 2.0f, 0, 0}, fade));
  }
}

// Our place in our chain on a disc of its colour above our head, a black ring
// growing in it as the attack nears.
void drawChainBadge(const Chains& chains, const Settings& active, bool arabicChosen) {
  if (!chains.ourChain) return;
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr || !agents::hasAgent(own)) return;
  glm::vec3 at{0.0f};
  glm::vec2 offset{0.0f, 0.0f};
  // With a known head position the badge is lifted on the screen by the base text size plus 40;
  // otherwise the agent's position is raised in the world instead.
  if (const std::optional<glm::vec3> head = player_positions::headPosition(own)) {
    at = *head;
    offset.y = -(graphics::baseTextPx() + 40.0f);
  } else {
    at = agents::agentPosition(own);
    at.z -= 130.0f;  // the game's z points down
  }
  const float fade = chainsFade(chains.timer);
  const float q = std::clamp(1.0f - chains.timer / static_cast<float>(active.chainTimerMs), 0.0f, 1.0f);
  auto faded = [&](std::uint32_t colour, float alpha) {
    return withAlpha(colour, static_cast<int>(std::lround(fade * alpha)));
  };
  const std::uint32_t group = palette::groupColour(static_cast<int>(*chains.ourChain));
  graphics::drawDotAt(at, 40.0f, graphics::ScreenStyle{faded(0, 255.0f), faded(group, 230.0f), 2.5f}, offset);
  // At full q this is 37.5, the disc's 40 less its 2.5 stroke. The stroke below is capped by the
  // ring's own size, so that a new ring starts from nothing.
  const float ring = q * 37.5f;
  graphics::drawDotAt(at, ring, graphics::ScreenStyle{faded(0, 255.0f), 0, std::min(ring, 2.5f)}, offset);
  const bool arabic = active.arabicNumeralsAllowed && arabicChosen;
  const int place = static_cast<int>(chains.ourPlace) + 1;
  const std::string text = arabic ? std::to_string(place) : romanNumeral(place);
  graphics::drawTextAt(at, text.c_str(), faded(0xFFFFFFu, 255.0f), 40.0f, offset, arabic ? 1 : 2);
}

}  // namespace

// Takes the largest value that still fits and repeats: 14 gives X, then IV. Zero or less gives an
// empty text.
std::string romanNumeral(int n) {
  struct Letters {
    const char* letters;
    int value;
  };
  // The values must fall from row to row, and the subtractive pairs need rows of their own:
  // without IX, 9 would come out as VIV.
  static constexpr Letters kTable[] = {{"M", 1000}, {"CM", 900}, {"D", 500}, {"CD", 400}, {"C", 100},
                                       {"XC", 90},  {"L", 50},   {"XL", 40}, {"X", 10},   {"IX", 9},
                                       {"V", 5},    {"IV", 4},   {"I", 1}};
  std::string out;
  for (const Letters& row : kTable) {
    for (; n >= row.value; n -= row.value) out += row.letters;
  }
  return out;
}

void Cairn::draw(int moment) {
  switch (moment) {
    case world_drawing::AfterOpaque:
      drawEdge(arena, fightMs() / 1000.0f);
      drawPools(pools);
      for (const NumberedGreen& green : ourGreens.greens) {
        // The share of time left, 1 at the start and 0 at the end; the clamp covers a timer beyond
        // the setting or already below zero.
        greens::drawGreen(green, std::clamp(ourGreens.timer / static_cast<float>(active.greenTimerMs), 0.0f, 1.0f));
      }
      if (!chains.chains.empty()) {
        drawAttackFront(chains, buildTethers(chains, reports::squadPlayers()), static_cast<float>(active.chainTimerMs));
      }
      return;
    case world_drawing::AfterDecals:
      if (!chains.chains.empty()) {
        drawTethers(chains, buildTethers(chains, reports::squadPlayers()), static_cast<float>(active.chainTimerMs));
      }
      return;
    case world_drawing::UiStarted:
      Darkness::drawTint(darkness.level);
      return;
    case world_drawing::BeforeWindows: {
      drawChainBadge(chains, active, arabicNumerals);
      if (gameGreens.greens.empty() && ourGreens.greens.empty()) return;
      const std::vector<ReportedPlayer> squad = reports::squadPlayers();
      for (const TimedGreens* timed : {&gameGreens, &ourGreens}) greens::drawHeadcounts(timed->greens, squad);
      return;
    }
    default:
      return;
  }
}

void Cairn::drawOverlay(int moment) { drawLivesOverlay(moment); }

}  // namespace tsn::cairn
