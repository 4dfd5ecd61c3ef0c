#!/usr/bin/env python3
"""Golden vectors for the Thief's pieces scattered from a closed step's roll,
made without our C++.

From the engine of the Thief's green (the roll at use 4) and its players, every
copy of the squad must lay the same three pieces for each player, bit for bit.
This script lays them over Python's own Mersenne Twister seeded as
shared_engine_vectors.py seeds it, with the Thief's draws written out here once
more in their fixed order: up to 48 tries of a 2^-32 radius and angle, a
candidate kept once it is 288 from every piece before it (else the 48th), then
the direction; the agreed sine and cosine (the mirror in
agreed_maths_vectors.py), every step rounded to single precision as the C++
holds it. A player listed twice keeps the later placement.

It writes deimos_thief_vectors.h beside itself; with --check it only compares
that file with what it would write, and exits 1 when they differ.
"""
import math
import sys

import agreed_maths_vectors as agreed
import cairn_plans_vectors as cairn
import golden_header
import shared_engine_vectors as shared

single = cairn.single
THIEF_USE = 4
TURN = single(6.2831855)
TRIES = 48
APART_SQUARED = single(288.0 * 288.0)
MOST_PLAYERS = 12

# (name, roll, players in the order the scatter takes them)
SCATTERS = [
    ("one player", 0x0BADF00D, [101]),
    ("one player, another appended", 0x0BADF00D, [101, 102]),
    ("one player, the third appended", 0x0BADF00D, [101, 103]),
    ("the lobby's scripted greens", 7, [101]),
    ("three players", 0x5EED1234, [3, 9, 12]),
    ("a player listed twice", 0x5EED1234, [3, 9, 3]),
    ("twelve players, crowded", 7, list(range(20, 32))),
    ("roll 0", 0, [1, 2]),
]


def uniform(twister):
    return single(float(twister.getrandbits(32))) * 2.0 ** -32


def towards(angle):
    return single(agreed.agreed_cos(angle)), single(agreed.agreed_sin(angle))


def scatter(roll, players):
    twister = shared.engine_from_state(shared.seed_sequence([roll, THIEF_USE], shared.N))
    placed = []
    kept = {}
    for player in players:
        pieces = []
        for _ in range(3):
            for _ in range(TRIES):
                r1 = uniform(twister)
                r2 = uniform(twister)
                radius = single(math.sqrt(single(single(r1 * 791436.0) + 122500.0)))
                c, s = towards(single(TURN * r2))
                candidate = (single(radius * c), single(radius * s))
                clear = True
                for other in placed:
                    dx = single(candidate[0] - other[0])
                    dy = single(candidate[1] - other[1])
                    if single(single(dx * dx) + single(dy * dy)) < APART_SQUARED:
                        clear = False
                        break
                if clear:
                    break
            direction = towards(single(TURN * uniform(twister)))
            placed.append(candidate)
            pieces.append((candidate, direction))
        kept[player] = pieces
    return [(player, kept[player]) for player in sorted(kept)]


def table():
    lines = [
        "#pragma once",
        "// Written by deimos_thief_vectors.py from Python's own Mersenne Twister; do not edit.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "struct ThiefPieces {",
        "  std::uint32_t player;",
        "  // Each piece's offset x, y and direction x, y as single-precision bits.",
        "  std::array<std::uint32_t, 12> pieces;",
        "};",
        "struct ThiefVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  int count;",
        "  std::array<std::uint32_t, %d> players;  // in the order scattered" % MOST_PLAYERS,
        "  int kept;",
        "  std::array<ThiefPieces, %d> uis;  // ascending id" % MOST_PLAYERS,
        "};",
        "inline constexpr ThiefVector kThiefScatters[] = {",
    ]
    for name, roll, players in SCATTERS:
        kept = scatter(roll, players)
        listed = players + [0] * (MOST_PLAYERS - len(players))
        lines.append('    {"%s", 0x%08Xu, %d, {%s}, %d, {{' % (name, roll, len(players),
                                                            ", ".join("%du" % p for p in listed), len(kept)))
        for player, pieces in kept:
            words = []
            for (ox, oy), (dx, dy) in pieces:
                words += [cairn.single_bits(v) for v in (ox, oy, dx, dy)]
            lines.append("        {%du, {%s}}," % (player, ", ".join("0x%08Xu" % w for w in words)))
        lines.append("    }}},")
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines)


def main():
    return golden_header.write_or_check(__file__, "deimos_thief_vectors.h", table(),
                                        "deimos_thief_vectors.h matches the pieces laid in Python")


if __name__ == "__main__":
    sys.exit(main())
