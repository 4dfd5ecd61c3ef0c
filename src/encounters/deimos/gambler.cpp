/*
 * Deals each player in the green a shuffle of five skill slots, throws one die per slot and
 * player, and undoes a shuffle slot by slot as its player steps on resting dice. The green's
 * engine is used first for the shuffles, then for the dice, while a pool job records the flight
 * frame by frame. The later take makes the prepared deal active, and the per-frame update collects
 * the recording and starts its clock. Pick-ups then edit the shared map of shuffles, from which
 * the key remaps are read. Placement only interpolates the recorded frames.
 */
#include "encounters/deimos/gambler.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "core/thread_pool.h"
#include "encounters/deimos/drunkard.h"
#include "encounters/deimos/levels.h"
#include "framework/agreed_maths.h"
#include "framework/area.h"
#include "game/agents.h"
#include "game/input_hold.h"
#include "physics/physics.h"

namespace tsn::deimos {
namespace {

constexpr float kTurn = 6.2831855f;
constexpr float kGravity = 1300.0f;
constexpr float kLeavesPlayBelow = 2000.0f;
// Two of these steps make one recorded frame of kDieFrameMs (2 x 8.333333 = 16.666666); break that
// ratio and playback runs at another speed than the physics.
constexpr float kStepMs = 8.333333f;
constexpr float kDieEdge = 40.0f;
constexpr float kPickUpRadius = 30.0f;
constexpr int kWalls = 48;
// 1108.0679 is 1040 + kWallHalf, so a block lying on an axis has its inner face 1040 from the
// centre; kWallHalf is half of a 48th of that circle, 2π x 1040 / 48 / 2.
constexpr float kWallRing = 1108.0679f;
constexpr float kWallHalf = 68.06784f;
constexpr float kKeySettlesMs = 550.0f;
constexpr float kKeyStaggerMs = 90.0f;
// Half a die's edge above the floor, since z grows downward.
constexpr glm::vec3 kDefaultFrame{0.0f, 0.0f, -20.0f};
constexpr glm::vec4 kNoTurn{0.0f, 0.0f, 0.0f, 1.0f};

constexpr std::array<glm::vec3, 6> kFaceNormals{{
    {1.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f},
    {0.0f, 0.0f, 1.0f},
    {0.0f, -1.0f, 0.0f},
    {-1.0f, 0.0f, 0.0f},
}};

float agreedCos(float angle) { return static_cast<float>(agreed::cos(angle)); }
float agreedSin(float angle) { return static_cast<float>(agreed::sin(angle)); }

// The rotation part of a drawing transform, its scale taken out, as a unit
// quaternion (x, y, z, w), from the largest of the diagonal's combinations.
glm::vec4 quaternionOf(const glm::mat4& transform) {
  // The transform carries the edge of 40 as scale, and the formulas below hold only for a pure
  // rotation.
  const glm::mat3 r = glm::mat3(transform) / kDieEdge;
  // r[c][r]: column c, row r.
  const float m00 = r[0][0], m11 = r[1][1], m22 = r[2][2];
  const float m01 = r[1][0], m10 = r[0][1], m02 = r[2][0], m20 = r[0][2], m12 = r[2][1], m21 = r[1][2];
  glm::vec4 q;
  const float trace = m00 + m11 + m22;
  // s is four times the component being solved for, and each branch picks one that is not near
  // zero, so the divisions hold. The identity has trace 3, giving s = 4 and w = 1; a half turn
  // about x has trace -1 and goes to the next branch with x = 1.
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // The negated test also catches a NaN length, which would compare false either way.
  if (!(length > 0.0f) || !std::isfinite(length)) return kNoTurn;
  return q / length;
}

// The stored order is x, y, z, w, but glm's constructor takes w first.
glm::quat asQuat(const glm::vec4& q) { return glm::quat(q.w, q.x, q.y, q.z); }

// Dice that never flew: every one at the single default frame.
std::vector<ThrownDie> restingDice(const std::vector<int>& faces) {
  std::vector<ThrownDie> out(faces.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].face = faces[k];
    // With no frames recorded, settleDie supplies the single default one and a rest time of 0.
    settleDie(out[k], static_cast<int>(k));
  }
  return out;
}

}  // namespace

glm::vec3 faceNormal(int face) { return kFaceNormals[static_cast<std::size_t>(std::clamp(face, 1, 6) - 1)]; }

