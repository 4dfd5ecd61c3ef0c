// Annihilate's outer slices and repeats, and the steps that record Annihilate
// and Mind Crush alike on every copy.
#include "encounters/deimos/annihilate.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "drawing/palette.h"
#include "encounters/deimos/deimos.h"
#include "framework/agreed_maths.h"
#include "framework/fx.h"
#include "framework/shared_engine.h"

namespace tsn::deimos {
namespace {

constexpr EngineUse kRepeatUse{7};
constexpr double kSlotStep = 0.62831855;  // 36 degrees
constexpr float kSliceHalfAngle = 0.31415927f;
// 27 degrees, with a half angle of 9, so a cascade wedge covers 18 to 36 degrees from its repeat's
// middle and begins exactly where the repeat's own 18 degree half ends.
constexpr double kCascadeTurn = 0.4712389;
constexpr float kCascadeHalfAngle = 0.15707964f;
constexpr float kOuterInner = 900.0f;
constexpr float kOuterRadius = 1350.0f;
constexpr float kSeriesEndsMs = 2500.0f;
constexpr float kRepeatFirstMs = 1520.0f;
constexpr float kRepeatStepMs = 120.0f;
constexpr float kCascadeAfterMs = 2000.0f;
constexpr float kStrikesAfterMs = 2000.0f;
constexpr float kGoneAfterMs = 2500.0f;
constexpr float kSlamAfterMs = 2120.0f;

// The loops keep i < j < k, which gives each triple once and in lexicographic order; the first
// kept is {0, 3, 4}, since slots 1 and 2 both lie beside slot 0. The order matters because
// pickRepeatSlots draws an index into this table.
std::array<RepeatSlots, 50> buildTriples() {
  std::array<RepeatSlots, 50> triples{};
  std::size_t n = 0;
  for (int i = 0; i <= 8; ++i) {
    for (int j = i + 1; j <= 8; ++j) {
      for (int k = j + 1; k <= 9; ++k) {
        if (slotsAdjacent(i, j) || slotsAdjacent(i, k) || slotsAdjacent(j, k)) continue;
        if (n < triples.size()) triples[n] = {i, j, k};
        ++n;
      }
    }
  }
  return triples;
}

}  // namespace

int ringPosition(int slot) {
  // Odd slots count up from the facing and even ones down from it: slots 0, 1, 2, 3, 4 stand at
  // positions 0, 1, 9, 2, 8, and slot 9 closes the ring at 5.
  const int steps = (slot + 1) / 2;
  return slot % 2 == 1 ? steps : (10 - steps) % 10;
}

float slotAngle(const glm::vec2& facing, int slot) {
  return static_cast<float>(agreed::atan2(facing.y, facing.x) + ringPosition(slot) * kSlotStep);
}

bool slotsAdjacent(int a, int b) {
  // The distance round the ring, brought into 0 to 9 because % keeps the sign in C++. Slots 0 and
  // 2 stand at 0 and 9, so -9 becomes 1 and they are neighbours; slots 1 and 2 stand at 1 and 9
  // and are not.
  const int d = ((ringPosition(a) - ringPosition(b)) % 10 + 10) % 10;
  return d == 1 || d == 9;
}

const std::array<RepeatSlots, 50>& repeatTriples() {
  static const std::array<RepeatSlots, 50> triples = buildTriples();
  return triples;
}

RepeatSlots pickRepeatSlots(std::mt19937& engine) { return repeatTriples()[drawBelow(engine, 50)]; }

glm::vec2 agreedDirection(double radians) {
  return {static_cast<float>(agreed::cos(radians)), static_cast<float>(agreed::sin(radians))};
}

// ---------------------------------------------------------------------------
// The series of slices
// ---------------------------------------------------------------------------
void Annihilate::start(const glm::vec3& at, const glm::vec2& facingTo, bool outerOn) {
  position = at;
  facing = facingTo;
  // Settled here for the whole series: stacks won or lost between its slices change nothing.
  outer = outerOn;
  announced = 0;
  happened = 0;
  emitted = 0;
  timerMs = 0.0f;
  active = true;
}

void Annihilate::announce() {
  // Announced slices are drawn, happened ones have struck, and emitted ones have been handed out
  // by outerSlicesDue; the last never passes the second.
  if (active && announced < kSlots) ++announced;
}

void Annihilate::takeSlice() {
  if (!active || happened >= kSlots) return;
  ++happened;
  // Each slice restarts the wait, so the series times out 2500 ms after its latest slice and not
  // after its start.
  timerMs = 0.0f;
}

void Annihilate::advance(float dtMs) {
  if (!active) return;
  timerMs += dtMs;
  // Ten slices struck end the series only once outerSlicesDue has seen them too, otherwise the
  // last outer sector would be lost.
  if ((happened >= kSlots && emitted >= kSlots) || timerMs >= kSeriesEndsMs) active = false;
}

std::vector<Area> Annihilate::outerSlicesDue() {
  std::vector<Area> areas;
  if (!active) return areas;
  if (!outer) {
    // Counted as handed out even without the outer ring, so that advance can still end the series
    // at ten.
    emitted = happened;
    return areas;
  }
  for (int k = emitted; k < happened; ++k) {
    areas.push_back(Area::ringSector(position, agreedDirection(slotAngle(facing, k)), kOuterInner, kOuterRadius,
                                     kSliceHalfAngle));
  }
  // Catches up with every slice since the last call, so two slices in one frame give two areas and
  // neither comes twice.
  emitted = happened;
  return areas;
}

void Annihilate::draw() const {
  if (!active || !outer) return;
  // The palette's own alpha byte is cleared, so that the two alphas below can be set in its place.
  const std::uint32_t danger = palette::colour(palette::Danger) & 0x00ffffffu;
  const AreaStyle style = applyPalette({danger | 0xE6000000u, danger | 0x6E000000u, 4.0f, 0, 0}, 1.0f);
  // Only slices announced but not yet struck are shown; each disappears as takeSlice counts it.
  for (int k = happened; k < announced; ++k) {
    queueArea(Area::ringSector(position, agreedDirection(slotAngle(facing, k)), kOuterInner, kOuterRadius,
                               kSliceHalfAngle),
              style, kAreaReach);
  }
}

// ---------------------------------------------------------------------------
// The repeats
// ---------------------------------------------------------------------------
void RepeatSlices::add(float atMs, const glm::vec3& position, const glm::vec2& facing, const RepeatSlots& slots,
                       bool cascade) {
  for (const int slot : slots) {
    const double angle = slotAngle(facing, slot);
    // Slots at the same distance from the facing come due together: slot 0 at 1520 ms after the
    // cast, slots 1 and 2 at 1640, slot 9 at 2120.
    const float dueMs = atMs + kRepeatFirstMs + kRepeatStepMs * static_cast<float>((slot + 1) / 2);
    repeats.push_back({Area::ringSector(position, agreedDirection(angle), 0.0f, kOuterRadius, kSliceHalfAngle),
                       false, dueMs, false});
    if (!cascade) continue;
    for (const double turn : {kCascadeTurn, -kCascadeTurn}) {
      // A cascade's telegraph starts as its repeat strikes, 2000 ms after the repeat's own, and it
      // strikes 2000 ms after that.
      repeats.push_back({Area::ringSector(position, agreedDirection(angle + turn), 0.0f, kOuterRadius,
                                          kCascadeHalfAngle),
                         true, dueMs + kCascadeAfterMs, false});
    }
  }
  if (repeats.size() > kMostRepeats) {
    // The oldest go first, struck or not.
    repeats.erase(repeats.begin(), repeats.begin() + static_cast<std::ptrdiff_t>(repeats.size() - kMostRepeats));
  }
}

std::vector<RepeatSlice> RepeatSlices::due(float now) {
  std::vector<RepeatSlice> striking;
  for (RepeatSlice& repeat : repeats) {
    // The flag makes a repeat strike once, and as there is no upper limit on the time a long frame
    // delays a strike but never skips it.
    if (repeat.emitted || !(now >= repeat.dueMs + kStrikesAfterMs)) continue;
    repeat.emitted = true;
    striking.push_back(repeat);
  }
  return striking;
}

void RepeatSlices::prune(float now) {
  // draw has no clock of its own and shows the repeats as of this time. A repeat that has not
  // struck is kept however old it is.
  nowMs = now;
  std::erase_if(repeats, [&](const RepeatSlice& r) { return r.emitted && now >= r.dueMs + kGoneAfterMs; });
}

void RepeatSlices::draw() const {
  const fx::TelegraphLook look{palette::colour(palette::Danger), 24, 180, 4.0f, 0};
  for (const RepeatSlice& repeat : repeats) {
    const float t = nowMs - repeat.dueMs;
    if (!(t >= 0.0f)) continue;
    // The first fraction runs from 0 to 1 over the 2000 ms before the strike, the second over the
    // 500 ms after it.
    fx::drawTelegraph(repeat.area, std::clamp(t / kStrikesAfterMs, 0.0f, 1.0f),
                      std::clamp((t - kStrikesAfterMs) / (kGoneAfterMs - kStrikesAfterMs), 0.0f, 1.0f), look, 1.0f);
  }
}

void keepLast(std::vector<float>& times, float at) {
  times.push_back(at);
  if (times.size() > kMostCastTimes) times.erase(times.begin());
}

bool mindCrushBetweenLastTwo(const std::vector<float>& annihilates, const std::vector<float>& mindCrushes) {
  if (annihilates.empty()) return false;
  const float last = annihilates.back();
  const bool one = annihilates.size() == 1;
  const float previous = one ? 0.0f : annihilates[annihilates.size() - 2];
  // Both ends are strict: with Annihilates at 10000 and 40000 ms a Mind Crush at 25000 counts, one
  // at 10000 or 40000 does not. With a single Annihilate anything before it counts.
  return std::any_of(mindCrushes.begin(), mindCrushes.end(),
                     [&](float t) { return (one || previous < t) && t < last; });
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------
void Deimos::takeAnnihilateSlice(const glm::vec3& position, const glm::vec2& facing) {
  if (!running()) return;
  // Only the first slice starts the series and opens the step; the later ones just announce, so
  // one Annihilate makes one step.
  if (!annihilate.active) {
    const int stacks = statues.stacks(Dread);
    annihilate.start(position, facing, stacks > 0);
    const float now = fightMs();
    steps.open("annihilate",
               {{"at", static_cast<double>(now)},
                {"position", {position.x, position.y, position.z}},
                {"facing", {facing.x, facing.y}},
                {"stacks", stacks}},
               now, [this](const server::ClosedStep& closed) { takeAnnihilateStep(closed); });
  }
  annihilate.announce();
}

void Deimos::takeAnnihilateStep(const server::ClosedStep& closed) {
  if (!running()) return;
  const std::optional<Cast> cast = readCast(closed, true, true);
  if (!cast) return;
  // Stored before the slam test below, which takes the last entry as this very cast.
  keepLast(annihilateTimes, cast->atMs);
  // Seeded from the step's roll and a fixed use, so the same close gives the same three slots
  // wherever it is taken.
  std::mt19937 engine = sharedEngine(kRepeatUse, closed.roll);
  const RepeatSlots slots = pickRepeatSlots(engine);
  const bool cascade = cast->stacks >= 2;
  repeatSlices.add(cast->atMs, cast->position, cast->facing, slots, cascade);
  ++annihilatesTaken;
  log::debugFormat("Deimos: Annihilate {} at {:.0f} ms, Dread at {} stacks, repeating slices {} {} {}{}",
                   annihilatesTaken, cast->atMs, cast->stacks, slots[0], slots[1], slots[2],
                   cascade ? ", cascading" : "");
  // One slam at a time: while one is active or due, a further Annihilate that would qualify opens
  // no second.
  if (phase == MainFight && !slam.active && !slamDue && mindCrushBetweenLastTwo(annihilateTimes, mindCrushTimes)) {
    slamDue = true;
    slamTimeMs = cast->atMs + kSlamAfterMs;
    log::debugFormat("Deimos: Annihilate {} opens the slot, the Eye's slam due at {:.0f} ms", annihilatesTaken,
                     slamTimeMs);
  }
}

void Deimos::takeMindCrushStep(const server::ClosedStep& closed) {
  if (!running()) return;
  const std::optional<Cast> cast = readCast(closed, false, false);
  if (!cast) return;
  // Only the time is kept here; it takes effect when a later Annihilate's step looks back over the
  // list.
  keepLast(mindCrushTimes, cast->atMs);
  ++mindCrushesTaken;
  log::debugFormat("Deimos: Mind Crush {} at {:.0f} ms", mindCrushesTaken, cast->atMs);
}

}  // namespace tsn::deimos
