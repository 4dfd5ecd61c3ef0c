#pragma once
// An encounter's steps: a mechanic that must come out the same for the whole
// squad sends this copy's report under the step's name; the lobby closes the
// step with one roll and every member's report, and the book hands the closed
// step to the callback that opened it, or to a standing handler for steps other
// members open. Steps the lobby never closes are given up after 3000 ms of
// fight clock. Render thread only; the encounter's update calls `dispatch`,
// then `expire`, every frame.

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"

namespace tsn {

using StepCallback = std::function<void(const server::ClosedStep& closed)>;

struct PendingStep {
  float openedMs = 0.0f;  // the fight clock's elapsedMs when opened
  StepCallback callback;
};

class StepBook {
 public:
  // `who` starts the book's log lines: the encounter's short name.
  explicit StepBook(std::string who);

  // Sends the report and keeps the callback, replacing a step of that name
  // still pending (its callback is dropped uncalled). False, keeping nothing,
  // when the lobby could not take the report.
  bool open(const std::string& step, const nlohmann::json& report, float nowMs, StepCallback callback);
  // Sets or replaces the standing handler for steps of that name.
  void setHandler(const std::string& step, StepCallback callback);
  // Delivers the lobby's closed steps, oldest first: to the pending callback of
  // the step's name, else to its standing handler, else nowhere.
  void dispatch();
  // Drops the steps opened more than 3000 ms before, uncalled.
  void expire(float nowMs);

  bool isPending(const std::string& step) const;
  // Forgets the pending steps; the standing handlers stay.
  void clear();

  static constexpr float kStepLifetimeMs = 3000.0f;

 private:
  void deliver(const StepCallback& callback, const server::ClosedStep& closed) const;

  std::string who_;
  std::map<std::string, PendingStep> pending_;
  std::map<std::string, StepCallback> handlers_;
};

}  // namespace tsn
