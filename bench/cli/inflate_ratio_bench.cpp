// `gridlark diff --format jsonl` against the time it takes just to inflate
// its two inputs (`unzip -p` of both to /dev/null), on the planted pairs of
// core/src/testing/planted_workbooks.h (10 columns of numbers, 100 edited
// cells, 20 inserted and 20 deleted rows, one moved 50-row block). Each
// repetition runs both, one after the other, and checks the diff's exact
// operations; the counter "ratio" is diff time over inflate time, whose
// median over the repetitions is the figure that matters. `gridlark info` of
// a 1048576 x 10 sheet is held to its own inflate time the same way.
//
// Needs `unzip` on PATH; the binary is found as the other CLI benchmarks
// find it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/cli/child_process.h"
#include "core/src/testing/planted_workbooks.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using bench::ChildRun;

const fs::path& scratch_dir() {
  static const fs::path dir = [] {
    const fs::path path = fs::temp_directory_path() / fmt::format("gridlark_inflate_bench_{}", ::getpid());
    fs::create_directories(path);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("gridlark_inflate_bench_{}", ::getpid())); });
    return path;
  }();
  return dir;
}

struct Pair {
  fs::path old_path;
  fs::path new_path;
  std::vector<std::string> expected_ops;
};

const Pair& planted_pair(std::uint32_t nrows) {
  static std::map<std::uint32_t, Pair> made;
  auto found = made.find(nrows);
  if (found == made.end()) {
    const testing::PlantedPair planted = testing::plant_changes(nrows);
    Pair pair{scratch_dir() / fmt::format("old_{}.xlsx", nrows), scratch_dir() / fmt::format("new_{}.xlsx", nrows),
              planted.expected_ops};
    std::ofstream(pair.old_path, std::ios::binary) << testing::planted_workbook(planted.old_ids, {});
    std::ofstream(pair.new_path, std::ios::binary) << testing::planted_workbook(planted.new_ids, planted.edited);
    found = made.emplace(nrows, std::move(pair)).first;
  }
  return found->second;
}

// Seconds of `unzip -p` over each file, one after the other; negative when
// unzip could not run.
double inflate_seconds(const std::vector<fs::path>& files) {
  double seconds = 0;
  for (const fs::path& file : files) {
    const ChildRun run = bench::run_child({"unzip", "-p", file.string()}, scratch_dir(), bench::ChildOutput::Discarded);
    if (run.exit_code != 0) return -1;
    seconds += run.seconds;
  }
  return seconds;
}

void BM_DiffOverInflate(benchmark::State& state) {
  const Pair& pair = planted_pair(static_cast<std::uint32_t>(state.range(0)));
  ChildRun diff;
  double inflate = 0;
  for (auto _ : state) {
    inflate = inflate_seconds({pair.old_path, pair.new_path});
    if (inflate < 0) {
      state.SkipWithError("unzip -p failed (is unzip installed?)");
      return;
    }
    diff = bench::run_gridlark({"diff", "--format", "jsonl", pair.old_path.string(), pair.new_path.string()},
                               scratch_dir());
    state.SetIterationTime(diff.seconds);
    if (diff.exit_code != 1) {
      state.SkipWithError(fmt::format("exit {}: {}", diff.exit_code, diff.err).c_str());
      return;
    }
    if (testing::jsonl_op_summaries(diff.out) != pair.expected_ops) {
      state.SkipWithError("not exactly the planted operations");
      return;
    }
  }
  state.counters["inflate_s"] = inflate;
  state.counters["ratio"] = diff.seconds / inflate;
  state.counters["cpu_s"] = diff.cpu_seconds;
  state.counters["peak_MiB"] = diff.peak_mib;
}

void BM_InfoOverInflate(benchmark::State& state) {
  const auto nrows = static_cast<std::uint32_t>(state.range(0));
  static const fs::path path = [nrows] {
    const fs::path file = scratch_dir() / fmt::format("info_{}.xlsx", nrows);
    std::ofstream(file, std::ios::binary) << testing::planted_workbook(testing::plant_edits(nrows).old_ids, {});
    return file;
  }();
  ChildRun info;
  double inflate = 0;
  for (auto _ : state) {
    inflate = inflate_seconds({path});
    if (inflate < 0) {
      state.SkipWithError("unzip -p failed (is unzip installed?)");
      return;
    }
    info = bench::run_gridlark({"info", path.string()}, scratch_dir());
    state.SetIterationTime(info.seconds);
    if (info.exit_code != 0) {
      state.SkipWithError(fmt::format("exit {}: {}", info.exit_code, info.err).c_str());
      return;
    }
  }
  state.counters["inflate_s"] = inflate;
  state.counters["ratio"] = info.seconds / inflate;
  state.counters["peak_MiB"] = info.peak_mib;
}

// One run per repetition (the inputs are generated once); the median of five
// is the figure to read.
BENCHMARK(BM_DiffOverInflate)
    ->Arg(100000)
    ->Arg(500000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoOverInflate)
    ->Arg(1048576)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
