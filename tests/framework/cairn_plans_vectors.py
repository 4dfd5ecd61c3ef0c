#!/usr/bin/env python3
"""Golden vectors for Cairn's greens dealt from a closed step's roll, made without
our C++.

From a roll, a plan's header (set, groups) and the players it is for, every copy
of the squad must deal the same greens, bit for bit. This script deals them over
Python's own Mersenne Twister (seeded as shared_engine_vectors.py does) with the
squad's draws written out here once more: the bounded draw, the shuffle, the
weighted pick of a partition, the two placings, the ring's and the scattered
greens' agreed sine and cosine (the mirror in agreed_maths_vectors.py). Positions
are rounded to single precision as the greens hold them.

It writes cairn_plans_vectors.h beside itself; with --check it only compares that
file with what it would write, and exits 1 when they differ.
"""
import math
import struct
import sys

import agreed_maths_vectors as agreed
import golden_header
import shared_engine_vectors as shared

MASK = 0xFFFFFFFF
WORDS = 1 << 32
GREENS_USE = 3
CENTRE_X = 14354.0
CENTRE_Y = 2014.0
LARGEST = 7
TRIES = 200
MOST_GREENS = 8


class Engine:
    def __init__(self, roll, use):
        self.twister = shared.engine_from_state(shared.seed_sequence([roll, use], shared.N))

    def next(self):
        return self.twister.getrandbits(32)


def draw_below(engine, n):
    """One output times n, redrawn while the low half is below 2^32 mod n."""
    if n == 0:
        return 0
    n = min(n, WORDS)
    threshold = WORDS % n
    product = engine.next() * n
    while product & MASK < threshold:
        product = engine.next() * n
    return product >> 32


def shuffle(items, engine):
    for i in range(1, len(items)):
        j = draw_below(engine, i + 1)
        items[i], items[j] = items[j], items[i]


def unit_double(engine):
    x1 = engine.next()
    x2 = engine.next()
    return float((x2 << 21) + (x1 >> 11)) * 2.0 ** -53


def fraction(engine):
    return float(engine.next() >> 8) * 2.0 ** -24


def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def single_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def partitions(n, k, m):
    """Largest part first; the first part runs down from its largest value, and a
    branch is followed only while the rest can still fit."""
    if k == 0:
        return [[]] if n == 0 else []
    out = []
    part = min(n - k + 1, m, n)
    while part >= 1 and (k - 1) * part >= n - part:
        out += [[part] + rest for rest in partitions(n - part, k - 1, part)]
        part -= 1
    return out


def weight(partition):
    return partition[-1] if partition else 1


def random_partition(n, k, engine):
    every = partitions(n, k, LARGEST)
    if not every:
        return []
    total = sum(weight(p) for p in every)
    u = unit_double(engine)
    chosen = len(every) - 1
    running = 0
    for i, partition in enumerate(every):
        running += weight(partition)
        if not running / total < u:
            chosen = i
            break
    sizes = list(every[chosen])
    shuffle(sizes, engine)
    return sizes


def radius(required):
    return 60.0 if required <= 1 else 80.0 if required == 2 else 130.0 if required == 3 else 180.0


def from_centre(radians, distance):
    return (single(CENTRE_X + agreed.agreed_cos(radians) * distance),
            single(CENTRE_Y + agreed.agreed_sin(radians) * distance))


def place_ring(sizes, engine):
    turn = fraction(engine) * 360.0
    n = float(len(sizes))
    greens = []
    for i, size in enumerate(sizes):
        distance = fraction(engine) * 320.0 + 330.0
        degrees = turn + float(i) * 360.0 / n
        greens.append((size,) + from_centre(degrees * math.pi / 180.0, distance))
    return greens


def clear_of(x, y, r, placed, px, py):
    dx = x - px
    dy = y - py
    apart = r + radius(placed) + 60.0
    return dx * dx + dy * dy >= apart * apart


def place_scattered(sizes, engine):
    greens = []
    for size in sorted(sizes, reverse=True):
        r = radius(size)
        for _ in range(TRIES):
            radians = fraction(engine) * 2.0 * math.pi
            distance = math.sqrt(fraction(engine) * 632500.0 + 90000.0)
            x, y = from_centre(radians, distance)
            if all(clear_of(x, y, r, placed, px, py) for placed, px, py in greens):
                break
        greens.append((size, x, y))
    return greens


