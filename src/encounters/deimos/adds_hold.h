#pragma once
// The three adds beside Deimos and what each holds of ours: the Thief our
// interface, the Gambler our skill keys, the Drunkard our keys and a maze. Each
// takes from us once a fight, from its first drop to 90% health while we stand
// in the realm, and gives back when we win it back or it dies; an add that dies
// untaken never takes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "game/input_hold.h"

namespace tsn::deimos {

inline constexpr int kAdds = 3;
inline constexpr std::array<std::uint32_t, kAdds> kAddSpecies{17206, 17335, 17163};
inline constexpr std::array<const char*, kAdds> kAddNames{"Thief", "Gambler", "Drunkard"};
inline constexpr float kAddTakesAt = 0.9f;

// Up to one of each add, in the order Thief, Gambler, Drunkard.
struct AddList {
  std::array<int, kAdds> adds{};
  std::size_t count = 0;
  void push(int add) { adds[count++] = add; }
  const int* begin() const { return adds.data(); }
  const int* end() const { return adds.data() + count; }
  bool empty() const { return count == 0; }
};

struct AddScan {
  AddList deaths;
  AddList takers;
};

class AddsHold {
 public:
  enum State : std::int32_t { Untaken = 0, Holding = 1, GivenBack = 2 };

  // Untaken and alive: now holding us.
  bool take(int add);
  // Holding: now given back.
  bool giveBack(int add);
  // Marked dead; true when it was not before. A hold ends with the death.
  bool die(int add);
  // The adds the game shows dead, and those that may take from us now.
  AddScan scan() const;
  // The Thief's and the Drunkard's hold on our input.
  void inputRules(input_hold::HoldRequest& request) const;
  bool holds(int add) const { return valid(add) && state[static_cast<std::size_t>(add)] == Holding; }
  // Every hold back to untaken; the dead stay dead.
  void untakeAll() { state.fill(Untaken); }
  void reset() {
    state.fill(Untaken);
    dead.fill(false);
  }

  std::array<bool, kAdds> dead{};
  std::array<std::int32_t, kAdds> state{};

 private:
  static bool valid(int add) { return add >= 0 && add < kAdds; }
};

}  // namespace tsn::deimos
