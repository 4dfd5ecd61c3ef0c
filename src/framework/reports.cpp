#include "framework/reports.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "framework/plain_double.h"
#include "game/agents.h"
#include "game/squad.h"

namespace tsn::reports {
namespace {

using nlohmann::json;

// godMode starts false here; it is set when a report is read back, from that report's "god_mode".
ReportedPlayer reportedPlayer(const game::Character* character, bool alive) {
  return {static_cast<std::int32_t>(agents::agentId(character)), agents::agentPosition(character), alive, false};
}

// Reads a report whole or says why it does not read. Numbers are checked before
// they are converted: converting one out of range is undefined and could split
// the squad's copies.
class ReportReader {
 public:
  // Written by the check that fails, so it has a meaning only after a read has returned false.
  std::string why;

  // Where a number stands, named only when it fails.
  struct Place {
    const char* member;  // of a player; null for an entry of "by"
    std::size_t index;
  };

  bool readId(const json& value, Place what, std::int32_t& out) {
    // is_number_integer is true for unsigned values too, so they are kept out of this branch. Read
    // as int64, 18446744073709551615 would turn into -1 and pass the range check.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
      const auto number = value.get<std::int64_t>();
      if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
        return failAt(what, " is out of the range of ids");
      }
      out = static_cast<std::int32_t>(number);
      return true;
    }
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return failAt(what, " is out of the range of ids");
      }
      out = static_cast<std::int32_t>(number);
      return true;
    }
    if (value.is_number_float()) {
      const double number = value.get<double>();
      if (!std::isfinite(number)) return failAt(what, " is not a finite number");
      // Truncated before the range check, so 7.9 reads as 7 and 2147483647.9 still passes as
      // 2147483647. Both bounds are exact in double.
      const double whole = std::trunc(number);
      if (whole < -2147483648.0 || whole > 2147483647.0) return failAt(what, " is out of the range of ids");
      out = static_cast<std::int32_t>(whole);
      return true;
    }
    return failAt(what, " is not a number");
  }

  bool readCoordinate(const json& value, Place what, float& out) {
    if (!value.is_number()) return failAt(what, " is not a number");
    const double number = value.get<double>();
    if (!std::isfinite(number)) return failAt(what, " is not a finite number");
    if (std::abs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
      return failAt(what, " is out of the range of positions");
    }
    out = static_cast<float>(number);
    return true;
  }

  // The report's own entries and its sightings, or false.
  bool readReport(const json& report, std::vector<ReportedPlayer>& own, std::vector<ReportedPlayer>& seen) {
    // Players are appended while the report is being read, so after a false both lists may hold
    // those read before the failure. combinePlayers clears them before each report and uses them
    // only after a true.
    if (!report.is_object()) return fail("it is not an object");
    const auto by = report.find("by");
    if (by == report.end()) return fail("\"by\" is missing");
    if (!by->is_array()) return fail("\"by\" is not an array");
    std::vector<std::int32_t> ownIds;
    ownIds.reserve(by->size());
    for (std::size_t i = 0; i < by->size(); ++i) {
      std::int32_t value = 0;
      if (!readId((*by)[i], {nullptr, i}, value)) return false;
      ownIds.push_back(value);
    }
    // Needed by the binary search below; the order of "by" itself has no effect.
    std::sort(ownIds.begin(), ownIds.end());

    // Optional, and one flag for the whole report: it goes to the players listed in "by", while a
    // sighting keeps false.
    bool god = false;
    if (const auto godMode = report.find("god_mode"); godMode != report.end()) {
      if (!godMode->is_boolean()) return fail("\"god_mode\" is not a boolean");
      god = godMode->get<bool>();
    }

    const auto players = report.find("players");
    if (players == report.end()) return fail("\"players\" is missing");
    if (!players->is_array()) return fail("\"players\" is not an array");
    for (std::size_t i = 0; i < players->size(); ++i) {
      ReportedPlayer player;
      if (!readPlayer((*players)[i], i, player)) return false;
      // With "by" holding 5 and "players" holding 5 and 9, player 5 goes to own and 9 to seen. An
      // id in "by" without an entry in "players" adds nothing, so that player can still be stood
      // in for.
      if (std::binary_search(ownIds.begin(), ownIds.end(), player.id)) {
        player.godMode = god;
        own.push_back(player);
      } else {
        seen.push_back(player);
      }
    }
    return true;
  }

 private:
  // Presence of all four members is checked before any is converted; members beyond these are
  // ignored.
  bool readPlayer(const json& entry, std::size_t index, ReportedPlayer& out) {
    if (!entry.is_object()) return fail("player {} is not an object", index);
    const auto id = entry.find("id");
    const auto x = entry.find("x");
    const auto y = entry.find("y");
    const auto alive = entry.find("alive");
    if (id == entry.end()) return fail("player {} has no \"id\"", index);
    if (x == entry.end()) return fail("player {} has no \"x\"", index);
    if (y == entry.end()) return fail("player {} has no \"y\"", index);
    if (alive == entry.end()) return fail("player {} has no \"alive\"", index);
    if (!readId(*id, {"id", index}, out.id)) return false;
    if (!readCoordinate(*x, {"x", index}, out.position.x)) return false;
    if (!readCoordinate(*y, {"y", index}, out.position.y)) return false;
    if (!alive->is_boolean()) return fail("the \"alive\" of player {} is not a boolean", index);
    out.position.z = 0.0f;
    out.alive = alive->get<bool>();
    return true;
  }

  static std::string named(Place place) {
    if (place.member == nullptr) return fmt::format("\"by\" entry {}", place.index);
    return fmt::format("the \"{}\" of player {}", place.member, place.index);
  }
  bool failAt(Place place, std::string_view reason) {
    why = named(place);
    why += reason;
    return false;
  }

  template <typename... Args>
  bool fail(fmt::format_string<Args...> format, Args&&... args) {
    why = fmt::format(format, std::forward<Args>(args)...);
    return false;
  }
};

