#pragma once
// The judgements of the Eye's greens that every copy of the squad makes alike
// from one closed step: the partner and counts of a pair, the verdicts in its
// greens, the handoff's green, a tear's green and its Barrage. Only the step's
// lists, its roll's engine and +, -, *, /, sqrt and the squad's own sine and
// cosine go into them, so the copies' answers agree bit for bit.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "encounters/deimos/mechanics.h"
#include "encounters/deimos/steps.h"
#include "framework/greens.h"
#include "framework/reports.h"
#include "framework/shared_engine.h"

namespace tsn::deimos {

inline constexpr float kPairRadius = 180.0f;
inline constexpr float kPairStandsMs = 5000.0f;
inline constexpr float kHandoffRadius = 90.0f;
inline constexpr float kHandoffStandsMs = 5000.0f;
inline constexpr float kHandoffEveryMs = 15000.0f;
inline constexpr std::int32_t kHandoffRequired = 2;
inline constexpr float kTearRadius = 180.0f;
inline constexpr float kTearStandsMs = 4000.0f;
inline constexpr std::int32_t kTearRequired = 3;
// Players nearer the first than this are only a partner when nobody is farther.
inline constexpr float kFarSquared = 129600.0f;

// The roll's uses: one engine per purpose.
inline constexpr EngineUse kDealUse{1};
inline constexpr EngineUse kBarrageUse{3};
inline constexpr EngineUse kThiefUse{4};
inline constexpr EngineUse kDrunkardUse{5};
inline constexpr EngineUse kGamblerUse{6};

struct EyeDeal {
  std::uint32_t partner = 0;  // 0 for none
  std::int32_t firstCount = 0;
  std::int32_t secondCount = 0;
};
// The partner among the others (the far ones when any) and the two counts, from
// the alive arena players in the step's order. Alone, nothing is drawn.
EyeDeal dealEyeGreens(std::span<const ReportedPlayer> players, std::uint32_t first, std::mt19937& engine);

struct PairVerdict {
  std::int32_t id = 0;
  greens::Verdict verdict = greens::Fine;
  bool godMode = false;
};
struct PairJudgement {
  std::vector<NumberedGreen> greens;
  std::vector<int> counts;
  std::vector<PairVerdict> verdicts;  // every alive player, in the step's order
  int failures = 0;                   // verdicts other than fine, god mode left out
  int alive = 0;
  std::vector<std::int32_t> inFirst;  // alive players in the first green, lowest id first
};
// The pair's greens at the first player's and partner's combined positions
// (else where the pair last saw them), and every alive player judged in them.
PairJudgement judgePairGreens(std::span<const ReportedPlayer> players, const GreenPair& pair);

struct HandoffJudgement {
  glm::vec3 centre{0.0f};
  std::vector<std::int32_t> inside;  // in the level's order
  bool holds = false;                // exactly two inside
  std::uint32_t taker = 0;
};
// The green at the bearer's combined place (else the point), who stands in it,
// and who takes the Eye: the nearest other inside, the lower id on a tie, else
// the bearer.
HandoffJudgement judgeHandoffGreen(const LevelPlayers& level, std::uint32_t bearer, const glm::vec3& point);

struct TearJudgement {
  int inside = 0;
  std::vector<std::int32_t> hit;
};
// A tear's green against the alive players of its level: more than three inside
// hits those inside, exactly three nobody, fewer every alive player of the level.
TearJudgement judgeTearGreen(std::span<const ReportedPlayer> players, const glm::vec3& position);

// Ten points round the centre of the tear's level, none near the tear and, when
// the draws allow, far from each other.
std::vector<glm::vec3> barragePoints(const glm::vec3& levelCentre, const glm::vec3& tear, std::mt19937& engine);

}  // namespace tsn::deimos
