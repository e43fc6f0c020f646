// The two inputs of a diff are opened at once; whatever the scheduling, the
// report must be the bytes sequential opening gives. Runs the same pairs
// pinned to one core and free on all cores, five times each, through the
// report and the streaming roads.
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;

struct Pinned {
  cpu_set_t saved;
  Pinned() {
    sched_getaffinity(0, sizeof(saved), &saved);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof(one), &one);  // spawned children inherit it
  }
  ~Pinned() { sched_setaffinity(0, sizeof(saved), &saved); }
};

TEST(ConcurrentOpen, SameBytesOnOneCoreAndOnAll) {
  const fs::path source = testing::source_dir();
  const fs::path corpus = testing::corpus_dir() / "poi";
  std::vector<std::pair<fs::path, fs::path>> pairs = {
      {source / "examples/budget-old.xlsx", source / "examples/budget-new.xlsx"}};
  if (fs::exists(corpus / "WithThreeCharts.xlsx")) {
    pairs.emplace_back(corpus / "WithTwoCharts.xlsx", corpus / "WithThreeCharts.xlsx");
  }
  const std::vector<std::vector<std::string>> formats = {{}, {"--format", "jsonl"}};
  for (const auto& [old_path, new_path] : pairs) {
    for (const std::vector<std::string>& format : formats) {
      std::vector<std::string> args{"diff", old_path.string(), new_path.string()};
      args.insert(args.end(), format.begin(), format.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      const RunResult first = run_gridlark(args);
      ASSERT_EQ(first.exit_code, 1) << first.err;
      for (int run = 0; run < 5; ++run) {
        RunResult pinned;
        {
          Pinned one_core;
          pinned = run_gridlark(args);
        }
        const RunResult free_run = run_gridlark(args);
        EXPECT_EQ(pinned.out, first.out);
        EXPECT_EQ(free_run.out, first.out);
        EXPECT_EQ(pinned.err, first.err);
        EXPECT_EQ(free_run.err, first.err);
      }
    }
  }
}

// Every worksheet part is inflated ahead of its scan by the thread pool, on
// one core (where the scan inflates its own pieces) and on all: a pair of
// many sheets reads as it always has, whatever runs the inflating.
TEST(ConcurrentOpen, ManySheetsReadAheadOnOneCoreAndOnAll) {
  constexpr int kSheets = 300;
  const fs::path dir = fs::path(::testing::TempDir()) / ("gridlark_many_sheets_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto book = [&](const char* name, int changed) {
    testing::XlsxWriter writer;
    for (int k = 1; k <= kSheets; ++k) {
      writer.sheet("S" + std::to_string(k), {testing::num("A1", k + (k == changed ? 1 : 0)), testing::shared("B1", "x")});
    }
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << writer.build();
    return path.string();
  };
  const std::string old_path = book("old.xlsx", 0);
  const std::string new_path = book("new.xlsx", kSheets / 2);
  std::string listing = "Workbook: old.xlsx\nSheets: 300\n";
  for (int k = 1; k <= kSheets; ++k) listing += "- S" + std::to_string(k) + " (worksheet)\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> shown;  // in this order in the output
  };
  const Case cases[] = {
      {"info", {"info", old_path}, 0, {listing}},
      {"text", {"diff", old_path, new_path}, 1, {"Sheet \"S150\":\n  Cell A1: 150 → 151\n", "Total changes: 1\n"}},
      {"jsonl", {"diff", old_path, new_path, "--format", "jsonl"}, 1, {"\"kind\":\"CellEdited\""}},
  };
  for (const Case& c : cases) {
    for (const bool pinned : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (pinned ? " on one core" : " on all"));
      RunResult run;
      if (pinned) {
        Pinned one_core;
        run = run_gridlark(c.args);
      } else {
        run = run_gridlark(c.args);
      }
      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      EXPECT_EQ(run.err, "");
      std::size_t at = 0;
      for (const std::string& text : c.shown) {
        at = run.out.find(text, at);
        EXPECT_NE(at, std::string::npos) << text << " in\n" << run.out.substr(0, 2000);
      }
      // One edit, and nothing else.
      if (c.name == std::string("jsonl")) {
        EXPECT_EQ(run.out.find("\"kind\":\"CellEdited\"", at + 1), std::string::npos);
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gridlark
