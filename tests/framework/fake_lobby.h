#pragma once
// A lobby for the step book's tests: each copy of the framework under test has
// its own inbox, and the lobby calls serve whichever inbox is in use, so several
// copies can live in one process and take turns.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"

namespace tsn::testing {

struct FakeInbox {
  bool connected = true;  // false: reports are refused, as when not joined
  std::vector<std::pair<std::string, nlohmann::json>> sent;  // step, report
  std::vector<server::ClosedStep> closed;                    // taken whole by the next dispatch
};

// Installs the lobby calls over the inbox in use while it lives.
class FakeLobby {
 public:
  explicit FakeLobby(FakeInbox& first);
  ~FakeLobby();
  FakeLobby(const FakeLobby&) = delete;
  FakeLobby& operator=(const FakeLobby&) = delete;

  void use(FakeInbox& inbox);
};

}  // namespace tsn::testing
