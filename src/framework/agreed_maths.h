#pragma once
// The squad's own sine, cosine and arc tangent. The C library's give other last
// bits under glibc, mingw's msvcrt and Wine's msvcrt, so any value the copies
// must agree on (an angle judged, a position placed from a roll) goes through
// these instead: plain double arithmetic in one fixed order, the same bits in
// every build.
//
// sin and cos for |x| <= 2^20, and atan2, stay within 2 ulp of the exact values
// (and of glibc's, which the golden script checks); beyond 2^20, and for NaN and
// infinities, sin and cos give NaN. atan2 keeps IEEE's signed zeros and
// infinities: (±0, +0) gives ±0, (±0, −0) ±π, (±∞, +∞) ±π/4 and (±∞, −∞) ±3π/4.
// A float caller converts the double result once:
// static_cast<float>(agreed::sin(angle)).

namespace tsn::agreed {

double sin(double x);
double cos(double x);
double atan2(double y, double x);

}  // namespace tsn::agreed
