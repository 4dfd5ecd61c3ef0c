#!/usr/bin/env python3
"""Golden vectors for Deimos's greens dealt from a closed step's roll, made
without our C++.

From a roll and the alive arena players, every copy of the squad must deal the
same partner and counts, and from a tear's roll lay the same ten Barrage points,
bit for bit. This script deals them over Python's own Mersenne Twister (seeded as
shared_engine_vectors.py does) with the squad's draws written out here once more:
the bounded draw, the 2^-32 uniforms, the agreed sine and cosine (the mirror in
agreed_maths_vectors.py), every step rounded to single precision as the C++
holds it.

It writes deimos_eye_vectors.h beside itself; with --check it only compares that
file with what it would write, and exits 1 when they differ.
"""
import math
import sys

import agreed_maths_vectors as agreed
import cairn_plans_vectors as cairn
import golden_header

single = cairn.single
DEAL_USE = 1
BARRAGE_USE = 3
FAR_SQUARED = 129600.0

# The alive arena players in the step's order: (id, x, y).
PLAYERS = [
    (101, -8300.0, 3100.0),
    (103, -7600.0, 2900.0),
    (104, -8100.0, 3050.0),
    (105, -8800.0, 3500.0),
    (106, -8250.5, 3150.25),
    (107, -8300.0, 3460.5),
]
# (name, roll, first id, how many of PLAYERS are listed)
DEALS = [
    ("six, the first listed", 0x5EED1234, 101, 6),
    ("six, another roll", 0xC0FFEE01, 101, 6),
    ("four, the first unlisted", 7, 102, 4),
    ("near and far ones: the far ones", 0xDEADBEEF, 104, 5),
]
# (name, roll, tear x, tear y), round the arena's centre on its floor
CENTRE = (-8412.0, 3089.0, -4010.0)
BARRAGES = [
    ("a tear east of the centre", 0x1234ABCD, -8212.0, 2989.0),
    ("a tear on the centre", 0, -8412.0, 3089.0),
    ("a tear far out", 0xFFFFFFFF, -7600.0, 2900.0),
]


def squared2d(ax, ay, bx, by):
    dx = single(ax - bx)
    dy = single(ay - by)
    return single(single(dx * dx) + single(dy * dy))


def deal(roll, first, players):
    engine = cairn.Engine(roll, DEAL_USE)
    listed = next((p for p in players if p[0] == first), None)
    others = [p for p in players if p[0] != first]
    far = [p for p in others if listed is None or squared2d(p[1], p[2], listed[1], listed[2]) > FAR_SQUARED]
    pool = far if far else others
    n = len(others) + 1
    if not pool:
        return 0, n, 0
    return pool[cairn.draw_below(engine, len(pool))][0], (n + 1) // 2, n // 2


def uniform(engine):
    return single(float(engine.next())) * 2.0 ** -32


def barrage(roll, tear_x, tear_y):
    engine = cairn.Engine(roll, BARRAGE_USE)
    turn = single(6.2831855)
    points = []
    for _ in range(8):
        points = []
        every_fit = True
        for _ in range(10):
            fit = 0
            best = -math.inf
            kept = None
            first_try = None
            tries = 0
            while tries < 512 and fit < 16:
                r = single(single(math.sqrt(uniform(engine))) * 900.0)
                angle = single(uniform(engine) * turn)
                x = single(CENTRE[0] + single(r * single(agreed.agreed_cos(angle))))
                y = single(CENTRE[1] + single(r * single(agreed.agreed_sin(angle))))
                if tries == 0:
                    first_try = (x, y)
                tries += 1
                if squared2d(x, y, tear_x, tear_y) <= 144400.0:
                    continue
                m = single(3.4028234663852886e38)
                for px, py in points:
                    m = min(m, single(math.sqrt(squared2d(x, y, px, py))))
                if m >= 400.0:
                    fit += 1
                if m > best:
                    best = m
                    kept = (x, y)
            if fit == 0:
                every_fit = False
            points.append(kept if kept is not None else first_try)
        if every_fit:
            break
    return points


def table():
    lines = [
        "#pragma once",
        "// Written by deimos_eye_vectors.py from Python's own Mersenne Twister; do not edit.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "struct EyePlayerVector {",
        "  std::int32_t id;",
        "  float x;",
        "  float y;",
        "};",
        "inline constexpr EyePlayerVector kEyePlayers[] = {",
    ]
    for pid, x, y in PLAYERS:
        lines.append("    {%d, %r, %r}," % (pid, x, y))
    lines += [
        "};",
        "",
        "struct EyeDealVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  std::uint32_t first;",
        "  int listed;  // the first so many of kEyePlayers",
        "  std::uint32_t partner;",
        "  std::int32_t firstCount;",
        "  std::int32_t secondCount;",
        "};",
        "inline constexpr EyeDealVector kEyeDeals[] = {",
    ]
    for name, roll, first, listed in DEALS:
        partner, a, b = deal(roll, first, PLAYERS[:listed])
        lines.append('    {"%s", %du, %du, %d, %du, %d, %d},' % (name, roll, first, listed, partner, a, b))
    lines += [
        "};",
        "",
        "struct BarrageVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  float tearX;",
        "  float tearY;",
        "  std::array<std::uint32_t, 20> bits;  // x then y of each point, as single-precision bits",
        "};",
        "inline constexpr BarrageVector kBarrages[] = {",
    ]
    for name, roll, tx, ty in BARRAGES:
        bits = []
        for x, y in barrage(roll, tx, ty):
            bits += [cairn.single_bits(x), cairn.single_bits(y)]
        lines.append('    {"%s", %du, %r, %r, {%s}},' % (name, roll, tx, ty, ", ".join("0x%08Xu" % b for b in bits)))
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines)


def main():
    return golden_header.write_or_check(__file__, "deimos_eye_vectors.h", table(),
                                        "deimos_eye_vectors.h matches the greens dealt in Python")


if __name__ == "__main__":
    sys.exit(main())
