#pragma once
// A Gambler's green held to what Python dealt from the same roll: the players,
// their shuffles, the dice and, drawn from a copy of the throw's engine, how
// each die leaves the hand, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include "encounters/deimos/gambler.h"
#include "framework/deimos_dice_vectors.h"

namespace tsn::testing {

inline void expectDealtAsPython(const deimos::Gambler& gambler, const DiceVector& v) {
  SCOPED_TRACE(v.name);
  ASSERT_TRUE(gambler.prepared.has_value());
  const auto players = static_cast<std::size_t>(v.players);
  ASSERT_EQ(gambler.prepared->players.size(), players);
  for (std::size_t p = 0; p < players; ++p) {
    const auto id = static_cast<std::uint32_t>(v.ids[p]);
    EXPECT_EQ(gambler.prepared->players[p], id);
    const bool later = std::find(v.ids.begin() + static_cast<std::ptrdiff_t>(p) + 1,
                                 v.ids.begin() + v.players, v.ids[p]) != v.ids.begin() + v.players;
    if (!later) {
      EXPECT_EQ(gambler.prepared->shuffles.at(id), v.shuffles[p]) << id;
    }
  }
  ASSERT_EQ(gambler.dice.size(), 5 * players);
  std::mt19937 engine = gambler.engine;
  for (std::size_t k = 0; k < gambler.dice.size(); ++k) {
    EXPECT_EQ(gambler.dice[k], static_cast<int>(k % 5) + 1);
    const deimos::DieLaunch l = deimos::launchDie(engine);
    const float drawn[13] = {l.start.x,    l.start.y,    l.start.z,    l.rotation.x, l.rotation.y,
                             l.rotation.z, l.rotation.w, l.velocity.x, l.velocity.y, l.velocity.z,
                             l.spin.x,     l.spin.y,     l.spin.z};
    for (std::size_t n = 0; n < 13; ++n) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(drawn[n]), v.launches[k][n]) << k << " " << n;
    }
  }
}

}  // namespace tsn::testing
