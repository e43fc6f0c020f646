// Sheets of the sizes the application writes, through `gridlark diff
// --format jsonl` as a user runs it: 500000 x 10 numbers with planted
// changes must give exactly those operations, and a pair of 1048576 rows
// (the most a sheet holds) with planted edits must open and diff to exactly
// those edits.
#include <filesystem>
#include <fstream>
#include <string>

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

TEST(LargeWorkbooks, AFullHeightSheetOpensAndDiffs) {
  // Past the row-alignment limit the sheets are compared by position, so
  // only edits keep their exact answer there.
  const PlantedFiles files(1048576, testing::plant_edits(1048576));
  const RunResult info = run_gridlark({"info", files.new_path.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  const RunResult run =
      run_gridlark({"diff", files.old_path.string(), files.new_path.string(), "--format", "jsonl"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(testing::jsonl_op_summaries(run.out), files.pair.expected_ops)
      << fmt::format("{}", fmt::join(testing::jsonl_op_summaries(run.out), "\n"));
}

}  // namespace
}  // namespace gridlark
