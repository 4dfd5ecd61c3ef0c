#include "framework/fake_lobby.h"

namespace tsn::testing {
namespace {

FakeInbox* current = nullptr;

}  // namespace

FakeLobby::FakeLobby(FakeInbox& first) {
  current = &first;
  setLobbyCalls({
      .sendReport = [](const std::string& step, const nlohmann::json& report) {
        if (!current->connected) return false;
        current->sent.emplace_back(step, report);
        return true;
      },
      .takeClosedSteps = [] { return std::exchange(current->closed, {}); },
      .packs = {},
  });
}

FakeLobby::~FakeLobby() {
  setLobbyCalls({});
  current = nullptr;
}

void FakeLobby::use(FakeInbox& inbox) { current = &inbox; }

}  // namespace tsn::testing
