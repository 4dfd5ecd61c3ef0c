#!/usr/bin/env python3
"""Golden vectors for the squad's shared random engine, made without our C++.

The engine is MT19937 seeded through the C++ standard's seed sequence with the
two words {roll, use}. This script runs the seed-sequence algorithm itself, hands
the 624 words to Python's own Mersenne Twister (random.setstate) and reads its
raw 32-bit outputs (getrandbits(32)). It writes shared_engine_vectors.h beside
itself; with --check it only compares that file with what it would write, and
exits 1 when they differ.
"""
import random
import sys

import golden_header

MASK = 0xFFFFFFFF
N = 624  # the engine's state words

# (name, roll, use)
SEEDS = [
    ("zero roll, use 0", 0, 0),
    ("roll 7, use 1", 7, 1),
    ("roll 1, use 7", 1, 7),
    ("all ones", 0xFFFFFFFF, 0xFFFFFFFF),
    ("a large use", 123456789, 0xFFFFFFFE),
    ("a large roll, use 3", 0xDEADBEEF, 3),
]
FIRST = 8
LATE = 10000  # the 10 000th output


def seed_sequence(seeds, n):
    """The standard's seed_seq::generate for n words (each step mod 2^32)."""
    s = len(seeds)
    words = [0x8B8B8B8B] * n
    t = 11 if n >= 623 else 7 if n >= 68 else 5 if n >= 39 else 3 if n >= 7 else (n - 1) // 2
    p = (n - t) // 2
    q = p + t
    m = max(s + 1, n)

    def tail(x):
        return x ^ (x >> 27)

    for k in range(m):
        r1 = (1664525 * tail(words[k % n] ^ words[(k + p) % n] ^ words[(k - 1) % n])) & MASK
        if k == 0:
            r2 = (r1 + s) & MASK
        elif k <= s:
            r2 = (r1 + k % n + seeds[k - 1]) & MASK
        else:
            r2 = (r1 + k % n) & MASK
        words[(k + p) % n] = (words[(k + p) % n] + r1) & MASK
        words[(k + q) % n] = (words[(k + q) % n] + r2) & MASK
        words[k % n] = r2
    for k in range(m, m + n):
        r3 = (1566083941 * tail((words[k % n] + words[(k + p) % n] + words[(k - 1) % n]) & MASK)) & MASK
        r4 = (r3 - k % n) & MASK
        words[(k + p) % n] ^= r3
        words[(k + q) % n] ^= r4
        words[k % n] = r4
    return words


def engine_from_state(words):
    """Python's MT19937 holding these state words, its next output a fresh twist."""
    state = list(words)
    # The engine's rule for a state that is all zero in its significant bits.
    if (state[0] & 0x80000000) == 0 and all(w == 0 for w in state[1:]):
        state[0] = 0x80000000
    engine = random.Random()
    engine.setstate((3, tuple(state + [N]), None))
    return engine


def default_state():
    """The state of a default-constructed std::mt19937 (seed 5489)."""
    state = [5489]
    for i in range(1, N):
        state.append((1812433253 * (state[-1] ^ (state[-1] >> 30)) + i) & MASK)
    return state


def outputs(engine):
    drawn = [engine.getrandbits(32) for _ in range(LATE)]
    return drawn[:FIRST], drawn[LATE - 1]


def table():
    default_late = outputs(engine_from_state(default_state()))[1]
    # The standard's own check for mt19937: if Python's engine did not agree, no
    # vector below would mean anything.
    assert default_late == 4123659995, default_late
    lines = [
        "#pragma once",
        "// Written by shared_engine_vectors.py from Python's own Mersenne Twister; do not edit.",
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "struct EngineVector {",
        "  const char* name;",
        "  std::uint32_t roll;",
        "  std::uint32_t use;",
        "  std::array<std::uint32_t, %d> first;" % FIRST,
        "  std::uint32_t late;  // the %dth output" % LATE,
        "};",
        "",
        "inline constexpr std::uint32_t kDefaultEngineLate = %du;" % default_late,
        "",
        "inline constexpr EngineVector kEngineVectors[] = {",
    ]
    for name, roll, use in SEEDS:
        first, late = outputs(engine_from_state(seed_sequence([roll, use], N)))
        lines.append('    {"%s", %du, %du, {%s}, %du},' % (name, roll, use, ", ".join("%du" % v for v in first), late))
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines)


def main():
    return golden_header.write_or_check(__file__, "shared_engine_vectors.h", table(),
                                        "shared_engine_vectors.h matches Python's Mersenne Twister")


if __name__ == "__main__":
    sys.exit(main())
