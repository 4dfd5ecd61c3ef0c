/*
 * Decides whether a hit landing now is avoided, by turning what the player's character is doing
 * into AvoidKind bits and testing them against the kinds the hit allows. avoidsNow reads the
 * character through the agents calls and hands the result to avoidedKinds, which touches no game
 * state itself and looks up each active effect and the skill in use in the constant table. Nothing
 * is kept between calls, so an answer holds only for the moment it was asked.
 */
#include "framework/avoid_check.h"

#include <vector>

namespace tsn {

// In the game's own order of lookup.
const std::array<AvoidRule, 107> avoidRules{{
    {743, 32, 0},     {10243, 2, 0},    {10335, 4, 0},    {28232, 8, 0},    {27976, 8, 1250}, {28978, 8, 1000},
    {72938, 8, 0},    {29209, 8, 0},    {62702, 8, 0},    {29288, 1, 0},    {28262, 1, 0},    {62921, 1, 0},
    {14447, 8, 0},    {34297, 8, 750},  {73009, 8, 750},  {14467, 8, 750},  {14516, 8, 0},    {62960, 8, 500},
    {44165, 1, 1500}, {41243, 8, 500},  {14507, 1, 0},    {14400, 1, 0},    {14362, 1, 0},    {14441, 1, 0},
    {62521, 8, 0},    {62603, 8, 0},    {9086, 1, 0},     {9123, 32, 0},    {77197, 1, 0},    {9102, 1, 0},
    {29906, 1, 0},    {6005, 8, 500},   {72974, 8, 1000}, {30665, 8, 1000}, {42521, 8, 0},    {76908, 8, 0},
    {6054, 1, 0},     {29840, 1, 0},    {5998, 1, 0},     {77358, 1, 0},    {12478, 8, 0},    {12482, 8, 500},
    {12522, 1, 0},    {12523, 8, 750},  {12521, 8, 500},  {12517, 8, 500},  {73150, 8, 750},  {73020, 8, 750},
    {77012, 8, 500},  {12494, 8, 0},    {45142, 8, 0},    {76619, 8, 0},    {12561, 1, 0},    {71864, 8, 500},
    {71965, 8, 500},  {13006, 8, 500},  {13016, 8, 500},  {13083, 8, 500},  {13069, 8, 750},  {13068, 8, 2000},
    {72904, 8, 500},  {30246, 8, 500},  {30597, 8, 500},  {13021, 8, 750},  {13035, 8, 0},    {13085, 8, 0},
    {29516, 8, 500},  {76895, 8, 1250}, {76702, 8, 750},  {13122, 1, 0},    {72991, 1, 0},    {30661, 1, 0},
    {5559, 8, 0},     {5644, 8, 0},     {5687, 8, 0},     {71857, 8, 0},    {5680, 8, 1000},  {72967, 8, 750},
    {46018, 8, 0},    {42330, 8, 0},    {71960, 8, 0},    {42181, 8, 0},    {40709, 8, 0},    {44405, 8, 0},
    {5717, 8, 0},     {5697, 8, 0},     {45746, 8, 0},    {62992, 1, 0},    {21647, 1, 0},    {5640, 32, 0},
    {62826, 1, 0},    {77247, 1, 0},    {69385, 8, 750},  {43761, 8, 750},  {10280, 1, 0},    {10281, 8, 500},
    {10317, 8, 1500}, {10251, 8, 1250}, {43064, 8, 0},    {40408, 24, 0},   {10276, 1, 0},    {30769, 1, 0},
    {29649, 1, 0},    {62539, 8, 500},  {78624, 32, 0},   {12339, 8, 750},  {12409, 8, 0},
}};

namespace {

// A linear scan that stops at the first match. Null means the id has no row, so callers test the
// pointer before reading from it.
const AvoidRule* ruleOf(std::uint32_t id) {
  for (const AvoidRule& rule : avoidRules) {
    if (rule.id == id) return &rule;
  }
  return nullptr;
}

}  // namespace

std::uint32_t avoidedKinds(bool dodging, std::span<const std::uint32_t> effects,
                           const std::optional<agents::SkillInUse>& skill) {
  // Sources add up by OR: dodging while effect 743 is on gives 16 | 32 = 48.
  std::uint32_t kinds = dodging ? std::uint32_t{AvoidKind::Dodge} : 0;
  // An effect avoids for as long as it is on, whatever window its row gives.
  for (const std::uint32_t effect : effects) {
    if (const AvoidRule* rule = ruleOf(effect)) kinds |= rule->kinds;
  }
  if (skill) {
    // The game's in-use time can come out negative; compared unsigned it then
    // lies outside every window.
    const AvoidRule* rule = ruleOf(skill->skillId);
    // The window's end is exclusive: skill 27976, with 1250 ms, adds SkillEvade at 1249 ms in use
    // and nothing at 1250. A window of 0 is tested first, so such a row counts at whatever time is
    // reported.
    if (rule != nullptr && (rule->ms == 0 || static_cast<std::uint32_t>(skill->msInUse) < rule->ms)) {
      kinds |= rule->kinds;
    }
  }
  return kinds;
}

bool avoidsNow(std::uint32_t kinds) {
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr) return false;
  const std::vector<std::uint32_t> effects = agents::activeEffects(own);
  const agents::Actions actions = agents::actions(own);
  // One shared bit is enough. A skill evade (8) against a hit that allows Evade (14) leaves 8 and
  // avoids it; an absorbing effect alone (32) against AnyButAegis (31) leaves 0.
  return (avoidedKinds(actions.dodging, effects, actions.skill) & kinds) != 0;
}

}  // namespace tsn
