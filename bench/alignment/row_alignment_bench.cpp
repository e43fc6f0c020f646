// Row alignment of two N-row sequences with 100 scattered edits, 20 inserted
// and 20 deleted rows and one block of 50 rows moved: the general road
// (anchors, chain, move extraction, gap assembly) on a typical large sheet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/align/grid_view/signature_frequency.h"

namespace gridlark {
namespace {

std::vector<RowMeta> to_records(const std::vector<std::uint64_t>& ids) {
  std::vector<RowMeta> out(ids.size());
  for (std::size_t p = 0; p < ids.size(); ++p) {
    out[p].signature = make_u128(ids[p] * 0x9e3779b97f4a7c15ULL + 1, ids[p]);
    out[p].index = static_cast<std::uint32_t>(p);
    out[p].non_blank_count = 10;
  }
  classify_frequencies(out, 5, 2);
  return out;
}

struct Pair {
  std::vector<RowMeta> old_records, new_records;
};

Pair make_pair(std::size_t n) {
  std::mt19937_64 rng(2024);
  std::vector<std::uint64_t> old_ids(n);
  for (std::size_t p = 0; p < n; ++p) old_ids[p] = p + 1;
  std::vector<std::uint64_t> new_ids = old_ids;
  std::uint64_t fresh = 1ULL << 40;
  for (int k = 0; k < 100; ++k) new_ids[rng() % n] = fresh++;  // edits
  // A block of 50 moved from a quarter of the way to three quarters.
  const std::size_t src = n / 4;
  std::vector<std::uint64_t> block(new_ids.begin() + static_cast<std::ptrdiff_t>(src),
                                   new_ids.begin() + static_cast<std::ptrdiff_t>(src + 50));
  new_ids.erase(new_ids.begin() + static_cast<std::ptrdiff_t>(src),
                new_ids.begin() + static_cast<std::ptrdiff_t>(src + 50));
  new_ids.insert(new_ids.begin() + static_cast<std::ptrdiff_t>(3 * n / 4), block.begin(), block.end());
  for (int k = 0; k < 20; ++k) new_ids.erase(new_ids.begin() + static_cast<std::ptrdiff_t>(rng() % new_ids.size()));
  for (int k = 0; k < 20; ++k) {
    new_ids.insert(new_ids.begin() + static_cast<std::ptrdiff_t>(rng() % new_ids.size()), fresh++);
  }
  return {to_records(old_ids), to_records(new_ids)};
}

void BM_AlignRows(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Pair pair = make_pair(n);
  const DiffConfig config = DiffConfig::balanced();
  for (auto _ : state) {
    AlignmentResult result = align_sequences(pair.old_records, pair.new_records, config);
    // Checks its answer: complete, and nearly everything matched (the 100
    // edits, 20 + 20 rows and the 50 moved rows at most).
    if (result.matched.size() + result.deleted.size() != pair.old_records.size() ||
        result.matched.size() + result.inserted.size() != pair.new_records.size() ||
        result.matched.size() + 200 < pair.old_records.size()) {
      std::fprintf(stderr, "wrong alignment: %zu matched of %zu\n", result.matched.size(), pair.old_records.size());
      std::abort();
    }
    benchmark::DoNotOptimize(result.matched.data());
  }
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AlignRows)->Arg(100000)->Arg(250000)->Arg(500000)->Arg(1048576)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlark
