#include "framework/agreed_maths.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/plain_double.h"

// Only +, -, *, / and comparisons on doubles, each rounded once in the order
// written: tests/framework/agreed_maths_vectors.py does the same operations in
// Python and holds every build to its bits. A change here is a change there.

namespace tsn::agreed {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Reduction by multiples of pi/2 (Cody and Waite)
// ---------------------------------------------------------------------------
// Up to 2^20, k has at most 20 bits, so k times a part of 33 bits is exact and the
// int64 never overflows. Nothing the squad agrees on comes near it.
constexpr double kLimit = 0x1p20;
// Below this, sin x rounds to x and cos x to 1; it also keeps sin(-0) at -0.
constexpr double kTiny = 0x1p-27;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 in three parts: 33 bits, 33 bits, then the rest rounded (under 2^-122 left).
constexpr double kPio2First = 0x1.921fb544p+0;
constexpr double kPio2Second = 0x1.0b4611a6p-34;
constexpr double kPio2Third = 0x1.3198a2e037073p-69;

// Chebyshev fits (mpmath's chebyfit), rounded to doubles, lowest power first:
// (sin r - r) / r^3 and (cos r - 1 + r^2/2) / r^4 in z = r^2 for |r| <= pi/4, to
// 2^-66 and 2^-59; (atan u - u) / u^3 in z = u^2 for |u| <= 7/16, to 2^-57.
constexpr std::array<double, 7> kSin = {-0x1.5555555555555p-3, 0x1.1111111111110p-7, -0x1.a01a01a019938p-13,
                                        0x1.71de3a5460946p-19, -0x1.ae645412c3273p-26, 0x1.61217f09bcb04p-33,
                                        -0x1.ab17d2facc8bdp-41};
constexpr std::array<double, 6> kCos = {0x1.5555555555555p-5,   -0x1.6c16c16c16967p-10, 0x1.a01a019f4eaf1p-16,
                                        -0x1.27e4fa17d8c71p-22, 0x1.1eeb68e7eb073p-29,  -0x1.907da2754caa9p-37};
constexpr std::array<double, 12> kAtan = {
    -0x1.5555555555555p-2, 0x1.99999999998c5p-3,  -0x1.2492492485503p-3, 0x1.c71c71bd2b8bcp-4,
    -0x1.745d154c84f7ap-4, 0x1.3b1375ce5bdc6p-4,  -0x1.110c9ce7b0572p-4, 0x1.e170800a46210p-5,
    -0x1.ab59b417b2d3fp-5, 0x1.7001816fd063fp-5,  -0x1.0f62bba6a2558p-5, 0x1.e4167464d3de8p-7};

// Angles as the nearest double and the rest.
constexpr double kPi = 0x1.921fb54442d18p+1, kPiTail = 0x1.1a62633145c07p-53;
constexpr double kPio2 = 0x1.921fb54442d18p+0, kPio2Tail = 0x1.1a62633145c07p-54;
constexpr double kPio4 = 0x1.921fb54442d18p-1, kPio4Tail = 0x1.1a62633145c07p-55;
constexpr double kThreePio4 = 0x1.2d97c7f3321d2p+1;
constexpr double kAtanHalf = 0x1.dac670561bb4fp-2, kAtanHalfTail = 0x1.a2b7f222f65e2p-56;

template <std::size_t N>
double horner(const std::array<double, N>& coefficients, double z) {
  double p = coefficients[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) p = coefficients[i] + z * p;
  return p;
}

// a + b == sum + error exactly, whichever is larger (Knuth's two-sum).
struct Pair {
  double sum;
  double error;
};
Pair twoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  return {sum, (a - (sum - bPart)) + (b - bPart)};
}

double magnitude(double v) { return v < 0.0 ? -v : v; }

// The sign bit itself: comparisons cannot tell -0 from +0.
bool negative(double v) { return (std::bit_cast<std::uint64_t>(v) >> 63) != 0; }

// x - k pi/2 as head + tail, |head| at most a hair over pi/4. Near a multiple the
// subtraction cancels nearly all of x (the nearest double to 204551 pi/2 is 2^-54
// from it), so the parts' leftovers are kept, not rounded away.
struct Reduced {
  std::int64_t k;
  double head;
  double tail;
};
Reduced reduce(double x) {
  const double q = x * kTwoOverPi;
  const std::int64_t k = static_cast<std::int64_t>(q < 0.0 ? q - 0.5 : q + 0.5);  // halves away from zero
  const double kd = static_cast<double>(k);
  // Exact: the product is, and the difference lies on x's grid and within |x|.
  const double t = x - kd * kPio2First;
  const Pair second = twoSum(t, -(kd * kPio2Second));
  const Pair r = twoSum(second.sum, second.error - kd * kPio2Third);
  return {k, r.sum, r.error};
}

// sin(r + rr): the tail enters through the derivative, cos r ~ 1 - r^2/2.
double sinKernel(double r, double rr) {
  const double z = r * r;
  return r + (r * z * horner(kSin, z) + rr * (1.0 - 0.5 * z));
}

// cos(r + rr). 1 - r^2/2 loses up to a quarter of an ulp when rounded, so that
// rounding is taken back ((1 - w) - hz is exact); the tail enters as -r rr.
double cosKernel(double r, double rr) {
  const double z = r * r;
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * z * horner(kCos, z) - r * rr));
}

}  // namespace

double sin(double x) {
  const double a = magnitude(x);
  if (!(a <= kLimit)) return kNaN;
  if (a < kTiny) return x;
  const Reduced r = reduce(x);
  switch (r.k & 3) {
    case 0: return sinKernel(r.head, r.tail);
    case 1: return cosKernel(r.head, r.tail);
    case 2: return -sinKernel(r.head, r.tail);
    default: return -cosKernel(r.head, r.tail);
  }
}

double cos(double x) {
  const double a = magnitude(x);
  if (!(a <= kLimit)) return kNaN;
  if (a < kTiny) return 1.0;
  const Reduced r = reduce(x);
  switch (r.k & 3) {
    case 0: return cosKernel(r.head, r.tail);
    case 1: return -sinKernel(r.head, r.tail);
    case 2: return -cosKernel(r.head, r.tail);
    default: return sinKernel(r.head, r.tail);
  }
}

double atan2(double y, double x) {
  if (y != y || x != x) return kNaN;
  const bool yNegative = negative(y);
  const bool xNegative = negative(x);
  const double ay = magnitude(y);
  const double ax = magnitude(x);
  // IEEE's table for zeros and infinities; y's sign is kept in every row.
  if (y == 0.0) {
    if (xNegative) return yNegative ? -kPi : kPi;
    return y;
  }
  if (ay == kInfinity) {
    const double r = ax == kInfinity ? (xNegative ? kThreePio4 : kPio4) : kPio2;
    return yNegative ? -r : r;
  }
  if (ax == kInfinity) {
    const double r = xNegative ? kPi : 0.0;
    return yNegative ? -r : r;
  }
  if (x == 0.0) return yNegative ? -kPio2 : kPio2;

  // atan of t in [0, 1], the smaller side over the larger (no overflow), moved
  // near 0 by atan t = c + atan u with u = (t - c) / (1 + t c) for c = 0, 1/2, 1:
  // then |u| <= 7/16. 2t - 1 and t - 1 are exact where they are taken.
  const bool steep = ay > ax;
  const double t = steep ? ax / ay : ay / ax;
  double c = 0.0;
  double cTail = 0.0;
  double u = t;
  if (t >= 0.6875) {
    c = kPio4;
    cTail = kPio4Tail;
    u = (t - 1.0) / (t + 1.0);
  } else if (t >= 0.4375) {
    c = kAtanHalf;
    cTail = kAtanHalfTail;
    u = (2.0 * t - 1.0) / (2.0 + t);
  }
  const double z = u * u;
  const double rest = cTail + u * z * horner(kAtan, z);

  // The octant gives the angle as base + sign * atan t; the sums of the large
  // pieces keep their rounding errors for the last addition.
  double base = 0.0;
  double baseTail = 0.0;
  double sign = 1.0;
  if (steep) {
    base = kPio2;
    baseTail = kPio2Tail;
    sign = xNegative ? 1.0 : -1.0;
  } else if (xNegative) {
    base = kPi;
    baseTail = kPiTail;
    sign = -1.0;
  }
  const Pair first = twoSum(base, sign * c);
  const Pair second = twoSum(first.sum, sign * u);
  const double r = second.sum + (second.error + (first.error + (baseTail + sign * rest)));
  return yNegative ? -r : r;
}

}  // namespace tsn::agreed
