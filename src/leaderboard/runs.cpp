/*
 * Follows at most one fight at a time, held in the file's single `run`, with no locking. Each call
 * of update first settles the run in hand, ending or dropping it if its fight is over, then may
 * start a new one, and last adds the frame's time, lobby and reading to it. A run leaves either
 * through drop, which only logs, or through finish, which queues a report once whyNotReported has
 * no objection. The lobby, squad, difficulty and clock are reached through `calls`, so useCalls
 * can replace them.
 */
#include "leaderboard/runs.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "framework/difficulty.h"
#include "server/lobby.h"

namespace tsn::runs {
namespace {

constexpr std::size_t kMaxReadingBytes = 95;

// `encounter` is only compared with the frame's encounter, never followed; what the report needs
// of it, such as the board's id, is copied at the start.
struct Run {
  Encounter* encounter = nullptr;
  std::uint32_t boardId = 0;
  bool forBoard = false;
  std::vector<std::string> roster;  // in order of first sight
  std::optional<std::string> lobby;
  std::optional<Reading> first;
  std::optional<Reading> best;
  // The clock as of the last frame followed. A smaller time on a later frame is how update notices
  // a restarted fight.
  int fightMs = 0;
  float msNotJoined = 0.0f;
};

std::optional<Run> run;

std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }
void toLeaderboard(leaderboard::RunReport report) { leaderboard::queueReport(std::move(report)); }

const detail::Calls kSystem{
    .isJoined = &server::isJoined,
    .wantedLobbyInto = &server::wantedLobbyInto,
    .pseudonym = &server::pseudonym,
    .ownPseudonym = &server::ownPseudonym,
    .memberIdsInInstance = &squad::memberIdsInInstance,
    .isCustom = &difficulty::isCustom,
    .groupName = &leaderboard::groupName,
    .now = &steadyNow,
    .queueReport = &toLeaderboard,
};
detail::Calls calls = kSystem;

// Whole milliseconds, held inside an int however long the fight or the time away.
int wholeMs(float ms) {
  // Written as a negation so that NaN gives 0 as well.
  if (!(ms > 0.0f)) return 0;
  // INT_MAX as a float rounds up to 2147483648, so whatever passes this test fits an int and the
  // cast is defined.
  if (ms >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(ms);
}

void drop(const char* why) {
  log::debugFormat("run: not reported: {}", why);
  run.reset();
}

bool inRoster(const std::string& pseudonym) {
  return std::find(run->roster.begin(), run->roster.end(), pseudonym) != run->roster.end();
}

// The first reason that keeps the run off its board, or null when it goes.
const char* whyNotReported(bool improved, const std::optional<std::string>& me) {
  if (!run->forBoard) return "not for a board";
  if (run->roster.empty()) return "outside a squad";
  if (!improved) return "no reading improved on the first";
  // reportOf dereferences both the lobby and the player's pseudonym, so this test has to pass
  // before it is called.
  if (!me || !run->lobby) return "no lobby";
  return nullptr;
}

// Needs a run with a lobby and a best reading; finish checks both, the reading through `improved`.
leaderboard::RunReport reportOf(bool killed, const std::string& me) {
  leaderboard::RunReport report;
  report.v = 1;
  report.encounter = run->boardId;
  report.lobby = *run->lobby;
  report.me = me;
  report.roster = run->roster;
  // The player is added to the report's copy only, when the squad's members did not include them.
  if (!inRoster(me)) report.roster.push_back(me);
  report.name = leaderboard::name();
  report.group = calls.groupName();
  report.killed = killed;
  report.durationMs = run->fightMs;
  report.agoMs = 0;
  report.phase = run->best->phase;
  report.remaining = run->best->remaining;
  report.text = run->best->text;
  report.disconnectedMs = wholeMs(run->msNotJoined);
  return report;
}

// The first reading becomes both `first` and `best`; later ones can only replace `best`. With
// phase 2 at 0.40 as the best, phase 2 at 0.30 replaces it, and so does phase 3 at 0.90, but phase
// 1 at 0.10 does not.
void takeReading(int t, std::optional<Reading> reading) {
  if (!reading) return;
  if (!run->first) {
    run->first = *reading;
    log::debugFormat("run: first reading, {}", readingText(reading));
  }
  if (!run->best) {
    run->best = std::move(reading);
  } else if (reading->phase > run->best->phase) {
    log::debugFormat("run: into phase {} at {} ms, {}", reading->phase, t, readingText(reading));
    run->best = std::move(reading);
  } else if (reading->phase == run->best->phase && reading->remaining < run->best->remaining) {
    run->best = std::move(reading);
  }
}

}  // namespace

// Equal readings are not better, so a fight that never moved past its first reading does not count
// as improved.
bool isBetter(const Reading& reading, const Reading& than) {
  if (reading.phase != than.phase) return reading.phase > than.phase;
  return reading.remaining < than.remaining;
}

void update(Encounter* current, float dtMs) {
  // A won fight's clock no longer runs, yet the kill is this run's end: a
  // started clock counts, and only a cleared or restarted one ends the run.
  const bool started = current != nullptr && current->clock.start.has_value();
  const int t =
      started ? wholeMs(std::chrono::duration<float, std::milli>(calls.now() - *current->clock.start).count())
              : 0;

  if (run) {
    // start takes a reference, so a null `current` already differs from the run's encounter and
    // `leaving` is not read through it.
    if (current != run->encounter || current->leaving) {
      drop("left during the fight");
    } else if (!started || t < run->fightMs) {
      // fightMs still holds the previous frame's time here, and that is what gets reported. If the
      // clock falls from 90000 ms to 16 ms, the run ends at 90000 and the next line can start
      // another in the same frame.
      finish(false);
    }
  }
  // Without the test of `won`, a kill finished on one frame would start a new run on the next, as
  // its clock still counts as started.
  if (!run && started && !current->leaving && !current->clock.won) start(*current);
  if (!run) return;

  // Time and reading are stored before the kill is handled, so the report includes this last
  // frame.
  run->fightMs = t;
  if (!calls.isJoined()) run->msNotJoined += dtMs;
  calls.wantedLobbyInto(run->lobby);
  takeReading(t, current->progress());
  if (current->clock.won) finish(true);
}

void abandon() {
  if (run) drop("left during the fight");
}

bool isFollowing() { return run.has_value(); }

void start(Encounter& encounter) {
  run.emplace();
  run->encounter = &encounter;
  run->boardId = encounter.bossSpecies();
  // Decided once; a difficulty changed later in the fight does not alter it.
  run->forBoard = encounter.hasLeaderboard() && !calls.isCustom();
  refreshRoster();
  log::debugFormat("run: {} started, {}, {} in the squad's instance", encounter.name(),
                   run->forBoard ? "for its board" : "not for a board", run->roster.size());
}

// Members are only added, so someone who leaves midway stays in the roster. A member without a
// pseudonym yet is passed over and can still be added by the call in finish.
void refreshRoster() {
  if (!run) return;
  for (const squad::AccountId& id : calls.memberIdsInInstance()) {
    std::optional<std::string> pseudonym = calls.pseudonym(id);
    if (pseudonym && !inRoster(*pseudonym)) run->roster.push_back(std::move(*pseudonym));
  }
}

std::string readingText(const std::optional<Reading>& reading) {
  if (!reading) return "none";
  std::string text = fmt::format("phase {}, remaining {:.4f}, {}", reading->phase, reading->remaining, reading->text);
  text::truncateUtf8(text, kMaxReadingBytes);
  return text;
}

void finish(bool killed) {
  if (!run) return;
  refreshRoster();
  log::debugFormat("run: {} at {} ms, best {}, first {}", killed ? "killed" : "ended", run->fightMs,
                   readingText(run->best), readingText(run->first));
  const std::optional<std::string> me = calls.ownPseudonym();
  // A kill counts without any improvement, but it too needs at least one reading.
  const bool improved = run->first && run->best && (killed || isBetter(*run->best, *run->first));
  if (const char* why = whyNotReported(improved, me)) {
    drop(why);
    return;
  }
  calls.queueReport(reportOf(killed, *me));
  run.reset();
}

namespace detail {

void useCalls(const Calls& given) {
  // A null falls back to kSystem, not to the call now in place, so passing an empty Calls undoes
  // every earlier replacement.
  auto pick = [](auto mine, auto system) { return mine != nullptr ? mine : system; };
  calls = Calls{
      .isJoined = pick(given.isJoined, kSystem.isJoined),
      .wantedLobbyInto = pick(given.wantedLobbyInto, kSystem.wantedLobbyInto),
      .pseudonym = pick(given.pseudonym, kSystem.pseudonym),
      .ownPseudonym = pick(given.ownPseudonym, kSystem.ownPseudonym),
      .memberIdsInInstance = pick(given.memberIdsInInstance, kSystem.memberIdsInInstance),
      .isCustom = pick(given.isCustom, kSystem.isCustom),
      .groupName = pick(given.groupName, kSystem.groupName),
      .now = pick(given.now, kSystem.now),
      .queueReport = pick(given.queueReport, kSystem.queueReport),
  };
}

void forget() { run.reset(); }

}  // namespace detail

}  // namespace tsn::runs
