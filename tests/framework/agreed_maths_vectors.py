#!/usr/bin/env python3
"""Golden vectors for the squad's agreed sine, cosine and arc tangent.

agreed_sin, agreed_cos and agreed_atan2 below do what src/framework/agreed_maths.cpp
does, operation for operation, in Python floats: IEEE doubles, each operation
rounded once, nothing fused. What they give is what every build must give, bit for
bit. Every result is also held against Python's math module (the C library's)
within 2 ulp, so a wrong constant fails here before it reaches a table.

The script writes agreed_maths_vectors.h beside itself; with --check it only
compares that file with what it would write, and exits 1 when they differ or a
result strays. Golden scripts of the squad's mechanics import the three functions
and SplitMix64 from here.
"""
import math
import struct
import sys

import golden_header

H = float.fromhex
NAN = float("nan")
INFINITY = math.inf

# Reduction by multiples of pi/2 (Cody and Waite). pi/2 lies in three parts; the
# first two have 33 significant bits, so k (at most 20 bits up to 2^20) times
# either is exact.
LIMIT = H("0x1p20")
TINY = H("0x1p-27")  # below it sin x rounds to x and cos x to 1
TWO_OVER_PI = H("0x1.45f306dc9c883p-1")
PIO2_FIRST = H("0x1.921fb544p+0")
PIO2_SECOND = H("0x1.0b4611a6p-34")
PIO2_THIRD = H("0x1.3198a2e037073p-69")

# (sin r - r) / r^3 and (cos r - 1 + r^2/2) / r^4 in z = r^2 on |r| <= pi/4, and
# (atan u - u) / u^3 on |u| <= 7/16: Chebyshev fits (mpmath's chebyfit) rounded to
# doubles, lowest power first.
SIN = [H(c) for c in (
    "-0x1.5555555555555p-3", "0x1.1111111111110p-7", "-0x1.a01a01a019938p-13", "0x1.71de3a5460946p-19",
    "-0x1.ae645412c3273p-26", "0x1.61217f09bcb04p-33", "-0x1.ab17d2facc8bdp-41")]
COS = [H(c) for c in (
    "0x1.5555555555555p-5", "-0x1.6c16c16c16967p-10", "0x1.a01a019f4eaf1p-16", "-0x1.27e4fa17d8c71p-22",
    "0x1.1eeb68e7eb073p-29", "-0x1.907da2754caa9p-37")]
ATAN = [H(c) for c in (
    "-0x1.5555555555555p-2", "0x1.99999999998c5p-3", "-0x1.2492492485503p-3", "0x1.c71c71bd2b8bcp-4",
    "-0x1.745d154c84f7ap-4", "0x1.3b1375ce5bdc6p-4", "-0x1.110c9ce7b0572p-4", "0x1.e170800a46210p-5",
    "-0x1.ab59b417b2d3fp-5", "0x1.7001816fd063fp-5", "-0x1.0f62bba6a2558p-5", "0x1.e4167464d3de8p-7")]

# Angles as a rounded head and the rest.
PI, PI_TAIL = H("0x1.921fb54442d18p+1"), H("0x1.1a62633145c07p-53")
PIO2, PIO2_TAIL = H("0x1.921fb54442d18p+0"), H("0x1.1a62633145c07p-54")
PIO4, PIO4_TAIL = H("0x1.921fb54442d18p-1"), H("0x1.1a62633145c07p-55")
THREE_PIO4 = H("0x1.2d97c7f3321d2p+1")
ATAN_HALF, ATAN_HALF_TAIL = H("0x1.dac670561bb4fp-2"), H("0x1.a2b7f222f65e2p-56")


# ---------------------------------------------------------------------------
# The mirror of agreed_maths.cpp
# ---------------------------------------------------------------------------
def horner(coefficients, z):
    p = coefficients[-1]
    for c in reversed(coefficients[:-1]):
        p = c + z * p
    return p


def two_sum(a, b):
    s = a + b
    b_part = s - a
    return s, (a - (s - b_part)) + (b - b_part)


def magnitude(v):
    return -v if v < 0.0 else v


def negative(v):
    """The sign bit, zeros and NaNs included."""
    return struct.unpack("<Q", struct.pack("<d", v))[0] >> 63 == 1


def reduce(x):
    q = x * TWO_OVER_PI
    k = int(q - 0.5) if q < 0.0 else int(q + 0.5)  # int() truncates, as the C++ cast does
    kd = float(k)
    t = x - kd * PIO2_FIRST
    head, error = two_sum(t, -(kd * PIO2_SECOND))
    head, tail = two_sum(head, error - kd * PIO2_THIRD)
    return k, head, tail


def sin_kernel(r, rr):
    z = r * r
    return r + (r * z * horner(SIN, z) + rr * (1.0 - 0.5 * z))


def cos_kernel(r, rr):
    z = r * r
    hz = 0.5 * z
    w = 1.0 - hz
    return w + (((1.0 - w) - hz) + (z * z * horner(COS, z) - r * rr))


def agreed_sin(x):
    a = magnitude(x)
    if not a <= LIMIT:
        return NAN
    if a < TINY:
        return x
    k, r, rr = reduce(x)
    quadrant = k & 3
    if quadrant == 0:
        return sin_kernel(r, rr)
    if quadrant == 1:
        return cos_kernel(r, rr)
    if quadrant == 2:
        return -sin_kernel(r, rr)
    return -cos_kernel(r, rr)


def agreed_cos(x):
    a = magnitude(x)
    if not a <= LIMIT:
        return NAN
    if a < TINY:
        return 1.0
    k, r, rr = reduce(x)
    quadrant = k & 3
    if quadrant == 0:
        return cos_kernel(r, rr)
    if quadrant == 1:
        return -sin_kernel(r, rr)
    if quadrant == 2:
        return -cos_kernel(r, rr)
    return sin_kernel(r, rr)


def agreed_atan2(y, x):
    if y != y or x != x:
        return NAN
    y_negative, x_negative = negative(y), negative(x)
    ay, ax = magnitude(y), magnitude(x)
    if y == 0.0:
        if x_negative:
            return -PI if y_negative else PI
        return y
    if ay == INFINITY:
        r = (THREE_PIO4 if x_negative else PIO4) if ax == INFINITY else PIO2
        return -r if y_negative else r
    if ax == INFINITY:
        r = PI if x_negative else 0.0
        return -r if y_negative else r
    if x == 0.0:
        return -PIO2 if y_negative else PIO2
    steep = ay > ax
    t = ax / ay if steep else ay / ax
    if t < 0.4375:
        c, c_tail, u = 0.0, 0.0, t
    elif t < 0.6875:
        c, c_tail, u = ATAN_HALF, ATAN_HALF_TAIL, (2.0 * t - 1.0) / (2.0 + t)
    else:
        c, c_tail, u = PIO4, PIO4_TAIL, (t - 1.0) / (t + 1.0)
    z = u * u
    rest = c_tail + u * z * horner(ATAN, z)
    base, base_tail, sign = 0.0, 0.0, 1.0
    if steep:
        base, base_tail, sign = PIO2, PIO2_TAIL, (1.0 if x_negative else -1.0)
    elif x_negative:
        base, base_tail, sign = PI, PI_TAIL, -1.0
    head, error = two_sum(base, sign * c)
    head, error2 = two_sum(head, sign * u)
    r = head + (error2 + (error + (base_tail + sign * rest)))
    return -r if y_negative else r


# ---------------------------------------------------------------------------
# The seeded generator: integers only, so nothing depends on Python's random.
# ---------------------------------------------------------------------------
class SplitMix64:
    MASK = (1 << 64) - 1

    def __init__(self, seed):
        self.state = seed & self.MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & self.MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & self.MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & self.MASK
        return z ^ (z >> 31)

    def unit(self):
        """A double in [0, 1) from the top 53 bits."""
        return (self.next() >> 11) * H("0x1p-53")


# ---------------------------------------------------------------------------
# The table
# ---------------------------------------------------------------------------
SEED = 0x7E55A21E
SPREAD = 4096
MAX_ULPS = 2


def bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def ulps_apart(a, b):
    def ordered(v):
        b = bits(v)
        return -(b & 0x7FFFFFFFFFFFFFFF) if b >> 63 else b
    return abs(ordered(a) - ordered(b))


# pi to 122 decimals, for the doubles nearest its multiples.
PI_DIGITS = 314159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534211706798214808651328230664709
PI_SCALE = 10 ** 122


def nearest_multiple_of_pio2(k):
    """The double nearest k pi/2 (Python divides integers correctly rounded)."""
    return k * PI_DIGITS / (2 * PI_SCALE)


