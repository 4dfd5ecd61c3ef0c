/*
 * Routes the lobby calls to in-memory inboxes through file-wide state: the inbox in use, the known
 * inboxes and the echo switch. The installed lambdas capture nothing and read that state on each
 * call, so use() redirects them without a reinstall. Inboxes are held by pointer and must live as
 * long as the lobby may reach them.
 */
#include "framework/fake_lobby.h"

#include <algorithm>

namespace tsn::testing {
namespace {

FakeInbox* current = nullptr;
std::vector<FakeInbox*> known;
bool echo = false;

void know(FakeInbox& inbox) {
  // A duplicate entry would deliver the same relay twice to one inbox.
  if (std::find(known.begin(), known.end(), &inbox) == known.end()) known.push_back(&inbox);
}

}  // namespace

FakeLobby::FakeLobby(FakeInbox& first) {
  current = &first;
  known = {&first};
  echo = false;
  // This replaces the packs' calls too, so a FakePacks has to be constructed afterwards.
  setLobbyCalls({
      .sendReport = [](const std::string& step, const nlohmann::json& report) {
        if (!current->connected) return false;
        current->sent.emplace_back(step, report);
        return true;
      },
      .takeClosedSteps = [] { return std::exchange(current->closed, {}); },
      .sendRelay = [](const std::string& name, const nlohmann::json& data) {
        if (!current->connected) return false;
        current->relaysSent.push_back({name, data});
        for (FakeInbox* inbox : known) {
          if (inbox->connected && (inbox != current || echo)) inbox->relays.push_back({name, data});
        }
        return true;
      },
      .takeRelays = [] { return std::exchange(current->relays, {}); },
      .packs = {},
  });
}

FakeLobby::~FakeLobby() {
  setLobbyCalls({});
  current = nullptr;
  known.clear();
}

void FakeLobby::use(FakeInbox& inbox) {
  know(inbox);
  current = &inbox;
}

void FakeLobby::add(FakeInbox& inbox) { know(inbox); }

void FakeLobby::echoRelays(bool on) { echo = on; }

}  // namespace tsn::testing
