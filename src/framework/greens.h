#pragma once
// Numbered greens: circles on the ground that must hold a set number of living
// players when they go off. Every copy counts the combined players of a closed
// step into the greens and judges alike; only +, -, *, / and sqrt go into it, so
// the copies' answers agree bit for bit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "framework/reports.h"

namespace tsn {

struct NumberedGreen {
  glm::vec3 position{0.0f};
  float radius = 0.0f;
  std::int32_t required = 0;  // the players it must hold
};

}  // namespace tsn

namespace tsn::greens {

enum Verdict : int { Fine = 0, NotInGreen = 1, TooMany = 2, NotEnough = 3 };

// The green whose centre is nearest the point on the ground among those that
// reach it (distance <= radius), the first on equal distances; none when none does.
std::optional<std::size_t> greenAt(const glm::vec3& point, std::span<const NumberedGreen> greens);
// One count per green: the living players `greenAt` puts in it.
std::vector<int> countPlayers(std::span<const NumberedGreen> greens, std::span<const ReportedPlayer> players);
// NotInGreen without a green (or with an index the greens do not hold).
Verdict judge(std::optional<std::size_t> ourGreen, std::span<const NumberedGreen> greens,
              std::span<const int> counts);
// The miss text of a verdict; "" for Fine and anything unknown.
std::string_view verdictText(int verdict);

// The green as a ground marking in the palette's "safe" colour (dashed when the
// user asks for dashed outlines), with a ring growing to its edge as `t`, the
// share of its time gone, runs from 0 to 1.
void drawGreen(const NumberedGreen& green, float t);

// Badge offsets in two columns, the rows centred on the point and an odd last
// badge centred: the headcount's layout for n badges `spacing` apart.
std::vector<glm::vec2> headcountLayout(int n, float spacing);

struct HeadcountBadge {
  glm::vec2 offset{0.0f};  // screen pixels from the point above the green
  bool extra = false;      // one player too many
  bool filled = false;     // a present player's dot on it
};
// The badges above a green: one per required player, filled for each present,
// then one per player too many, below them. Nothing for a count below 0, and at
// most kMaxBadges of each kind: the counts come from other players' plans.
std::vector<HeadcountBadge> headcountBadges(int required, int present);
inline constexpr int kMaxBadges = 50;  // a squad's size
inline constexpr float kBadgeSpacing = 34.0f;
// Those badges as screen discs 240 inches above the point.
void drawHeadcount(const glm::vec3& point, int required, int present);
// The badges above each of the greens, the players counted into them together.
void drawHeadcounts(std::span<const NumberedGreen> greens, std::span<const ReportedPlayer> players);

}  // namespace tsn::greens
