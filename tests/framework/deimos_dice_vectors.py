#!/usr/bin/env python3
"""Golden vectors for the Gambler's shuffles and throw from a closed step's roll,
made without our C++.

From the engine of the Gambler's green (the roll at use 6) every copy of the
squad deals each listed player, in the list's order, a shuffle of five keys in
which no key keeps its own slot, and then draws ten outputs per die (five dice
per entry) for how the die leaves the hand. This script deals and draws them over
Python's own Mersenne Twister (seeded as shared_engine_vectors.py seeds the
shared engine, through cairn_plans_vectors.py's wrapper), the agreed sine and cosine of agreed_maths_vectors.py,
and every step rounded to single precision as the C++ holds it.

It writes deimos_dice_vectors.h beside itself; with --check it only compares that
file with what it would write, and exits 1 when they differ.
"""
import math
import sys

import agreed_maths_vectors as agreed
import cairn_plans_vectors as cairn
import golden_header

GAMBLER_USE = 6
MOST_PLAYERS = 3

# (name, roll, the green's players in order)
GREENS = [
    ("roll 1, two players", 1, [3, 9]),
    ("the agreement's green", 0x5EED1234, [101]),
    ("the lobby's green", 7, [101]),
    ("one player", 0xC0FFEE01, [7]),
    ("three players", 7, [4, 5, 6]),
    ("a twice-listed player", 1, [3, 3]),
]


single = cairn.single
single_bits = cairn.single_bits
TURN = single(6.2831855)


def derange(engine):
    while True:
        entries = [0, 1, 2, 3, 4]
        for j in range(4, 0, -1):
            k = engine.next() % (j + 1)
            entries[j], entries[k] = entries[k], entries[j]
        if all(entries[i] != i for i in range(5)):
            return entries


def uniform(engine):
    return single(float(engine.next())) * 2.0 ** -32


def cos(a):
    return single(agreed.agreed_cos(a))


def sin(a):
    return single(agreed.agreed_sin(a))


def launch(engine):
    """start (3), rotation (4), velocity (3), spin (3)."""
    r = [uniform(engine) for _ in range(10)]
    t = single((450.0 + math.sqrt(450.0 * 450.0 + 2.0 * 1300.0 * 150.0)) / 1300.0)
    a1 = single(TURN * r[0])
    reach = single(60.0 * r[1])
    start = [single(reach * cos(a1)), single(reach * sin(a1)), -150.0]
    a2 = single(TURN * r[2])
    d = single(math.sqrt(single(single(500000.0 * r[3]) + 62500.0)))
    velocity = [single(single(d * cos(a2)) / t), single(single(d * sin(a2)) / t), -450.0]
    g = r[4]
    a3 = single(TURN * r[5])
    a4 = single(TURN * r[6])
    across = single(math.sqrt(single(1.0 - g)))
    along = single(math.sqrt(g))
    rotation = [single(across * sin(a3)), single(across * cos(a3)), single(along * sin(a4)), single(along * cos(a4))]
    spin = [single(15.0 * single(single(2.0 * r[i]) - 1.0)) for i in (9, 8, 7)]
    return start + rotation + velocity + spin


def deal(roll, players):
    engine = cairn.Engine(roll, GAMBLER_USE)
    shuffles = [derange(engine) for _ in players]
    launches = [launch(engine) for _ in range(5 * len(players))]
    return shuffles, launches


def self_checks():
    shuffles, _ = deal(1, [3, 9])
    assert shuffles == [[3, 0, 1, 4, 2], [3, 2, 4, 1, 0]], shuffles


def table():
    self_checks()
    lines = [
        "#pragma once",
        "// Written by deimos_dice_vectors.py from Python's own Mersenne Twister; do not edit.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "struct DiceVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  int players;",
        "  std::array<std::int32_t, %d> ids;" % MOST_PLAYERS,
        "  std::array<std::array<std::int32_t, 5>, %d> shuffles;  // dealt in the list's order" % MOST_PLAYERS,
        "  // Per die: start, rotation (x, y, z, w), velocity, spin, as single-precision bits.",
        "  std::array<std::array<std::uint32_t, 13>, %d> launches;" % (5 * MOST_PLAYERS),
        "};",
        "inline constexpr DiceVector kDiceThrows[] = {",
    ]
    for name, roll, players in GREENS:
        shuffles, launches = deal(roll, players)
        ids = players + [0] * (MOST_PLAYERS - len(players))
        shuffles += [[0] * 5] * (MOST_PLAYERS - len(shuffles))
        launches += [[0.0] * 13] * (5 * MOST_PLAYERS - len(launches))
        lines.append('    {"%s", 0x%08Xu, %d, {%s},' % (name, roll, len(players), ", ".join(str(i) for i in ids)))
        lines.append("     {{%s}}," % ", ".join("{%s}" % ", ".join(str(e) for e in s) for s in shuffles))
        lines.append("     {{")
        for values in launches:
            lines.append("         {%s}," % ", ".join("0x%08Xu" % single_bits(v) for v in values))
        lines.append("     }}},")
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines)


def main():
    return golden_header.write_or_check(__file__, "deimos_dice_vectors.h", table(),
                                        "deimos_dice_vectors.h matches the Gambler's throw dealt in Python")


if __name__ == "__main__":
    sys.exit(main())
