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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/testing/planted_workbooks.h"

extern char** environ;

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

struct ChildRun {
  int exit_code = -1;
  double seconds = 0;
  double peak_mib = 0;
  double cpu_seconds = 0;  // user + system, all threads: a busy machine stretches wall time only
  std::string out;
  std::string err;
};

// Runs `argv` with standard output to `out_path` (or /dev/null when empty).
ChildRun run_child(std::vector<std::string> argv_text, const fs::path& dir, bool keep_out) {
  const fs::path out_path = keep_out ? dir / "stdout" : fs::path("/dev/null");
  const fs::path err_path = dir / "stderr";
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildRun run;
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = "cannot start " + argv_text[0];
    return run;
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  auto read_all = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  if (keep_out) run.out = read_all(out_path);
  run.err = read_all(err_path);
  return run;
}

std::string gridlark_binary() {
  if (const char* given = std::getenv("GRIDLARK_BINARY"); given != nullptr) return given;
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli" / "gridlark").string();
}

void BM_PlantedDiff(benchmark::State& state) {
  const Inputs& in = inputs(static_cast<std::uint32_t>(state.range(0)));
  double unzip_s = 0;
  double unzip_cpu_s = 0;
  for (const fs::path& path : {in.old_path, in.new_path}) {
    const ChildRun unzip = run_child({"unzip", "-p", path.string()}, in.dir, false);
    if (unzip.exit_code != 0) {
      state.SkipWithError(("unzip failed: " + unzip.err).c_str());
      return;
    }
    unzip_s += unzip.seconds;
    unzip_cpu_s += unzip.cpu_seconds;
  }
  ChildRun last;
  for (auto _ : state) {
    last = run_child({gridlark_binary(), "diff", "--format", "jsonl", in.old_path.string(),
                      in.new_path.string()},
                     in.dir, true);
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