def steps(x, n):
    """x moved n doubles up (n > 0) or down."""
    for _ in range(abs(n)):
        x = math.nextafter(x, INFINITY if n > 0 else -INFINITY)
    return x


def rows():
    """(name, function, first, second) in table order; atan2 takes (y, x)."""
    out = []

    def both(name, x):
        out.append((name, "Sin", x, 0.0))
        out.append((name, "Cos", x, 0.0))

    smallest = from_bits(1)
    largest_subnormal = from_bits(0x000FFFFFFFFFFFFF)
    for name, x in [("+0", 0.0), ("-0", -0.0), ("smallest subnormal", smallest),
                    ("minus the smallest subnormal", -smallest), ("largest subnormal", largest_subnormal),
                    ("1e-300", 1e-300), ("just below 2^-27", math.nextafter(TINY, 0.0)), ("2^-27", TINY),
                    ("pi/4", math.pi / 4), ("one below pi/4", math.nextafter(math.pi / 4, 0.0))]:
        both(name, x)
    # Near k pi/2 the reduction cancels most of x: 29 and 204551 give the nearest
    # doubles of all up to 2^20 (2^-60.5 and 2^-54.3 from the multiple); 667544 is
    # the last multiple below 2^20.
    for k in (1, 2, 3, 4, 5, -1, -29, 29, 1000, 65536, -204551, 204551, 524288, 667544):
        x = nearest_multiple_of_pio2(k)
        for n in (-3, -2, -1, 0, 1, 2, 3):
            both("pi/2 x %d%s" % (k, "" if n == 0 else ", %+d ulp" % n), steps(x, n))
    for n in range(3, 13):
        for i in range(1, n + 1):
            both("2 pi x %d/%d" % (i, n), 2.0 * math.pi * i / n)
    for name, x in [("1e5", 1e5), ("2^20", LIMIT), ("-2^20", -LIMIT), ("past 2^20", math.nextafter(LIMIT, INFINITY)),
                    ("past -2^20", math.nextafter(-LIMIT, -INFINITY)), ("1e300", 1e300), ("NaN", NAN),
                    ("+inf", INFINITY), ("-inf", -INFINITY)]:
        both(name, x)

    atan2_rows = [
        ("first quadrant", 3.0, 4.0), ("second quadrant", 3.0, -4.0), ("third quadrant", -3.0, -4.0),
        ("fourth quadrant", -3.0, 4.0), ("steep first", 4.0, 3.0), ("steep second", 4.0, -3.0),
        ("steep third", -4.0, -3.0), ("steep fourth", -4.0, 3.0), ("diagonal", 1.0, 1.0),
        ("anti-diagonal", 1.0, -1.0), ("below the diagonal", math.nextafter(1.0, 0.0), 1.0),
        ("above the diagonal", math.nextafter(1.0, 2.0), 1.0), ("ratio 7/16", 7.0, 16.0),
        ("ratio below 7/16", math.nextafter(7.0, 0.0), 16.0), ("ratio 11/16", 11.0, 16.0),
        ("ratio below 11/16", math.nextafter(11.0, 0.0), 16.0), ("ratio 1/2", 1.0, 2.0),
        ("a game direction", -0.70710677, 0.70710677),
        ("+x axis", 0.0, 1.0), ("+x axis, -0", -0.0, 1.0), ("-x axis", 0.0, -1.0), ("-x axis, -0", -0.0, -1.0),
        ("+y axis", 1.0, 0.0), ("+y axis, x -0", 1.0, -0.0), ("-y axis", -1.0, 0.0), ("-y axis, x -0", -1.0, -0.0),
        ("+0, +0", 0.0, 0.0), ("-0, +0", -0.0, 0.0), ("+0, -0", 0.0, -0.0), ("-0, -0", -0.0, -0.0),
        ("+inf, +inf", INFINITY, INFINITY), ("+inf, -inf", INFINITY, -INFINITY),
        ("-inf, -inf", -INFINITY, -INFINITY), ("-inf, +inf", -INFINITY, INFINITY),
        ("+inf, 1", INFINITY, 1.0), ("-inf, -1", -INFINITY, -1.0), ("1, +inf", 1.0, INFINITY),
        ("1, -inf", 1.0, -INFINITY), ("-1, +inf", -1.0, INFINITY), ("-1, -inf", -1.0, -INFINITY),
        ("+0, -inf", 0.0, -INFINITY), ("-0, +inf", -0.0, INFINITY), ("+inf, +0", INFINITY, 0.0),
        ("subnormal y", smallest, 1.0), ("subnormal y, x negative", smallest, -1.0),
        ("negative subnormal y, large x", -smallest, 1e300), ("subnormal x", 1.0, smallest),
        ("subnormal x, y negative", -1.0, -smallest), ("both subnormal", smallest, smallest),
        ("both subnormal, 1 to 3", smallest, 3.0 * smallest), ("largest subnormals", largest_subnormal, -largest_subnormal),
        ("subnormal y, x +0", smallest, 0.0), ("subnormal y, x -0", smallest, -0.0),
        ("+0, subnormal x", 0.0, smallest), ("-0, negative subnormal x", -0.0, -smallest),
        ("+inf, subnormal x", INFINITY, smallest), ("subnormal y, -inf", smallest, -INFINITY),
        ("both near the largest double", 1.7e308, 1.7e308), ("near the largest, x negative", 1.7e308, -1.7e308),
        ("1e-300 over 1e300", 1e-300, 1e300), ("NaN y", NAN, 1.0), ("NaN x", 1.0, NAN), ("both NaN", NAN, NAN),
        ("NaN y, +inf", NAN, INFINITY),
    ]
    for name, y, x in atan2_rows:
        out.append(("atan2 " + name, "Atan2", y, x))

    engine = SplitMix64(SEED)
    for _ in range(SPREAD):
        both("[-4pi, 4pi]", (2.0 * engine.unit() - 1.0) * (4.0 * math.pi))
    for _ in range(SPREAD):
        y = 2.0 * engine.unit() - 1.0
        x = 2.0 * engine.unit() - 1.0
        out.append(("atan2 [-1, 1]^2", "Atan2", y, x))
    return out