Shuffle derange(std::mt19937& engine) {
  for (;;) {
    Shuffle entries = kUnshuffled;
    for (std::uint32_t j = 4; j >= 1; --j) {
      // Raw engine outputs with a remainder, because the standard distributions may draw
      // differently between library implementations. An output of 7 at j = 4 gives 7 % 5 = 2 and
      // swaps entries 4 and 2.
      const auto u = static_cast<std::uint32_t>(engine());
      std::swap(entries[j], entries[u % (j + 1)]);
    }
    bool fixed = false;
    for (std::size_t i = 0; i < entries.size(); ++i) fixed = fixed || entries[i] == static_cast<std::int32_t>(i);
    if (!fixed) return entries;
  }
}

// Worked in double and rounded once, so that it is the float nearest the time.
float flightSeconds() {
  // The later root of -150 - 450t + 650t² = 0, z growing downward: (450 + 769.74) / 1300, about
  // 0.938 seconds.
  return static_cast<float>((450.0 + std::sqrt(450.0 * 450.0 + 2.0 * kGravity * 150.0)) / kGravity);
}

DieLaunch launchDie(std::mt19937& engine) {
  std::array<float, 10> r{};
  // All ten are drawn before any is used, so the engine's order does not hang on how the
  // expressions below are evaluated.
  for (float& draw : r) draw = mazeUniform(engine);
  const float t = flightSeconds();
  DieLaunch launch;
  const float a1 = kTurn * r[0];
  launch.start = {60.0f * r[1] * agreedCos(a1), 60.0f * r[1] * agreedSin(a1), -150.0f};
  const float a2 = kTurn * r[2];
  // For a draw from 0 to 1 the distance runs from 250 to 750, and the root spreads it evenly over
  // the ring's area. Dividing by the flight time below makes it the ground covered when the die
  // first comes down.
  const float d = std::sqrt(500000.0f * r[3] + 62500.0f);
  launch.velocity = {d * agreedCos(a2) / t, d * agreedSin(a2) / t, -450.0f};
  const float g = r[4];
  const float a3 = kTurn * r[5];
  const float a4 = kTurn * r[6];
  const float across = std::sqrt(1.0f - g);
  const float along = std::sqrt(g);
  // The squares of across and along add up to 1, so this is a unit quaternion without normalizing.
  launch.rotation = {across * agreedSin(a3), across * agreedCos(a3), along * agreedSin(a4), along * agreedCos(a4)};
  launch.spin = {15.0f * (2.0f * r[9] - 1.0f), 15.0f * (2.0f * r[8] - 1.0f), 15.0f * (2.0f * r[7] - 1.0f)};
  return launch;
}