def deal(roll, plan_set, groups, n):
    engine = Engine(roll, GREENS_USE)
    if plan_set == 2:
        return place_scattered([1, 1, 2, 2, 2, 4, 4], engine)
    if plan_set == 3:
        return place_scattered([2, 2, 2, 2, 3, 3, 3, 3], engine)
    if plan_set == 1 and n > 1:
        c = (n + 1) // 2
        g = c + draw_below(engine, min(n - 1, c + 1) - c + 1)
        h = (n - g) + draw_below(engine, min(n - 1, g + 1) - (n - g) + 1)
        sizes = [g, n - g, h]
        shuffle(sizes, engine)
        return place_ring(sizes, engine)
    k = min(max(groups, (n + 6) // 7), n)
    if k <= 0:
        return []
    return place_ring(random_partition(n, k, engine), engine)


# (name, roll, set, groups, players)
DEALS = [
    ("set 1 for 2", 0x5EED1234, 1, 2, 2),
    ("set 1 for 10", 7, 1, 2, 10),
    ("set 1 for 9", 0xFFFFFFFF, 1, 3, 9),
    ("set 1 for 1 deals as set 0", 12345, 1, 4, 1),
    ("set 0, groups 2, 20 players", 0x5EED1234, 0, 2, 20),
    ("set 0, groups 5, 3 players", 99, 0, 5, 3),
    ("set 0, groups 4, 50 players", 0xC0FFEE, 0, 4, 50),
    ("set 0 for nobody", 1, 0, 2, 0),
    ("easy", 0x5EED1234, 2, 2, 10),
    ("easy, another roll", 0, 2, 5, 1),
    ("twos and threes", 0x5EED1234, 3, 2, 10),
    ("twos and threes, another roll", 0xDEADBEEF, 3, 3, 25),
] + [("10 in 3, roll %d" % roll, roll, 0, 3, 10) for roll in range(1, 13)]

# (name, roll, use, n): the first outputs of drawBelow
BELOW = [
    ("below 1", 0x5EED1234, 3, 1),
    ("below 2", 7, 3, 2),
    ("below 3", 7, 3, 3),
    ("below 100", 0xFFFFFFFF, 2, 100),
    ("below 2^31 + 1: rejects nearly half", 42, 3, (1 << 31) + 1),
    ("below 2^32", 42, 3, 1 << 32),
]
BELOW_COUNT = 6


def self_checks():
    # The pick's order and weights as the fight's rules list them.
    ten = partitions(10, 3, LARGEST)
    assert ten == [[7, 2, 1], [6, 3, 1], [6, 2, 2], [5, 4, 1], [5, 3, 2], [4, 4, 2], [4, 3, 3]], ten
    assert [weight(p) for p in ten] == [1, 1, 2, 1, 2, 2, 3]
    assert partitions(20, 3, LARGEST) == [[7, 7, 6]]
    for name, roll, plan_set, groups, n in DEALS:
        assert len(deal(roll, plan_set, groups, n)) <= MOST_GREENS, name


def table():
    self_checks()
    lines = [
        "#pragma once",
        "// Written by cairn_plans_vectors.py over Python's own Mersenne Twister; do not edit.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "struct DealtGreenVector {",
        "  std::int32_t required;",
        "  std::uint32_t xBits;  // the position's single-precision bits",
        "  std::uint32_t yBits;",
        "};",
        "",
        "struct DealVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  int set;",
        "  int groups;",
        "  int players;",
        "  int count;",
        "  std::array<DealtGreenVector, %d> greens;" % MOST_GREENS,
        "};",
        "",
        "inline constexpr DealVector kDealVectors[] = {",
    ]
    for name, roll, plan_set, groups, n in DEALS:
        greens = deal(roll, plan_set, groups, n)
        cells = ", ".join("{%d, 0x%08Xu, 0x%08Xu}" % (size, single_bits(x), single_bits(y)) for size, x, y in greens)
        lines.append('    {"%s", %du, %d, %d, %d, %d, {{%s}}},' % (name, roll, plan_set, groups, n, len(greens), cells))
    lines += [
        "};",
        "",
        "struct BelowVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  std::uint32_t use;",
        "  std::uint64_t n;",
        "  std::array<std::uint32_t, %d> first;" % BELOW_COUNT,
        "};",
        "",
        "inline constexpr BelowVector kBelowVectors[] = {",
    ]
    for name, roll, use, n in BELOW:
        engine = Engine(roll, use)
        first = [draw_below(engine, n) for _ in range(BELOW_COUNT)]
        lines.append('    {"%s", %du, %du, %du, {%s}},' % (name, roll, use, n, ", ".join("%du" % v for v in first)))
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines)


def main():
    return golden_header.write_or_check(__file__, "cairn_plans_vectors.h", table(),
                                        "cairn_plans_vectors.h matches the greens dealt in Python")


if __name__ == "__main__":
    sys.exit(main())
