#include "encounters/deimos/steps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/text.h"

namespace tsn::deimos {
namespace {

constexpr const char* kWho = "Deimos";

// A whole number of 0..2^31 - 1, as the lobby's JSON holds ids.
std::optional<std::int32_t> readId(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return static_cast<std::int32_t>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::int32_t>::max()) return static_cast<std::int32_t>(n);
  }
  return std::nullopt;
}

bool contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A longer list keeps its 64 lowest ids, lowest first.
void keepLowestIds(std::vector<ReportedPlayer>& players) {
  if (players.size() <= kMostPlayers) return;
  std::stable_sort(players.begin(), players.end(),
                   [](const ReportedPlayer& a, const ReportedPlayer& b) { return a.id < b.id; });
  players.resize(kMostPlayers);
}

std::vector<ReportedPlayer> combined(const server::ClosedStep& closed) {
  std::vector<ReportedPlayer> players = reports::combinePlayers(closed, kWho);
  keepLowestIds(players);
  return players;
}

// A number that stays finite as a float.
std::optional<float> finiteFloat(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(d);
}

template <std::size_t N>
std::optional<std::array<float, N>> finiteFloats(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array() || found->size() != N) return std::nullopt;
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::optional<float> value = finiteFloat((*found)[i]);
    if (!value) return std::nullopt;
    out[i] = *value;
  }
  return out;
}

std::optional<std::int32_t> int32Of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return static_cast<std::int32_t>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(n);
    }
  }
  return std::nullopt;
}

std::vector<ReportedPlayer> onLevel(const std::vector<ReportedPlayer>& players, const std::vector<std::int32_t>& realm,
                                    Level wanted) {
  std::vector<ReportedPlayer> out;
  for (ReportedPlayer player : players) {
    const Level level = contains(realm, player.id) ? Level::Realm : Level::Arena;
    if (level != wanted) continue;
    player.position.z = floorOf(level);
    out.push_back(player);
  }
  return out;
}

}  // namespace

std::vector<std::int32_t> realmIds(const server::ClosedStep& closed) {
  std::vector<std::int32_t> ids;
  for (const nlohmann::json& report : closed.reports) {
    if (!report.is_object()) continue;
    const auto realm = report.find("realm");
    if (realm == report.end() || !realm->is_array()) continue;
    std::size_t taken = 0;
    for (const nlohmann::json& entry : *realm) {
      if (taken == kMostPlayers) break;
      if (const std::optional<std::int32_t> id = readId(entry)) {
        ids.push_back(*id);
        ++taken;
      }
    }
  }
  return ids;
}

std::vector<ReportedPlayer> arenaPlayers(const server::ClosedStep& closed) {
  const std::vector<std::int32_t> realm = realmIds(closed);
  std::vector<ReportedPlayer> players = combined(closed);
  std::erase_if(players, [&](const ReportedPlayer& player) { return contains(realm, player.id); });
  for (ReportedPlayer& player : players) player.position.z = kArenaFloorZ;
  return players;
}

LevelPlayers levelPlayers(const server::ClosedStep& closed, std::int32_t id, const glm::vec3& fallback) {
  const std::vector<std::int32_t> realm = realmIds(closed);
  std::vector<ReportedPlayer> players = combined(closed);
  LevelPlayers out;
  const bool named = std::any_of(players.begin(), players.end(), [&](const ReportedPlayer& p) { return p.id == id; });
  if (named) {
    out.level = contains(realm, id) ? Level::Realm : Level::Arena;
  } else {
    out.level = levelOf(fallback);
  }
  out.players = onLevel(players, realm, out.level);
  out.point = onFloor(fallback, out.level);
  return out;
}

std::vector<ReportedPlayer> playersOnLevel(const server::ClosedStep& closed, Level level) {
  return onLevel(combined(closed), realmIds(closed), level);
}

glm::vec3 reportedPosition(const LevelPlayers& level, std::int32_t id, const glm::vec3& fallback) {
  for (const ReportedPlayer& player : level.players) {
    if (player.id == id) return onFloor(player.position, levelOf(fallback));
  }
  return fallback;
}

std::optional<Cast> readCast(const server::ClosedStep& closed, bool wantPosition, bool wantFacing) {
  for (const nlohmann::json& report : closed.reports) {
    if (!report.is_object()) continue;
    const auto at = report.find("at");
    if (at == report.end() || !at->is_number()) continue;
    const double atMs = at->get<double>();
    if (!std::isfinite(atMs) || atMs < std::numeric_limits<std::int32_t>::min() ||
        atMs > std::numeric_limits<std::int32_t>::max()) {
      continue;
    }
    Cast cast;
    cast.atMs = static_cast<float>(atMs);
    if (wantPosition) {
      const auto position = finiteFloats<3>(report, "position");
      const auto stacks = report.find("stacks");
      if (!position || stacks == report.end()) continue;
      const std::optional<std::int32_t> count = int32Of(*stacks);
      if (!count) continue;
      cast.position = {(*position)[0], (*position)[1], (*position)[2]};
      cast.stacks = *count;
    }
    if (wantFacing) {
      const auto facing = finiteFloats<2>(report, "facing");
      if (!facing) continue;
      cast.facing = {(*facing)[0], (*facing)[1]};
    }
    return cast;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> readPlanId(const server::ClosedStep& closed) {
  const nlohmann::json plan = reports::firstPlan(closed);
  if (plan.is_null()) return std::nullopt;
  const char* reason = nullptr;
  if (plan.is_number_integer() && (plan.is_number_unsigned() || plan.get<std::int64_t>() >= 0)) {
    if (plan.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      return static_cast<std::uint32_t>(plan.get<std::uint64_t>());
    }
    reason = "an id above 4294967295";
  } else {
    reason = plan.is_number() ? "not an unsigned whole number" : "not a number";
  }
  log::errorFormat("{} left out a plan of step '{}' that did not read: {}", kWho, text::textForLog(closed.step),
                   reason);
  return std::nullopt;
}

std::int64_t relayNumber(const nlohmann::json& data, const char* key) {
  if (!data.is_object()) return -1;
  const auto found = data.find(key);
  if (found == data.end()) return -1;
  if (found->is_number_unsigned()) {
    const auto n = found->get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? -1 : static_cast<std::int64_t>(n);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return -1;
}

namespace {

// The lower bound first: lo when v < lo, else hi when hi < v, else v.
std::int64_t clampLowFirst(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo) return lo;
  if (hi < v) return hi;
  return v;
}

// n + 1 without overflow: the largest number stays the largest.
std::int64_t nextOf(std::int64_t n) { return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1; }

}  // namespace

int heardHandoffs(std::int64_t n, int heard, int done) {
  if (n == -1) return heard;
  const std::int64_t most = std::max<std::int64_t>(heard, static_cast<std::int64_t>(done) + 2);
  return static_cast<int>(clampLowFirst(nextOf(n), heard, most));
}

int heardEmpowerments(std::int64_t n, int heard) {
  if (n == -1) return heard;
  return static_cast<int>(clampLowFirst(nextOf(n), heard, kMostEmpowerments));
}

}  // namespace tsn::deimos
