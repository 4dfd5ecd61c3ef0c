#pragma once
// A lobby for the step book's and the encounters' tests: each copy of the
// framework under test has its own inbox, and the lobby calls serve whichever
// inbox is in use, so several copies can live in one process and take turns. A
// relay reaches the inbox of every other copy the lobby knows that is
// connected, and the sender's own too when the lobby echoes relays.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/lobby_calls.h"

namespace tsn::testing {

struct FakeInbox {
  bool connected = true;  // false: reports and relays are refused, and none arrives, as when not joined
  std::vector<std::pair<std::string, nlohmann::json>> sent;  // step, report
  std::vector<server::ClosedStep> closed;                    // taken whole by the next dispatch
  std::vector<server::Relayed> relaysSent;
  std::vector<server::Relayed> relays;                       // taken whole by the next takeRelays
};

// Installs the lobby calls over the inbox in use while it lives.
class FakeLobby {
 public:
  explicit FakeLobby(FakeInbox& first);
  ~FakeLobby();
  FakeLobby(const FakeLobby&) = delete;
  FakeLobby& operator=(const FakeLobby&) = delete;

  // The inbox whose copy calls next; the lobby knows it from then on.
  void use(FakeInbox& inbox);
  // Another copy's inbox, known to the lobby without being used yet.
  void add(FakeInbox& inbox);
  // A relay also comes back to the copy that sent it (the server's choice).
  void echoRelays(bool echo);
};

}  // namespace tsn::testing
