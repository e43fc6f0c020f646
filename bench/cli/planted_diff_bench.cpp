// `gridlark diff --format jsonl` end to end on one-sheet workbooks of the
// sizes the application writes: 500000 rows x 10 numbers with the planted
// changes of core/src/testing/planted_workbooks.h (100 edited cells, 20
// deleted and 20 inserted rows, one moved block of 50 rows), and 1048576
// rows (past the row-alignment limit, so compared by position) with the 100
// edits alone. Each run checks that it gives exactly those operations. Counters: the run's
// peak resident memory, and `unzip -p` on both files (the cost of inflating
// them at all) beside the run's wall time, with their ratio, and the CPU
// time of both (on a busy machine wall time stretches, CPU time much less).
//
// The binary is found beside this one (../cli/gridlark) or through the
// environment variable GRIDLARK_BINARY.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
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

const Inputs& inputs(std::uint32_t rows) {
  static std::map<std::uint32_t, std::unique_ptr<Inputs>> cache;
  auto& slot = cache[rows];
  if (!slot) {
    slot = std::make_unique<Inputs>();
    slot->dir = fs::temp_directory_path() / fmt::format("gridlark_planted_bench_{}_{}", ::getpid(), rows);
    fs::create_directories(slot->dir);
    slot->old_path = slot->dir / "old.xlsx";
    slot->new_path = slot->dir / "new.xlsx";
    // Past the engine's row-alignment limit (500000 rows) sheets are
    // compared by position: there only edits keep an exact answer.
    slot->pair = rows <= 500000 ? testing::plant_changes(rows) : testing::plant_edits(rows);
    std::ofstream(slot->old_path, std::ios::binary) << testing::planted_workbook(slot->pair.old_ids, {});
    std::ofstream(slot->new_path, std::ios::binary)
        << testing::planted_workbook(slot->pair.new_ids, slot->pair.edited);
  }
  return *slot;
}

using bench::ChildRun;
using bench::ChildOutput;

void BM_PlantedDiff(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)));
  double unzip_s = 0;
  double unzip_cpu_s = 0;
  for (const fs::path& path : {in.old_path, in.new_path}) {
    const ChildRun unzip = bench::run_child({"unzip", "-p", path.string()}, in.dir, ChildOutput::Discarded);
    if (unzip.exit_code != 0) {
      state.SkipWithError(("unzip failed: " + unzip.err).c_str());
      return;
    }
    unzip_s += unzip.seconds;
    unzip_cpu_s += unzip.cpu_seconds;
  }
  ChildRun last;
  for (auto _ : state) {
    last = bench::run_gridlark({"diff", "--format", "jsonl", in.old_path.string(), in.new_path.string()}, in.dir);
    state.SetIterationTime(last.seconds);
    if (last.exit_code != 1) {
      state.SkipWithError(fmt::format("exit {}: {}", last.exit_code, last.err).c_str());
      return;
    }
    if (testing::jsonl_op_summaries(last.out) != in.pair.expected_ops) {
      state.SkipWithError("not exactly the planted operations");
      return;
    }
  }
  state.counters["wall_s"] = last.seconds;
  state.counters["peak_MiB"] = last.peak_mib;
  state.counters["unzip_s"] = unzip_s;
  state.counters["wall_over_unzip"] = last.seconds / unzip_s;
  state.counters["cpu_s"] = last.cpu_seconds;
  state.counters["unzip_cpu_s"] = unzip_cpu_s;
}

BENCHMARK(BM_PlantedDiff)->Arg(500000)->Arg(1048576)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlark
