/*
 * Writes a plan as JSON, reads one back from a peer and words a single move as text. Reading goes
 * from the outside in: the two counters, then the two lists as wholes, then their entries one by
 * one. The helpers share one why string, and the first failure fills it and ends the reading. The
 * plan is built in a local and handed over only at the end, so a caller sees a full plan or none.
 */
#include "encounters/mursaat_overseer/plan.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/settings.h"
#include "encounters/mursaat_overseer/piece_reports.h"

namespace tsn::mursaat_overseer {
namespace {

using nlohmann::json;

// Returns a pointer into the caller's JSON, good only while that value lives unchanged. The
// callers have made sure that object is one.
const json* member(const json& object, const char* key, std::string& why, const char* where) {
  const auto found = object.find(key);
  if (found == object.end()) {
    why = fmt::format("{} has no \"{}\"", where, key);
    return nullptr;
  }
  return &*found;
}

// A number (or a boolean) as a saturated 32-bit integer, a fraction cut off.
std::optional<std::int32_t> integer(const json& object, const char* key, std::string& why, const char* where) {
  const json* value = member(object, key, why, where);
  // The why from member stands here: a missing key and a key of the wrong kind give different
  // messages.
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int32_t> number = settings::saturatingInt32(*value);
  if (!number) why = fmt::format("{}'s \"{}\" is not a number", where, key);
  return number;
}

bool readEnemy(const json& value, Enemy& out, std::string& why) {
  if (!value.is_object()) {
    why = "an enemy is not an object";
    return false;
  }
  // The presence of all four keys is settled before either square is read, so a missing "dormant"
  // is reported ahead of a bad square.
  const json* square = member(value, "square", why, "an enemy");
  if (square == nullptr) return false;
  const std::optional<std::int32_t> kind = integer(value, "kind", why, "an enemy");
  if (!kind) return false;
  const json* to = member(value, "to", why, "an enemy");
  if (to == nullptr) return false;
  const json* dormant = member(value, "dormant", why, "an enemy");
  if (dormant == nullptr) return false;
  if (!dormant->is_boolean()) {
    why = "an enemy's \"dormant\" is not a boolean";
    return false;
  }
  const SquareRead at = squareFromJson(*square);
  if (!at.square) {
    why = at.why;
    return false;
  }
  const SquareRead target = optionalSquareFromJson(*to);
  // A null "to" gives no square and no why, which is a piece with no planned move. Only a filled
  // why is a failure.
  if (!target.square && !target.why.empty()) {
    why = target.why;
    return false;
  }
  // The clamp comes before the cast, so a kind of 7 becomes 3 and -1 becomes 0, and no other
  // number reaches the enum.
  out.kind = static_cast<PieceKind>(std::clamp(*kind, 0, 3));
  out.square = *at.square;
  out.to = target.square;
  out.dormant = dormant->get<bool>();
  // The remaining fields are set here and not taken from the peer, so the piece starts at rest on
  // its square with no move under way.
  out.position = squareCentre(out.square);
  out.id = 0;
  out.moveStart.reset();
  return true;
}

bool readRespawn(const json& value, Respawn& out, std::string& why) {
  if (!value.is_object()) {
    why = "a respawn is not an object";
    return false;
  }
  const std::optional<std::int32_t> kind = integer(value, "kind", why, "a respawn");
  if (!kind) return false;
  const std::optional<std::int32_t> ready = integer(value, "ready", why, "a respawn");
  if (!ready) return false;
  out.kind = std::clamp(*kind, 0, 3);
  // Unlike the kind, the turn has no clamp beyond the saturation to 32 bits.
  out.ready = *ready;
  return true;
}

const json* list(const json& object, const char* key, std::string& why) {
  const json* value = member(object, key, why, "the plan");
  if (value == nullptr) return nullptr;
  if (!value->is_array()) {
    why = fmt::format("the plan's \"{}\" is not an array", key);
    return nullptr;
  }
  // The size is tested before an entry is walked: 64 entries pass, 65 refuse the plan.
  if (value->size() > kMaxPlanPieces) {
    why = fmt::format("the plan's \"{}\" holds {} entries, more than {}", key, value->size(), kMaxPlanPieces);
    return nullptr;
  }
  return value;
}

}  // namespace

json planToJson(const Plan& plan) {
  // Made an array explicitly so that an empty list is written as []. A default json would be
  // written as null, which list refuses on the other side.
  json enemies = json::array();
  for (const Enemy& enemy : plan.enemies) {
    enemies.push_back({{"dormant", enemy.dormant},
                       {"kind", static_cast<std::int32_t>(enemy.kind)},
                       {"square", squareToJson(enemy.square)},
                       {"to", squareToJson(enemy.to)}});
  }
  json respawns = json::array();
  for (const Respawn& respawn : plan.respawns) respawns.push_back({{"kind", respawn.kind}, {"ready", respawn.ready}});
  return {{"enemies", std::move(enemies)},
          {"lost", plan.lost},
          {"reinforced", plan.reinforced},
          {"respawns", std::move(respawns)}};
}

PlanRead planFromJson(const json& value) {
  PlanRead read;
  if (!value.is_object()) {
    read.why = "the plan is not an object";
    return read;
  }
  const std::optional<std::int32_t> reinforced = integer(value, "reinforced", read.why, "the plan");
  if (!reinforced) return read;
  const std::optional<std::int32_t> lost = integer(value, "lost", read.why, "the plan");
  if (!lost) return read;
  const json* enemies = list(value, "enemies", read.why);
  if (enemies == nullptr) return read;
  const json* respawns = list(value, "respawns", read.why);
  if (respawns == nullptr) return read;

  Plan plan;
  plan.reinforced = std::clamp(*reinforced, 0, 9);
  // Keeps reinforced <= lost <= 9, and needs reinforced clamped first. With reinforced 5, a lost
  // of 3 is raised to 5, 7 stays and 10 or more becomes 9.
  plan.lost = *lost >= 10 ? 9 : std::max(*lost, plan.reinforced);
  plan.enemies.reserve(enemies->size());
  for (const json& entry : *enemies) {
    Enemy enemy;
    // One bad entry drops the whole plan: read.plan is still empty here and why says what was
    // wrong.
    if (!readEnemy(entry, enemy, read.why)) return read;
    plan.enemies.push_back(enemy);
  }
  plan.respawns.reserve(respawns->size());
  for (const json& entry : *respawns) {
    Respawn respawn;
    if (!readRespawn(entry, respawn, read.why)) return read;
    plan.respawns.push_back(respawn);
  }
  read.plan = std::move(plan);
  return read;
}

std::string describeMove(PieceKind kind, Square from, const std::optional<Square>& to) {
  return fmt::format("{} from {} to {}", kindName(kind), squareName(from), to ? squareName(*to) : "off the board");
}

}  // namespace tsn::mursaat_overseer