MIRROR = {"Sin": lambda a, b: agreed_sin(a), "Cos": lambda a, b: agreed_cos(a), "Atan2": agreed_atan2}
LIBRARY = {"Sin": lambda a, b: math.sin(a), "Cos": lambda a, b: math.cos(a), "Atan2": math.atan2}


def stray(function, first, second, result):
    """Why a result is not the library's within MAX_ULPS, or None."""
    if function != "Atan2" and not magnitude(first) <= LIMIT:
        return None if result != result else "not NaN past 2^20"
    expected = LIBRARY[function](first, second)
    if expected != expected or result != result:
        return None if expected != expected and result != result else "NaN where the library has %r" % expected
    if expected == 0.0 or result == 0.0:
        return None if bits(expected) == bits(result) else "zero of another sign than the library's %r" % expected
    apart = ulps_apart(result, expected)
    return None if apart <= MAX_ULPS else "%d ulp from the library's %r" % (apart, expected)


def table():
    lines = [
        "#pragma once",
        "// Written by agreed_maths_vectors.py from its mirror of agreed_maths.cpp; do not edit.",
        "",
        "#include <cstdint>",
        "",
        "namespace tsn::testing {",
        "",
        "enum AgreedFunction { AgreedSin, AgreedCos, AgreedAtan2 };",
        "",
        "// Doubles as their bits: sin(first), cos(first), atan2(first, second).",
        "struct AgreedMathsRow {",
        "  const char* name;",
        "  AgreedFunction function;",
        "  std::uint64_t first;",
        "  std::uint64_t second;",
        "  std::uint64_t result;",
        "};",
        "",
        "inline constexpr AgreedMathsRow kAgreedMathsRows[] = {",
    ]
    strays = []
    for name, function, first, second in rows():
        result = MIRROR[function](first, second)
        why = stray(function, first, second, result)
        if why is not None:
            strays.append("%s %s(%r, %r) = %r: %s" % (name, function, first, second, result, why))
        lines.append('    {"%s", Agreed%s, %#x, %#x, %#x},' % (name, function, bits(first), bits(second), bits(result)))
    lines += ["};", "", "}  // namespace tsn::testing", ""]
    return "\n".join(lines), strays


def main():
    text, strays = table()
    for line in strays:
        print(line, file=sys.stderr)
    if strays:
        print("%d results stray from Python's math by more than %d ulp" % (len(strays), MAX_ULPS), file=sys.stderr)
        return 1
    return golden_header.write_or_check(
        __file__, "agreed_maths_vectors.h", text,
        "agreed_maths_vectors.h matches the mirror, and every result is within %d ulp of Python's math" % MAX_ULPS)


if __name__ == "__main__":
    sys.exit(main())