// Tries the 48 signed axis permutations and keeps the proper rotations that carry the face's
// normal onto the body axis nearest to up. Four remain, differing by quarter turns about that
// axis, and their order in the loops decides what a pick means.
glm::mat3 restBasis(const glm::vec3& up, int face, int pick) {
  const glm::vec3 size = glm::abs(up);
  const int axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
  glm::vec3 target{0.0f};
  target[axis] = up[axis] >= 0.0f ? 1.0f : -1.0f;
  const glm::vec3 normal = faceNormal(face);
  constexpr std::array<std::array<int, 3>, 6> kOrders{{{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  std::array<glm::mat3, 4> candidates{};
  int count = 0;
  for (const auto& order : kOrders) {
    for (int signs = 0; signs < 8; ++signs) {
      glm::mat3 m(0.0f);
      for (int j = 0; j < 3; ++j) m[j][order[static_cast<std::size_t>(j)]] = (signs >> j) & 1 ? -1.0f : 1.0f;
      // A determinant of -1 is a mirror image, which would show the die's pips reversed.
      if (!(glm::determinant(m) > 0.0f) || glm::length(target - m * normal) >= 0.01f) continue;
      if (count < static_cast<int>(candidates.size())) candidates[static_cast<std::size_t>(count)] = m;
      ++count;
    }
  }
  assert(count == 4);
  // Widened before the absolute value, since the lowest int has no positive counterpart in int; a
  // pick of 5 takes candidate 1.
  return candidates[static_cast<std::size_t>(std::llabs(static_cast<long long>(pick)) % 4)];
}

// Needs the face set beforehand, and leaves at least one frame with equally many positions and
// rotations.
void settleDie(ThrownDie& die, int index) {
  if (die.positions.empty() || die.rotations.size() != die.positions.size()) {
    die.positions.assign(1, kDefaultFrame);
    die.rotations.assign(1, kNoTurn);
  }
  // World up is -z; the inverse of the last rotation expresses it in the body's own axes, where
  // the rest basis is chosen.
  const glm::vec3 up = glm::inverse(asQuat(die.rotations.back())) * glm::vec3{0.0f, 0.0f, -1.0f};
  die.restBasis = restBasis(up, die.face, index);
  const glm::vec3 last = die.positions.back();
  // Walks back while the frames stay within 1 unit of the last position. A die still from frame
  // 120 on rests at 120 x 16.666666, about 2000 ms. Only position counts here, not rotation.
  std::size_t still = die.positions.size() - 1;
  while (still > 0 && glm::length(die.positions[still - 1] - last) <= 1.0f) --still;
  die.restMs = static_cast<float>(still) * kDieFrameMs;
}

std::vector<ThrownDie> Gambler::simulateThrow(const std::vector<int>& faces, std::mt19937& engine) {
  Physics world(kGravity, kLeavesPlayBelow, 0.0f, 0.0f);
  // Centred 50 below with a half height of 50, so the floor's surface is at z = 0.
  world.addBox({0.0f, 0.0f, 50.0f}, {1300.0f, 1300.0f, 50.0f});
  for (int i = 0; i < kWalls; ++i) {
    const float angle = kTurn * static_cast<float>(i) / static_cast<float>(kWalls);
    world.addBox({kWallRing * agreedCos(angle), kWallRing * agreedSin(angle), -100.0f}, {kWallHalf, kWallHalf, 100.0f});
  }
  std::vector<ThrownDie> out(faces.size());
  std::vector<std::optional<std::uint32_t>> bodies(faces.size());
  bool anyBody = false;
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].face = faces[k];
    // Drawn before the body is asked for, so a die that gets no body still uses its ten outputs
    // and the later dice keep theirs.
    const DieLaunch launch = launchDie(engine);
    bodies[k] = world.throwCube(kDieEdge, launch.start, launch.rotation, launch.velocity, launch.spin);
    anyBody = anyBody || bodies[k].has_value();
  }
  // Frame 0 is the launch itself, recorded before any step; frame f follows 2f steps. With no body
  // at all the loop is skipped and settleDie gives the default frame.
  for (int f = 0; f < kThrowFrames && anyBody; ++f) {
    if (f > 0) {
      world.step(kStepMs, {});
      world.step(kStepMs, {});
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
      ThrownDie& die = out[k];
      const std::optional<glm::mat4> transform = bodies[k] ? world.bodyTransform(*bodies[k]) : std::nullopt;
      if (transform) {
        die.positions.push_back(glm::vec3((*transform)[3]));
        die.rotations.push_back(quaternionOf(*transform));
      } else if (!die.positions.empty()) {
        // A die whose body is gone repeats its last frame, which keeps both lists the same length.
        die.positions.push_back(die.positions.back());
        die.rotations.push_back(die.rotations.back());
      }
    }
  }
  for (std::size_t k = 0; k < out.size(); ++k) settleDie(out[k], static_cast<int>(k));
  return out;
}

glm::mat4 Gambler::diePlacement(const ThrownDie& die, const glm::vec3& at, float ms) {
  if (die.positions.empty() || die.rotations.size() != die.positions.size()) {
    return glm::translate(glm::mat4(1.0f), at + kDefaultFrame) * glm::scale(glm::mat4(1.0f), glm::vec3(kDieEdge)) *
           glm::mat4(die.restBasis);
  }
  const auto last = static_cast<float>(die.positions.size() - 1);
  // 25 ms gives x of about 1.5: halfway between frames 1 and 2. Times past the end stay on the
  // last frame.
  const float x = std::clamp(ms / kDieFrameMs, 0.0f, last);  // a NaN time stands at the first frame
  const float floored = std::isnan(x) ? 0.0f : std::floor(x);
  const auto i = static_cast<std::size_t>(floored);
  const std::size_t j = std::min(i + 1, die.positions.size() - 1);
  const float a = std::isnan(x) ? 0.0f : x - floored;
  const glm::vec3 position = at + die.positions[i] + a * (die.positions[j] - die.positions[i]);
  const glm::quat q1 = asQuat(die.rotations[i]);
  glm::quat q2 = asQuat(die.rotations[j]);
  float dot = glm::dot(q1, q2);
  // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
  if (dot < 0.0f) {
    q2 = -q2;
    dot = -dot;
  }
  glm::quat q;
  // Nearly equal rotations would divide by a sine close to zero below, so they are blended
  // linearly.
  if (dot > 0.9999999f) {
    q = (1.0f - a) * q1 + a * q2;
  } else {
    const float angle = std::acos(dot);
    q = (std::sin((1.0f - a) * angle) * q1 + std::sin(a * angle) * q2) / std::sin(angle);
  }
  return glm::translate(glm::mat4(1.0f), position) * glm::mat4(glm::mat3_cast(q)) *
         glm::scale(glm::mat4(1.0f), glm::vec3(kDieEdge)) * glm::mat4(die.restBasis);
}

// The ids' order fixes who gets which draws, so it must be the same on each copy. Two players make
// two shuffles and ten dice, faces 1 to 5 for each in turn.
void Gambler::takeGreen(std::vector<std::int32_t> ids, std::mt19937 from) {
  std::map<std::uint32_t, Shuffle> dealt;
  std::vector<int> faces;
  std::vector<std::uint32_t> players;
  players.reserve(ids.size());
  faces.reserve(ids.size() * 5);
  for (const std::int32_t id : ids) {
    const auto player = static_cast<std::uint32_t>(id);
    players.push_back(player);
    dealt[player] = derange(from);
    for (int face = 1; face <= 5; ++face) faces.push_back(face);
  }
  log::debugFormat("Deimos: the Gambler's green takes {} players, {} dice to throw", ids.size(), faces.size());
  prepared = Prepared{std::move(players), std::move(dealt)};
  // The engine goes on from where the shuffles left it; passing an untouched one would change the
  // dice.
  startThrow(std::move(faces), from);
}

void Gambler::take(const glm::vec3& at, std::uint32_t ownId, float nowMs) {
  std::mt19937 alone(std::random_device{}());
  if (prepared) {
    shuffles = prepared->shuffles;
    throwShown = false;
    // If the job is still running this is empty, and update sizes it when the throw arrives.
    pickedUp.assign(thrown ? thrown->size() : 0, false);
  } else {
    log::warn("Deimos: the Gambler takes with nothing prepared, from us alone");
    shuffles.clear();
    startThrow({1, 2, 3, 4, 5}, alone);
  }
  // Not among those dealt to: our shuffle then comes from this copy's own random engine, not the
  // squad's.
  if (ownId != 0 && shuffles.count(ownId) == 0) shuffles[ownId] = derange(alone);
  centre = at;
  takenMs = nowMs;
  active = true;
  log::debugFormat("Deimos: the Gambler shuffles {} players' skills", shuffles.size());
}

// Keeps the dice and the engine's state so that collectThrow can repeat the same throw. The job
// gets its own copies and touches no member.
void Gambler::startThrow(std::vector<int> faces, const std::mt19937& from) {
  dice = std::move(faces);
  engine = from;
  thrown.reset();
  pickedUp.clear();
  throwShown = false;
  throwJob = thread_pool::run([faces = dice, copy = engine]() mutable { return simulateThrow(faces, copy); });
}

std::vector<ThrownDie> Gambler::collectThrow() {
  try {
    return throwJob.get();
  } catch (const std::future_error& failed) {
    // A job the pool dropped unrun is simply thrown here.
    if (failed.code() != std::future_errc::broken_promise) {
      log::warn(fmt::format("Deimos: the Gambler's throw failed ({}); it is thrown here instead", failed.what()));
    }
  } catch (const std::exception& failed) {
    log::warn(fmt::format("Deimos: the Gambler's throw failed ({}); it is thrown here instead", failed.what()));
  } catch (...) {
    log::warn("Deimos: the Gambler's throw failed; it is thrown here instead");
  }
  try {
    // Starts from the state the job was given, so the repeated throw draws the same launches; the
    // member itself stays unadvanced.
    std::mt19937 copy = engine;
    return simulateThrow(dice, copy);
  } catch (const std::exception& failed) {
    log::warn(fmt::format("Deimos: the Gambler's throw failed here too ({}); its dice lie at its centre", failed.what()));
  } catch (...) {
    log::warn("Deimos: the Gambler's throw failed here too; its dice lie at its centre");
  }
  return restingDice(dice);
}

void Gambler::update(float nowMs) {
  // Polls without waiting, even before the take, so a throw may be ready early. Getting the result
  // leaves the future invalid, so this runs once per job.
  if (throwJob.valid() && throwJob.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    thrown = collectThrow();
    pickedUp.assign(thrown->size(), false);
    instances_.reserve(thrown->size());
  }
  if (!active) return;
  if (thrown && !dieTextureMade) {
    dieTextureMade = true;
    dieTexture = graphics::Texture(dieImage());
  }
  // The clock starts at the first update that has both the take and the finished throw, so a late
  // job still plays from frame 0.
  if (thrown && !throwShown) {
    throwStartMs = nowMs;
    throwShown = true;
    log::debugFormat("Deimos: the Gambler throws {} dice", thrown->size());
  }
}

bool Gambler::pickUp(std::uint32_t ownId, float nowMs) {
  if (!active || !throwShown || !thrown) return false;
  const float elapsed = nowMs - throwStartMs;
  bool whole = false;
  for (std::size_t i = 0; i < thrown->size() && i < pickedUp.size(); ++i) {
    const ThrownDie& die = (*thrown)[i];
    if (pickedUp[i] || !(elapsed >= die.restMs) || die.positions.empty()) continue;
    const int slot = die.face - 1;
    // Face 6 would be slot 5, which no key has.
    if (slot < 0 || slot >= static_cast<int>(kUnshuffled.size())) continue;
    const Area place = Area::circle(centre + die.positions.back(), kPickUpRadius);
    // The map runs in id order, so of two players on one die the lowest id gets it.
    for (auto& [id, shuffle] : shuffles) {
      if (shuffle[static_cast<std::size_t>(slot)] == slot) continue;
      const game::Character* character = agents::characterByAgentId(id);
      if (character == nullptr || agents::isDead(character)) continue;
      if (inRealm(centre) != inRealm(agents::agentPosition(character))) continue;
      if (!place.touches(character)) continue;
      pickedUp[i] = true;
      // Writes the slot home without swapping: {1, 0, 3, 4, 2} after a 1 is {0, 0, 3, 4, 2}, two
      // keys firing slot 0 until the 2 is found.
      shuffle[static_cast<std::size_t>(slot)] = slot;
      log::debugFormat("Deimos: {} picked up a {}", id, die.face);
      if (id == ownId && shuffle == kUnshuffled) whole = true;
      break;
    }
  }
  return whole;
}

std::optional<Shuffle> Gambler::shuffleOf(std::uint32_t id) const {
  if (!active) return std::nullopt;
  const auto found = shuffles.find(id);
  if (found == shuffles.end()) return std::nullopt;
  return found->second;
}

std::optional<Shuffle> Gambler::shuffleNow(std::uint32_t ownId, float nowMs) const {
  std::optional<Shuffle> now = shuffleOf(ownId);
  if (!now) return now;
  for (std::size_t i = 0; i < now->size(); ++i) {
    // The delay follows the slot the key fires, not the key: slot 0 binds at 550 ms, slot 4 at 550
    // + 4 x 90 = 910 ms. Until then the key keeps its own skill.
    const float since = nowMs - takenMs - kKeyStaggerMs * static_cast<float>((*now)[i]);
    if (since < kKeySettlesMs) (*now)[i] = static_cast<std::int32_t>(i);
  }
  return now;
}

void Gambler::addRemaps(const Shuffle& shuffle, input_hold::HoldRequest& request) {
  for (std::size_t i = 0; i < shuffle.size(); ++i) {
    const auto key = static_cast<int>(i);
    // The five weapon skills begin at input slot 8, so key 0 firing slot 3 becomes the pair 8, 11.
    // Keys at home add nothing.
    if (shuffle[i] != key) request.remapped.push_back({8 + key, 8 + shuffle[i]});
  }
}

void Gambler::reset() {
  shuffles.clear();
  // Dropping the future keeps an unfinished throw from being collected into the next fight.
  throwJob = {};
  dice.clear();
  thrown.reset();
  pickedUp.clear();
  throwShown = false;
  active = false;
  prepared.reset();
}

}  // namespace tsn::deimos
