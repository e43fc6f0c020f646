// Sheets of the sizes the application writes, through `gridlark diff
// --format jsonl` as a user runs it: 500000 x 10 and 1048576 x 10 numbers
// (the most a sheet holds) with planted changes must give exactly those
// operations, and a memory budget must not raise the peak of a streamed run.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/planted_workbooks.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::PlantedPair;
using testing::run_gridlark;
using testing::RunResult;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

struct PlantedFiles {
  fs::path old_path;
  fs::path new_path;
  PlantedPair pair;

  PlantedFiles(std::uint32_t rows, PlantedPair planted) : pair(std::move(planted)) {
    const fs::path dir = fs::path(::testing::TempDir());
    old_path = dir / fmt::format("gridlark_planted_{}_{}_old.xlsx", ::getpid(), rows);
    new_path = dir / fmt::format("gridlark_planted_{}_{}_new.xlsx", ::getpid(), rows);
    std::ofstream(old_path, std::ios::binary) << testing::planted_workbook(pair.old_ids, {});
    std::ofstream(new_path, std::ios::binary) << testing::planted_workbook(pair.new_ids, pair.edited);
  }
  ~PlantedFiles() {
    fs::remove(old_path);
    fs::remove(new_path);
  }
};

TEST(LargeWorkbooks, HalfAMillionRowsGiveExactlyThePlantedOperations) {
  const PlantedFiles files(500000, testing::plant_changes(500000));
  const RunResult run =
      run_gridlark({"diff", files.old_path.string(), files.new_path.string(), "--format", "jsonl"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(testing::jsonl_op_summaries(run.out), files.pair.expected_ops)
      << fmt::format("{}", fmt::join(testing::jsonl_op_summaries(run.out), "\n"));
}

TEST(LargeWorkbooks, AFullHeightSheetIsAlignedExactly) {
  const PlantedFiles files(1048576, testing::plant_changes(1048576));
  const RunResult info = run_gridlark({"info", files.new_path.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  const RunResult run =
      run_gridlark({"diff", files.old_path.string(), files.new_path.string(), "--format", "jsonl"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testing::jsonl_op_summaries(run.out), files.pair.expected_ops)
      << fmt::format("{}", fmt::join(testing::jsonl_op_summaries(run.out), "\n"));
}

// The run of `args` as given, then with a budget of 1 MB; both find changes.
std::pair<RunResult, RunResult> run_without_and_with_budget(std::vector<std::string> args) {
  RunResult plain = run_gridlark(args);
  args.insert(args.end(), {"--max-memory", "1"});
  RunResult budget = run_gridlark(args);
  EXPECT_EQ(plain.exit_code, 1) << plain.err;
  EXPECT_EQ(budget.exit_code, 1) << budget.err;
  return {std::move(plain), std::move(budget)};
}

// Under a budget the sheet is compared by position, which reports far more
// operations; on the streamed routes they leave as they are found, so the
// peak stays near that of the run without a budget.
TEST(LargeWorkbooks, AMemoryBudgetStreamsThePositionalDiff) {
  const PlantedFiles files(100000, testing::plant_changes(100000));
  const std::string warning =
      "memory budget exceeded in sheet 'Data' (estimated ~47 MB > limit 1 MB); falling back to positional "
      "diff; results may be incomplete";
  for (const char* format : {"jsonl", "outcome"}) {
    SCOPED_TRACE(format);
    const std::vector<std::string> args{"diff", files.old_path.string(), files.new_path.string(), "--format",
                                        format};
    const auto [plain, budget] = run_without_and_with_budget(args);
    // JSON lines warn on standard error, the outcome in its summary.
    const std::string& warned = std::string_view(format) == "jsonl" ? budget.err : budget.out;
    EXPECT_EQ(occurrences(warned, warning), 1u);
    EXPECT_EQ(occurrences(plain.out + plain.err, "memory budget"), 0u);
    EXPECT_GT(budget.out.size(), plain.out.size());
    EXPECT_LE(budget.peak_kib, plain.peak_kib * 11 / 10) << plain.peak_kib;
  }
}

// The routes that hold every operation until they write them: there the
// budget also limits the operations held, so a sheet compared by position
// costs no more than the budget and the run says it stopped early.
TEST(LargeWorkbooks, AMemoryBudgetLimitsTheOperationsAHeldReportKeeps) {
  const PlantedFiles files(50000, testing::plant_changes(50000));
  const std::string limit_warning = "op limit reached (3640 ops); diff stopped early; results may be incomplete";
  const std::vector<std::vector<std::string>> routes{
      {}, {"--git-diff"}, {"--format", "json"}, {"--format", "payload"}, {"--format", "outcome"}};
  for (const std::vector<std::string>& route : routes) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(route, " ")));
    std::vector<std::string> args{"diff", files.old_path.string(), files.new_path.string()};
    args.insert(args.end(), route.begin(), route.end());
    const auto [plain, budget] = run_without_and_with_budget(args);
    // On standard error, in the document that carries warnings, or both.
    EXPECT_GE(occurrences(budget.out + budget.err, limit_warning), 1u);
    EXPECT_EQ(occurrences(plain.out + plain.err, "op limit"), 0u);
    EXPECT_LE(budget.peak_kib, plain.peak_kib * 11 / 10) << plain.peak_kib;
  }
  // An explicit smaller limit wins.
  const RunResult smaller = run_gridlark(
      {"diff", files.old_path.string(), files.new_path.string(), "--max-memory", "1", "--max-ops", "5"});
  EXPECT_EQ(occurrences(smaller.out + smaller.err, "op limit reached (5 ops)"), 1u);
}

}  // namespace
}  // namespace gridlark
