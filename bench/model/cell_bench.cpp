// The 15-significant-digit rounding that equality and every signature apply
// to each number, over a million numbers of four kinds sheets hold:
// integers, amounts with two decimals, ratios with four, and numbers of
// full precision (the results of formulas). The inline rounding runs beside
// the full rounding by a decimal scale it falls back to, and each run checks
// that the two agree on every number.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/src/model/workbook/cell.h"

namespace gridlark {
namespace {

enum class NumberKind { Integers, Amounts, Ratios, FullPrecision };

std::vector<double> numbers(NumberKind kind) {
  std::vector<double> out;
  std::uint64_t state = 88172645463325252ULL;
  for (int k = 0; k < 1'000'000; ++k) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    switch (kind) {
      case NumberKind::Integers:
        out.push_back(static_cast<double>(state % 1'000'000));
        break;
      case NumberKind::Amounts:
        out.push_back(static_cast<double>(state % 100'000'000) / 100.0);
        break;
      case NumberKind::Ratios:
        out.push_back(static_cast<double>(state % 10'000) / 10'000.0);
        break;
      case NumberKind::FullPrecision:
        out.push_back(static_cast<double>(state % 1'000'000'007) / 7.0);
        break;
    }
  }
  return out;
}

template <double (*Round)(double)>
void BM_RoundTo15Significant(benchmark::State& state) {
  const std::vector<double> xs = numbers(static_cast<NumberKind>(state.range(0)));
  for (const double x : xs) {
    if (std::bit_cast<std::uint64_t>(Round(x)) !=
        std::bit_cast<std::uint64_t>(detail::round_to_15_significant_by_scale(x))) {
      std::abort();
    }
  }
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const double x : xs) sum += std::bit_cast<std::uint64_t>(Round(x));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * xs.size()));
}

double inline_rounding(double x) { return round_to_15_significant(x); }

BENCHMARK_TEMPLATE(BM_RoundTo15Significant, detail::round_to_15_significant_by_scale)
    ->ArgName("kind")
    ->DenseRange(0, 3);
BENCHMARK_TEMPLATE(BM_RoundTo15Significant, inline_rounding)->ArgName("kind")->DenseRange(0, 3);

}  // namespace
}  // namespace gridlark
