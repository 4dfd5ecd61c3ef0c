// What Deimos draws at the drawing moments: its marks on the ground, its models
// and stars in the world, the screen tints, and its own display of the lives and
// the Eye with their hover texts (it has no separate overlay).
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drawing/camera.h"
#include "drawing/fonts.h"
#include "drawing/screen_drawing.h"
#include "drawing/world_drawing.h"
#include "encounters/deimos/deimos.h"
#include "encounters/deimos/eye_greens.h"
#include "framework/greens.h"
#include "framework/reports.h"

namespace tsn::deimos {
namespace {

constexpr float kLivesIconSize = 52.0f;
constexpr float kLivesRowDown = 0.75f;
constexpr float kEyeBelowRow = 24.0f;
constexpr float kFlashStrength = 0.35f;
constexpr float kHoverTextSize = 24.0f;

bool within(glm::vec2 point, glm::vec2 centre, glm::vec2 half) {
  return std::fabs(point.x - centre.x) <= half.x && std::fabs(point.y - centre.y) <= half.y;
}

// A text 28 below the mouse on a dark bar.
void drawHoverText(glm::vec2 mouse, const std::string& text) {
  const glm::vec2 at{mouse.x, mouse.y + 28.0f};
  const glm::vec2 size{graphics::textWidth(text.c_str(), kHoverTextSize, 0) + 12.0f,
                       fonts::lineHeight(kHoverTextSize) + 12.0f};
  graphics::drawBar({at.x, at.y - 6.0f}, size, {0, 0xb4000000u, 0.0f}, 1.0f);
  graphics::drawText(at, text.c_str(), 0xffffffffu, kHoverTextSize, 0);
}

// ---------------------------------------------------------------------------
// The Eye's greens: the pair's, the handoff's and the tears'
// ---------------------------------------------------------------------------

// The pending pair's greens: the first, and the second once it has a partner.
struct PairGreens {
  std::array<NumberedGreen, 2> greens{};
  std::size_t count = 0;
  std::span<const NumberedGreen> listed() const { return {greens.data(), count}; }
};
PairGreens pairGreens(const std::optional<GreenPair>& pair) {
  PairGreens out;
  if (!pair) return out;
  out.greens[out.count++] = {pair->firstPosition, kPairRadius, pair->firstCount};
  if (pair->partnerId != 0) out.greens[out.count++] = {pair->secondPosition, kPairRadius, pair->secondCount};
  return out;
}

float timeShare(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

void Deimos::drawEyeGreens() const {
  const float now = fightMs();
  if (handoff && bearerPosition) {
    greens::drawGreen({*bearerPosition, kHandoffRadius, kHandoffRequired}, timeShare(1.0f - (now - handoff->startMs) / kHandoffStandsMs));
  }
  for (const TearGreen& tear : tearGreens) {
    greens::drawGreen({tear.position, kTearRadius, kTearRequired},
                      timeShare(1.0f - (now - tear.startMs) / kTearStandsMs));
  }
  const PairGreens pair = pairGreens(pendingPair);
  for (const NumberedGreen& green : pair.listed()) {
    greens::drawGreen(green, timeShare((pendingPair->startMs + kPairStandsMs - now) / kPairStandsMs));
  }
}

// The badges count the squad's players as the game shows them; a pair shows its
// only once the squad dealt its counts.
void Deimos::drawEyeGreenBadges() const {
  const bool pairDealt = pendingPair && pendingPair->dealt;
  const bool handoffShown = handoff && bearerPosition;
  if (!pairDealt && tearGreens.empty() && !handoffShown) return;
  const std::vector<ReportedPlayer> squad = reports::squadPlayers();
  if (pairDealt) greens::drawHeadcounts(pairGreens(pendingPair).listed(), squad);
  for (const TearGreen& tear : tearGreens) {
    const NumberedGreen green{tear.position, kTearRadius, kTearRequired};
    greens::drawHeadcounts({&green, 1}, squad);
  }
  if (handoffShown) {
    const NumberedGreen green{*bearerPosition, kHandoffRadius, kHandoffRequired};
    greens::drawHeadcounts({&green, 1}, squad);
  }
}

void Deimos::draw(int moment) {
  switch (moment) {
    case world_drawing::AfterOpaque: drawGround(); return;
    case world_drawing::AfterDecals: drawWorld(); return;
    case world_drawing::UiStarted:
      Darkness::drawTint(darkness.level);
      lives.drawFlash(kFlashStrength);
      return;
    case world_drawing::BeforeWindows: drawHud(); return;
    default: return;
  }
}

void Deimos::drawGround() {
  oils.draw();
  slam.drawLines(slamCentre);
  if (running()) hazardZones.draw();
  drawEyeGreens();
}

void Deimos::drawWorld() {
  statues.drawRings();
  statues.drawBeams();
  // The squad's players are read only while a slam is drawn, so an idle frame allocates nothing.
  if (slam.active) {
    slam.drawBeamsAndFronts(eye.worldPose().position, slamCentre, statues.lifts, reports::squadPlayers(), bearer);
  }
  annihilate.draw();
  repeatSlices.draw();
  stars.draw();
  thief.drawPieces();
  const float now = fightMs();
  const std::uint32_t us = ownAgentId();
  gambler.drawDice(now, us);
  drunkard.drawGround(now);
  drunkard.drawHalos(now);
  if (trueSight) statues.drawHeads(!simpleHeads);
}

void Deimos::drawHud() {
  drawEyeGreenBadges();
  if (leaving) return;
  const float now = fightMs();
  const std::uint32_t us = ownAgentId();
  const glm::vec2 screen = graphics::screenSize();
  const glm::vec2 centre{screen.x / 2.0f, screen.y * kLivesRowDown};
  if (addsHold.holds(GamblerAdd) && !addsHold.holds(ThiefAdd)) gambler.drawKeys(now, us);
  if (addsHold.holds(ThiefAdd)) {
    const int picked = thief.piecesPickedUp(us);
    for (int i = 0; i < 3; ++i) {
      const glm::vec2 at{centre.x + static_cast<float>(i - 1) * 44.0f, centre.y};
      graphics::drawCircle(at, 14.0f, {0xffe68ca5u, i < picked ? 0xffe68ca5u : 0xa0000000u, 3.0f});
    }
    return;
  }
  lives.drawRow(centre, kLivesIconSize);
  const glm::vec2 row = lives.rowSize(kLivesIconSize);
  const glm::vec2 eyeAt{centre.x, centre.y + row.y / 2.0f + kEyeBelowRow};
  if (bearing) graphics::drawEye(eyeAt, 68.0f, {0, 0xffcde13cu, 0.0f});
  graphics::drawEye(eyeAt, 56.0f, {0xff000000u, trueSight ? 0xff78d7ffu : 0x96464646u, 3.0f});
  if (!mouse) return;
  if (within(*mouse, centre, row / 2.0f)) {
    const int count = static_cast<int>(lives.current);
    drawHoverText(*mouse, fmt::format("You have {}{}", count, count == 1 ? " life" : " lives"));
  } else if (within(*mouse, eyeAt, {28.0f, 14.0f})) {
    drawHoverText(*mouse, trueSight ? "You have True Sight" : "You do not have True Sight");
  }
}

}  // namespace tsn::deimos
