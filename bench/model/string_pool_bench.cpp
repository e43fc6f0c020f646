// Interning a shared-string table of a million distinct texts of some 20
// bytes, as the table's reader hands them over (runs of 65536), into a
// fresh pool: variant 0, one `intern` call a text, the baseline; 1,
// `intern_each` a run at a time. Shape 0: every text new; 1: every text
// held already (a second side's table read again into the first side's
// pool). Each run checks the ids it got.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/src/model/common/string_pool.h"

namespace gridlark {
namespace {

constexpr std::size_t kTexts = 1'000'000;
constexpr std::size_t kRun = 65536;

const std::vector<std::string>& table_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> made;
    made.reserve(kTexts);
    for (std::size_t k = 0; k < kTexts; ++k) made.push_back(fmt::format("Item {} of {}", (k * 2654435761u) % 1000003u, k));
    return made;
  }();
  return texts;
}

void intern_table(StringPool& pool, std::span<const std::string_view> views, std::span<StringId> ids, bool each) {
  for (std::size_t begin = 0; begin < views.size(); begin += kRun) {
    const std::size_t end = std::min(views.size(), begin + kRun);
    if (each) {
      pool.intern_each(views.subspan(begin, end - begin), ids.subspan(begin, end - begin));
    } else {
      for (std::size_t k = begin; k < end; ++k) ids[k] = pool.intern(views[k]);
    }
  }
}

void BM_InternTable(benchmark::State& state) {
  const bool each = state.range(0) != 0;
  const bool held = state.range(1) != 0;
  const std::vector<std::string>& texts = table_texts();
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  std::vector<StringId> ids(views.size());
  for (auto _ : state) {
    state.PauseTiming();
    auto pool = std::make_unique<StringPool>();
    if (held) intern_table(*pool, views, ids, true);
    state.ResumeTiming();
    intern_table(*pool, views, ids, each);
    benchmark::DoNotOptimize(ids.data());
    state.PauseTiming();
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (ids[k] != k + 1) std::abort();
    }
    pool.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * views.size()));
}
BENCHMARK(BM_InternTable)
    ->ArgNames({"each", "held"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace gridlark