// Ascending, with -0 before +0, so that the median's bits do not depend on the
// order the sightings came in.
bool before(float a, float b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); }

bool byId(const ReportedPlayer& a, const ReportedPlayer& b) { return a.id < b.id; }

// The deepest nesting of arrays and objects in the value, walked without
// recursion; it stops counting once past `limit`.
int nestingDepth(const json& value, int limit) {
  // A plain number gives 0, a flat array 1 and [[1]] gives 2.
  if (!value.is_structured()) return 0;
  std::vector<std::pair<const json*, int>> open{{&value, 1}};
  int deepest = 1;
  // Children lie one level below the node taken out, so the result is at most limit + 1: with a
  // limit of 64 the walk ends as soon as it has noted 65.
  while (!open.empty() && deepest <= limit) {
    // Copied out, not bound by reference: pop_back removes the pair and emplace_back below may
    // move the vector's storage.
    const auto [node, depth] = open.back();
    open.pop_back();
    for (const json& child : *node) {
      if (!child.is_structured()) continue;
      open.emplace_back(&child, depth + 1);
      deepest = std::max(deepest, depth + 1);
    }
  }
  return deepest;
}

}  // namespace

std::vector<ReportedPlayer> ownPlayer(bool outOfLives) {
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr || !agents::hasAgent(own)) return {};
  // A player out of lives is reported as not alive even while the game still shows the character
  // living.
  return {reportedPlayer(own, !agents::isDead(own) && !outOfLives)};
}

std::vector<ReportedPlayer> squadPlayers() {
  std::vector<ReportedPlayer> players;
  for (const game::Character* member : squad::memberCharacters()) {
    players.push_back(reportedPlayer(member, !agents::isDead(member)));
  }
  return players;
}

void appendPlayer(json& array, const ReportedPlayer& player) {
  // These are the four members readPlayer requires. The height and godMode are not sent.
  array.push_back({{"alive", player.alive}, {"id", player.id}, {"x", player.position.x}, {"y", player.position.y}});
}

json playersReport(std::span<const ReportedPlayer> ours, std::span<const ReportedPlayer> squad) {
  json by = json::array();
  json players = json::array();
  for (const ReportedPlayer& player : ours) {
    by.push_back(player.id);
    appendPlayer(players, player);
  }
  for (const ReportedPlayer& player : squad) {
    // The squad list may contain the player's own character. Its entry from ours wins, so an id
    // shared by both lists is not written twice.
    const bool isOurs = std::any_of(ours.begin(), ours.end(), [&](const ReportedPlayer& own) { return own.id == player.id; });
    if (!isOurs) appendPlayer(players, player);
  }
  // Each inner pair begins with a string, which makes nlohmann build an object from the list
  // instead of an array.
  return {{"by", std::move(by)}, {"players", std::move(players)}};
}

std::vector<ReportedPlayer> combinePlayers(const server::ClosedStep& closed, std::string_view who) {
  std::vector<ReportedPlayer> result;
  std::vector<ReportedPlayer> sightings;
  std::vector<ReportedPlayer> own;
  std::vector<ReportedPlayer> seen;
  for (const json& report : closed.reports) {
    own.clear();
    seen.clear();
    ReportReader reader;
    if (!reader.readReport(report, own, seen)) {
      log::errorFormat("{} left out a report of step '{}' that did not read: {}", who, closed.step, reader.why);
      continue;
    }
    result.insert(result.end(), own.begin(), own.end());
    sightings.insert(sightings.end(), seen.begin(), seen.end());
  }

  // A player who reported for itself is never stood in for.
  std::vector<std::int32_t> reported;
  reported.reserve(result.size());
  for (const ReportedPlayer& player : result) reported.push_back(player.id);
  std::sort(reported.begin(), reported.end());
  // erase_if keeps only sightings of players who sent no entry of their own, whichever report came
  // first.
  std::erase_if(sightings, [&](const ReportedPlayer& seenPlayer) {
    return std::binary_search(reported.begin(), reported.end(), seenPlayer.id);
  });

  // std::sort may leave sightings of one id in any order. That is harmless, since the count of the
  // living ignores order and median sorts the values again.
  std::sort(sightings.begin(), sightings.end(), byId);
  int stoodIn = 0;
  for (auto group = sightings.begin(); group != sightings.end();) {
    // With the ids sorted, this is the first sighting of the next id, so [group, end) holds every
    // view of one player and is not empty.
    const auto end = std::upper_bound(group, sightings.end(), *group, byId);
    const std::span<const ReportedPlayer> views(&*group, static_cast<std::size_t>(end - group));
    const auto alive = std::count_if(views.begin(), views.end(), [](const ReportedPlayer& p) { return p.alive; });
    // A tie counts as alive: 2 of 4 views give 4 >= 4, while 1 of 3 gives 2 >= 3 and so dead. The
    // median is taken for each axis alone, so x and y may come from different sightings.
    result.push_back({group->id, {median(views, 0), median(views, 1), 0.0f}, 2 * alive >= static_cast<std::ptrdiff_t>(views.size()), false});
    ++stoodIn;
    group = end;
  }
  if (stoodIn > 0) {
    log::debugFormat("{} step '{}' stood in for {} players from where the squad saw them", who, closed.step, stoodIn);
  }
  return result;
}

float median(std::span<const ReportedPlayer> sightings, int axis) {
  if (sightings.empty() || axis < 0 || axis > 2) return 0.0f;
  std::vector<float> values;
  values.reserve(sightings.size());
  for (const ReportedPlayer& player : sightings) values.push_back(player.position[axis]);
  std::sort(values.begin(), values.end(), before);
  // For 1, 3, 8 the middle index is 1 and the result 3. For 1, 3, 8, 10 it is 2, and the mean of 3
  // and 8 gives 5.5.
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  // In double, so two large values cannot overflow on the way.
  return static_cast<float>((static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2.0);
}

json firstPlan(const server::ClosedStep& closed) {
  for (const json& report : closed.reports) {
    if (!report.is_object()) continue;
    const auto plan = report.find("plan");
    // Only a missing member moves on to the next report; a "plan" that is present but null ends
    // the search and is returned.
    if (plan == report.end()) continue;
    // A copy recurses once per level: a peer's deep plan must not reach it.
    if (nestingDepth(*plan, kMaxPlanDepth) > kMaxPlanDepth) {
      log::errorFormat("step '{}' carried a plan nested deeper than {} levels: it counts as no plan", closed.step,
                       kMaxPlanDepth);
      // Later reports are not searched after a plan that is too deep. Exactly 64 levels still
      // pass; 65 do not.
      return nullptr;
    }
    return *plan;
  }
  return nullptr;
}

}  // namespace tsn::reports
