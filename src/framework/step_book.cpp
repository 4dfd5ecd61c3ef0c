/*
 * Pairs each step the lobby closes with the callback waiting under its name. `open` files a
 * callback, `dispatch` takes it out and runs it, and `expire` drops those left too long.
 * Dispatching first lets a step that closes on its last frame still be delivered.
 */
#include "framework/step_book.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/log.h"

namespace tsn {

StepBook::StepBook(std::string who) : who_(std::move(who)) {}

bool StepBook::open(const std::string& step, const nlohmann::json& report, float nowMs, StepCallback callback) {
  // Sent before anything is stored, so a failed send leaves an earlier pending step of that name
  // in place.
  if (!lobbyCalls().sendReport(step, report)) {
    log::debugFormat("{} {} went off unchecked: not connected to the server", who_, step);
    return false;
  }
  pending_[step] = PendingStep{nowMs, std::move(callback)};
  return true;
}

void StepBook::setHandler(const std::string& step, StepCallback callback) {
  handlers_[step] = std::move(callback);
}

void StepBook::dispatch() {
  // The loop walks its own list, so callbacks may open further steps meanwhile.
  const std::vector<server::ClosedStep> closedSteps = lobbyCalls().takeClosedSteps();
  for (const server::ClosedStep& closed : closedSteps) {
    if (auto entry = pending_.find(closed.step); entry != pending_.end()) {
      // Out of the book before it runs: the callback may open the same step
      // again, or clear the book, without destroying the function that runs.
      const StepCallback callback = std::move(entry->second.callback);
      pending_.erase(entry);
      deliver(callback, closed);
    } else if (auto handler = handlers_.find(closed.step); handler != handlers_.end()) {
      // A copy, for a handler that replaces itself while it runs.
      const StepCallback callback = handler->second;
      deliver(callback, closed);
    }
  }
}

// Failures stop here, so one throwing callback doesn't cost the remaining closed steps their
// delivery.
void StepBook::deliver(const StepCallback& callback, const server::ClosedStep& closed) const {
  if (!callback) return;
  try {
    callback(closed);
  } catch (const std::exception& failure) {
    log::errorFormat("{} {} could not be judged: {}", who_, closed.step, failure.what());
  } catch (...) {
    log::errorFormat("{} {} could not be judged: {}", who_, closed.step, "an unknown failure");
  }
}

void StepBook::expire(float nowMs) {
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    // Opened at 1000, a step survives at 4000 and goes at 4001.
    if (nowMs - entry->second.openedMs > kStepLifetimeMs) {
      log::debugFormat("{} {} dropped unchecked: the step never closed", who_, entry->first);
      entry = pending_.erase(entry);
    } else {
      ++entry;
    }
  }
}

bool StepBook::isPending(const std::string& step) const { return pending_.contains(step); }

// If the fight clock restarts without this, a step opened at 90000 stays pending until the new
// clock passes 93000.
void StepBook::clear() { pending_.clear(); }

}  // namespace tsn
