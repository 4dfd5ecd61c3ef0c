#pragma once
// An encounter a test steers that may have a board on the site, for the
// leaderboard window's tests and benchmark.

#include <cstdint>

#include "fixtures/fake_encounter.h"

namespace tsn::testing {

class BoardEncounter : public FakeEncounter {
 public:
  BoardEncounter(const char* name, std::uint32_t id, bool hasBoard, int availability = 3) : board_(hasBoard) {
    label = name;
    species = id;
    availabilityValue = availability;
  }
  bool hasLeaderboard() override { return board_; }

 private:
  bool board_;
};

}  // namespace tsn::testing
