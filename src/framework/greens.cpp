/*
 * Puts each living player into at most one green by distance on the ground and draws what follows
 * from that. The choice made by greenAt feeds countPlayers, whose counts run index for index with
 * the greens; judge compares one of them with the number required, and drawHeadcounts turns them
 * into badges. Nothing is kept between calls, so the results depend on the arguments alone.
 */
#include "framework/greens.h"

#include <algorithm>
#include <cmath>

#include "drawing/palette.h"
#include "drawing/screen_drawing.h"
#include "framework/area.h"
#include "framework/plain_double.h"

namespace tsn::greens {

std::optional<std::size_t> greenAt(const glm::vec3& point, std::span<const NumberedGreen> greens) {
  std::optional<std::size_t> nearest;
  float nearestDistance = 0.0f;
  for (std::size_t i = 0; i < greens.size(); ++i) {
    const float dx = point.x - greens[i].position.x;
    const float dy = point.y - greens[i].position.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN distance or radius skips the green; a plain > would
    // let it through.
    if (!(distance <= greens[i].radius)) continue;
    // The strict < keeps the earlier green on a tie, so a player where two greens overlap is
    // counted once, and in the same one on every copy.
    if (!nearest || distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  return nearest;
}

std::vector<int> countPlayers(std::span<const NumberedGreen> greens, std::span<const ReportedPlayer> players) {
  std::vector<int> counts(greens.size(), 0);
  for (const ReportedPlayer& player : players) {
    if (!player.alive) continue;
    if (const auto green = greenAt(player.position, greens)) ++counts[*green];
  }
  return counts;
}

Verdict judge(std::optional<std::size_t> ourGreen, std::span<const NumberedGreen> greens,
              std::span<const int> counts) {
  // The index is checked against both spans, since the counts come in separately and may be
  // shorter than the greens.
  if (!ourGreen || *ourGreen >= greens.size() || *ourGreen >= counts.size()) return NotInGreen;
  const int count = counts[*ourGreen];
  const std::int32_t required = greens[*ourGreen].required;
  if (count > required) return TooMany;
  if (count < required) return NotEnough;
  return Fine;
}

std::string_view verdictText(int verdict) {
  switch (verdict) {
    case NotInGreen: return "You were not in a green.";
    case TooMany: return "Too many players stood in your green.";
    case NotEnough: return "Not enough players stood in your green.";
    default: return "";
  }
}

void drawGreen(const NumberedGreen& green, float t) {
  const std::uint32_t safe = palette::colour(palette::Safe) & 0x00FFFFFFu;
  const AreaStyle style{safe | 0xE6000000u, safe | 0x30000000u, 4.0f, 0, palette::safeDashes() ? 1 : 0};
  const AreaStyle applied = applyPalette(style, 1.0f);
  drawArea(Area::circle(green.position, green.radius), applied);
  // A ring under an inch across would not show.
  if (const float ring = t * green.radius; ring >= 1.0f) {
    // The growing ring keeps the outline only; a second fill would darken the part of the green it
    // has covered.
    AreaStyle edge = applied;
    edge.fill = 0;
    queueArea(Area::circle(green.position, ring), edge, kAreaReach);
  }
}

std::vector<glm::vec2> headcountLayout(int n, float spacing) {
  std::vector<glm::vec2> offsets;
  if (n <= 0) return offsets;
  offsets.reserve(static_cast<std::size_t>(n));
  // Half the row count less one, which centres the rows: 5 badges make 3 rows, firstRow is 1, and
  // the rows lie at -1, 0 and 1 spacings.
  const float firstRow = static_cast<float>((n + 1) / 2 - 1) * 0.5f;
  for (int i = 0; i < n; ++i) {
    const bool lastOfOdd = n % 2 == 1 && i == n - 1;
    const float x = lastOfOdd ? 0.0f : (i % 2 == 0 ? -0.5f : 0.5f) * spacing;
    const float y = (static_cast<float>(i >> 1) - firstRow) * spacing;
    offsets.emplace_back(x, y);
  }
  return offsets;
}

std::vector<HeadcountBadge> headcountBadges(int required, int present) {
  std::vector<HeadcountBadge> badges;
  if (required < 0 || present < 0) return badges;
  const int wanted = std::min(required, kMaxBadges);
  for (int i = 0; const glm::vec2& offset : headcountLayout(wanted, kBadgeSpacing)) {
    badges.push_back({offset, false, i++ < present});
  }
  // Counted against the uncapped requirement, so 60 required and 55 present gives no extras
  // although only 50 badges are shown. Both counts are at least 0 here, so the subtraction cannot
  // overflow.
  const int extra = std::min(present - required, kMaxBadges);
  if (extra <= 0) return badges;
  // Half of both blocks' rows puts the extras one spacing under the last required row. With 3
  // required and 5 present, the rows lie at -17 and 17, and the extras' single row at (1 + 2) *
  // 0.5 * 34 = 51.
  const float below = static_cast<float>((extra + 1) / 2 + (wanted + 1) / 2) * 0.5f * kBadgeSpacing;
  for (const glm::vec2& offset : headcountLayout(extra, kBadgeSpacing)) {
    badges.push_back({{offset.x, offset.y + below}, true, true});
  }
  return badges;
}

void drawHeadcount(const glm::vec3& point, int required, int present) {
  constexpr float kBadge = 16.5f;
  constexpr float kDot = 6.0f;
  constexpr std::uint32_t kBlack = 0xFF000000u;
  auto atAlpha = [](std::uint32_t colour) { return (colour & 0x00FFFFFFu) | 0xF0000000u; };
  // Up is negative z.
  const glm::vec3 above{point.x, point.y, point.z - 240.0f};
  const graphics::ScreenStyle wanted{kBlack, atAlpha(palette::colour(palette::Headcount)), 2.5f};
  const graphics::ScreenStyle extra{kBlack, atAlpha(palette::colour(palette::Danger)), 2.5f};
  const graphics::ScreenStyle dot{0, kBlack, 0.0f};
  for (const HeadcountBadge& badge : headcountBadges(required, present)) {
    graphics::drawDotAt(above, kBadge, badge.extra ? extra : wanted, badge.offset);
    if (badge.filled) graphics::drawDotAt(above, kDot, dot, badge.offset);
  }
}

void drawHeadcounts(std::span<const NumberedGreen> greens, std::span<const ReportedPlayer> players) {
  if (greens.empty()) return;
  const std::vector<int> counts = countPlayers(greens, players);
  for (std::size_t i = 0; i < greens.size(); ++i) drawHeadcount(greens[i].position, greens[i].required, counts[i]);
}

}  // namespace tsn::greens
