#!/usr/bin/env python3
"""Golden vectors for the Drunkard's maze built from a closed step's roll, made
without our C++.

From the engine of the Drunkard's green (the roll at use 5) and the number of
players, every copy of the squad must raise the same four rings, openings and
speeds and lay the same exits, bit for bit. This script builds them over
Python's own Mersenne Twister (seeded as shared_engine_vectors.py does) with the
maze's draws written out here once more, in their fixed order: the 2^-32
uniforms, the agreed sine and cosine (the mirror in agreed_maths_vectors.py),
every step rounded to single precision as the C++ holds it.

It writes deimos_maze_vectors.h beside itself; with --check it only compares that
file with what it would write, and exits 1 when they differ.
"""
import sys

import agreed_maths_vectors as agreed
import cairn_plans_vectors as cairn
import golden_header

single = cairn.single
DRUNKARD_USE = 5
TURN = single(6.2831855)
MOST_WALLS = 3
MOST_EXITS = 6

# (name, roll, players)
MAZES = [
    ("four players", 0x5EED1234, 4),
    ("five players, the same roll", 0x5EED1234, 5),
    ("two players, the same roll", 0x5EED1234, 2),
    ("one player", 0xC0FFEE01, 1),
    ("six players", 7, 6),
    ("nobody", 0xDEADBEEF, 0),
]


def uniform(engine):
    return single(float(engine.next())) * 2.0 ** -32


def split_angle(total, count, minimum, engine):
    parts = []
    total_r = single(0.0)
    for _ in range(count):
        r = single(single(0.6) + single(single(0.8) * uniform(engine)))
        parts.append(r)
        total_r = single(total_r + r)
    spread = single(total - single(float(count) * minimum))
    return [single(single(single(spread * r) / total_r) + minimum) for r in parts]


def build(roll, players):
    engine = cairn.Engine(roll, DRUNKARD_USE)
    direction = 1.0 if uniform(engine) < 0.5 else -1.0
    rings = []
    for i in range(4):
        inner = single(200.0 + 175.0 * i)
        outer = single(200.0 + 175.0 * (i + 1))
        mid = single(single(inner + outer) / 2.0)
        opening = single(single(single(0.5) - single(single(0.15) * uniform(engine))) * TURN)
        most = 3 if uniform(engine) >= 0.5 else 2
        gap = single(200.0 / mid)
        k = int(single(opening / gap))
        count = max(1, min(k, most))
        walls = split_angle(single(TURN - opening), count, 0.0, engine)
        openings = split_angle(opening, count, gap, engine)
        a = single(uniform(engine) * TURN)
        placed = []
        for j in range(count):
            placed.append((a, walls[j]))
            a = single(a + single(openings[j] + walls[j]))
        s = direction if i % 2 == 0 else -direction
        speed = single(single(2.0) * uniform(engine))
        for step in (lambda v: v - 1.0, lambda v: v * single(0.25), lambda v: v + 1.0, lambda v: v * 80.0,
                     lambda v: v * s, lambda v: v / mid, lambda v: v / 1000.0):
            speed = single(step(speed))
        rings.append((speed, placed))
    spin = single(uniform(engine) * TURN)
    exits = []
    for j in range(players):
        b = single(single(single(float(j) * TURN) / float(players)) + spin)
        exits.append((single(1000.0 * single(agreed.agreed_cos(b))), single(1000.0 * single(agreed.agreed_sin(b)))))
    return rings, exits


def table():
    lines = [
        "#pragma once",
        "// Written by deimos_maze_vectors.py from Python's own Mersenne Twister; do not edit.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "struct MazeVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  int players;",
        "  std::array<int, 4> walls;  // each ring's",
        "  // Each ring's speed, then up to three walls' start and width, as single-precision bits (0 past the last).",
        "  std::array<std::uint32_t, 28> rings;",
        "  std::array<std::uint32_t, 12> exits;  // x then y of each exit's offset",
        "};",
        "inline constexpr MazeVector kMazes[] = {",
    ]
    for name, roll, players in MAZES:
        rings, exits = build(roll, players)
        counts = [len(placed) for _, placed in rings]
        ring_bits = []
        for speed, placed in rings:
            row = [cairn.single_bits(speed)]
            for start, width in placed:
                row += [cairn.single_bits(start), cairn.single_bits(width)]
            row += [0] * (1 + 2 * MOST_WALLS - len(row))
            ring_bits += row
        exit_bits = []
        for x, y in exits:
            exit_bits += [cairn.single_bits(x), cairn.single_bits(y)]
        exit_bits += [0] * (2 * MOST_EXITS - len(exit_bits))
        lines.append('    {"%s", 0x%08Xu, %d, {%s},' % (name, roll, players, ", ".join(str(c) for c in counts)))
        lines.append("     {%s}," % ", ".join("0x%08Xu" % b for b in ring_bits))
        lines.append("     {%s}}," % ", ".join("0x%08Xu" % b for b in exit_bits))
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines)


def main():
    return golden_header.write_or_check(__file__, "deimos_maze_vectors.h", table(),
                                        "deimos_maze_vectors.h matches the maze built in Python")


if __name__ == "__main__":
    sys.exit(main())
