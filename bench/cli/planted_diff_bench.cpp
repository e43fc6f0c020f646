// `gridlark diff --format jsonl` end to end on one-sheet workbooks of the
// sizes the application writes, 100000, 500000 and 1048576 rows (the most a
// sheet holds) x 10 numbers, with the planted changes of
// core/src/testing/planted_workbooks.h (100 edited cells, 20 deleted and 20
// inserted rows, one moved block of 50 rows). Each run checks that it gives
// exactly those operations.
//
// BM_PlantedDiff: the plain diff. BM_PlantedKeyedDiff: `--database --keys A`
// on the same pairs, which must give the same without the moved block.
// BM_PlantedAutoKeysDiff: pairs under a row of column names (1048575 data
// rows, so the sheet stays within the application's height), with
// `--auto-keys` and, for the cost of detecting the key, `--keys A` and the
// plain diff of the same pair.
//
// Five rounds, each `unzip -p` of both files (the cost of inflating them at
// all) then the runs, interleaved so that a machine shared with other work
// slows all alike; counters are the medians: wall time, its ratio to unzip,
// peak resident memory, and CPU time (on a busy machine wall time stretches,
// CPU time much less).
//
// The binary is found beside this one (../cli/gridlark) or through the
// environment variable GRIDLARK_BINARY.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/cli/child_process.h"
#include "core/src/testing/planted_workbooks.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

struct Inputs {
  fs::path dir;
  fs::path old_path;
  fs::path new_path;
  testing::PlantedPair pair;
  ~Inputs() { fs::remove_all(dir); }
};

const Inputs& inputs(std::uint32_t rows, bool header_row) {
  static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<Inputs>> cache;
  auto& slot = cache[{rows, header_row}];
  if (!slot) {
    slot = std::make_unique<Inputs>();
    slot->dir = fs::temp_directory_path() /
                fmt::format("gridlark_planted_bench_{}_{}_{}", ::getpid(), rows, header_row ? "h" : "p");
    fs::create_directories(slot->dir);
    slot->old_path = slot->dir / "old.xlsx";
    slot->new_path = slot->dir / "new.xlsx";
    slot->pair = testing::plant_changes(rows, header_row);
    std::ofstream(slot->old_path, std::ios::binary) << testing::planted_workbook(slot->pair.old_ids, {}, header_row);
    std::ofstream(slot->new_path, std::ios::binary)
        << testing::planted_workbook(slot->pair.new_ids, slot->pair.edited, header_row);
  }
  return *slot;
}

using bench::ChildOutput;
using bench::ChildRun;

constexpr int kRounds = 5;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

struct Variant {
  std::string name;
  std::vector<std::string> options;
  bool keyed = false;  // the moved block gives no operation
};

struct Measured {
  std::vector<double> wall, cpu, peak;
};

// Runs every variant `kRounds` times, each round after `unzip -p` of both
// files; the counters of variant v are prefixed with its name. Returns false
// after skipping the state with the first wrong answer.
bool measure(benchmark::State& state, const Inputs& in, const std::vector<Variant>& variants) {
  std::vector<double> unzip_wall, unzip_cpu;
  std::vector<Measured> runs(variants.size());
  for (int round = 0; round < kRounds; ++round) {
    double wall = 0, cpu = 0;
    for (const fs::path& path : {in.old_path, in.new_path}) {
      const ChildRun unzip = bench::run_child({"unzip", "-p", path.string()}, in.dir, ChildOutput::Discarded);
      if (unzip.exit_code != 0) {
        state.SkipWithError(("unzip failed: " + unzip.err).c_str());
        return false;
      }
      wall += unzip.seconds;
      cpu += unzip.cpu_seconds;
    }
    unzip_wall.push_back(wall);
    unzip_cpu.push_back(cpu);
    for (std::size_t v = 0; v < variants.size(); ++v) {
      std::vector<std::string> args{"diff", "--format", "jsonl"};
      args.insert(args.end(), variants[v].options.begin(), variants[v].options.end());
      args.insert(args.end(), {in.old_path.string(), in.new_path.string()});
      const ChildRun run = bench::run_gridlark(args, in.dir);
      if (run.exit_code != 1) {
        state.SkipWithError(fmt::format("{}: exit {}: {}", variants[v].name, run.exit_code, run.err).c_str());
        return false;
      }
      const std::vector<std::string> expected =
          variants[v].keyed ? testing::keyed_expected_ops(in.pair) : in.pair.expected_ops;
      if (testing::jsonl_op_summaries(run.out) != expected) {
        state.SkipWithError((variants[v].name + ": not exactly the planted operations").c_str());
        return false;
      }
      runs[v].wall.push_back(run.seconds);
      runs[v].cpu.push_back(run.cpu_seconds);
      runs[v].peak.push_back(run.peak_mib);
    }
  }
  const double unzip_s = median(unzip_wall);
  state.counters["unzip_s"] = unzip_s;
  state.counters["unzip_cpu_s"] = median(unzip_cpu);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const std::string& name = variants[v].name;
    state.counters[name + "_wall_s"] = median(runs[v].wall);
    state.counters[name + "_over_unzip"] = median(runs[v].wall) / unzip_s;
    state.counters[name + "_cpu_s"] = median(runs[v].cpu);
    state.counters[name + "_peak_MiB"] = median(runs[v].peak);
  }
  return true;
}

void BM_PlantedDiff(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)), false);
  for (auto _ : state) {
    if (!measure(state, in, {{"diff", {}}})) return;
  }
}
BENCHMARK(BM_PlantedDiff)->Arg(100000)->Arg(500000)->Arg(1048576)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlantedKeyedDiff(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)), false);
  for (auto _ : state) {
    if (!measure(state, in, {{"diff", {}}, {"keyed", {"--database", "--keys", "A"}, true}})) return;
  }
}
BENCHMARK(BM_PlantedKeyedDiff)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlantedAutoKeysDiff(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)), true);
  for (auto _ : state) {
    if (!measure(state, in,
                 {{"diff", {}},
                  {"keyed", {"--database", "--keys", "A"}, true},
                  {"auto", {"--database", "--auto-keys"}, true}})) {
      return;
    }
  }
}
BENCHMARK(BM_PlantedAutoKeysDiff)->Arg(1048575)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
