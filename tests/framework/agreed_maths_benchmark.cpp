// The agreed sine, cosine and arc tangent beside the C library's over the same
// inputs, in the same run: angles over [-4pi, 4pi] and directions in [-1, 1]^2.
// Run by hand from an optimised build (docs/testing.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "framework/agreed_maths.h"

namespace {

constexpr int kInputs = 4096;

// The standard fixes mt19937's sequence for a seed, so a seed gives the same inputs on each run. A
// 32-bit draw times 2^-32 lies in [0, 1): a draw of 2^31 becomes 0.5, the middle of the range, and
// high itself is not reached.
std::vector<double> spread(double low, double high, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<double> out(kInputs);
  for (double& v : out) v = low + (high - low) * (static_cast<double>(engine()) * 0x1p-32);
  return out;
}

const std::vector<double>& angles() {
  static const std::vector<double> kAngles = spread(-4.0 * std::numbers::pi, 4.0 * std::numbers::pi, 1);
  return kAngles;
}
const std::vector<double>& ys() {
  static const std::vector<double> kYs = spread(-1.0, 1.0, 2);
  return kYs;
}
// Its seed differs from that of ys(); with the same one, y would equal x in each pair and the
// directions would fall on one diagonal.
const std::vector<double>& xs() {
  static const std::vector<double> kXs = spread(-1.0, 1.0, 3);
  return kXs;
}

template <double (*F)(double)>
void overAngles(benchmark::State& state) {
  // Fetched before the timed loop, so building the inputs on first use is not measured.
  const std::vector<double>& in = angles();
  for (auto _ : state) {
    double sum = 0.0;
    for (double a : in) sum += F(a);
    // Without a use of the sum the optimiser could drop the calls being timed.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

template <double (*F)(double, double)>
void overDirections(benchmark::State& state) {
  const std::vector<double>& y = ys();
  const std::vector<double>& x = xs();
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kInputs; ++i) sum += F(y[i], x[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

// std::sin is an overload set, so these wrappers give the templates one plain function of doubles.
double stdSin(double a) { return std::sin(a); }
double stdCos(double a) { return std::cos(a); }
double stdAtan2(double y, double x) { return std::atan2(y, x); }

BENCHMARK(overAngles<tsn::agreed::sin>)->Name("agreedSin");
BENCHMARK(overAngles<stdSin>)->Name("stdSin");
BENCHMARK(overAngles<tsn::agreed::cos>)->Name("agreedCos");
BENCHMARK(overAngles<stdCos>)->Name("stdCos");
BENCHMARK(overDirections<tsn::agreed::atan2>)->Name("agreedAtan2");
BENCHMARK(overDirections<stdAtan2>)->Name("stdAtan2");

}  // namespace
