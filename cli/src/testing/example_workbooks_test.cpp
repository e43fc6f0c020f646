// The two example workbooks in examples/ and what `gridlark diff` says about
// them. The workbooks are made here, from our own data; to write them again
// after a change below:
//   build/test/cli/cli_tests --gtest_also_run_disabled_tests --gtest_filter='ExampleWorkbooks.DISABLED_Write'
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::formula;
using testing::num;
using testing::shared;
using testing::XlsxWriter;

// Two builders assemble the old and new budget workbooks in memory, and the tests tie them to the
// files in this directory. One test diffs the committed files and compares the whole output with
// kExampleReport; another rebuilds both workbooks and expects no difference from the committed
// ones. After a change to a builder's cells that second test fails until the disabled writer has
// run, and the report text must then be brought up to date by hand.
const fs::path kExamples = testing::source_dir() / "examples";

// The third argument of formula() is the result as text, written by hand, so work it out again
// whenever an input changes. Here 120000 + 45000 + 30000 gives 195000 in B5, 98000 + 47250 + 28100
// gives 173350 in C5, and their difference is 21650 in D5.
std::string budget_old() {
  return XlsxWriter()
      .sheet("Summary",
             {shared("A1", "Department"), shared("B1", "Budget"), shared("C1", "Spent"), shared("D1", "Left"),
              shared("A2", "Engineering"), num("B2", 120000), num("C2", 98000), formula("D2", "B2-C2", "22000"),
              shared("A3", "Marketing"), num("B3", 45000), num("C3", 47250), formula("D3", "B3-C3", "-2250"),
              shared("A4", "Operations"), num("B4", 30000), num("C4", 28100), formula("D4", "B4-C4", "1900"),
              shared("A5", "Total"), formula("B5", "SUM(B2:B4)", "195000"), formula("C5", "SUM(C2:C4)", "173350"),
              formula("D5", "SUM(D2:D4)", "21650")})
      .sheet("Staff", {shared("A1", "Name"), shared("B1", "Team"), shared("C1", "Since"),
                       shared("A2", "Ada Byron"), shared("B2", "Engineering"), num("C2", 2019),
                       shared("A3", "Grace Hopper"), shared("B3", "Engineering"), num("C3", 2021),
                       shared("A4", "Joan Clarke"), shared("B4", "Operations"), num("C4", 2022)})
      .sheet("Notes Q1", {shared("A1", "Review the budget in April"), shared("A2", "Hire one support engineer")})
      .defined_name("TotalBudget", "Summary!$B$5")
      .build();
}

// Marketing overspent, a Support row before the totals, Joan moved team,
// Alan joined, the notes sheet renamed for the next quarter, and the names
// follow the totals row.
std::string budget_new() {
  // Support takes row 5 and moves the totals to row 6, so the sums now reach row 5 and TotalBudget
  // points at $B$6. The expected report names only TotalSpent: a name that merely follows its
  // moved row is no change. The totals are 213000 - 190400 = 22600.
  return XlsxWriter()
      .sheet("Summary",
             {shared("A1", "Department"), shared("B1", "Budget"), shared("C1", "Spent"), shared("D1", "Left"),
              shared("A2", "Engineering"), num("B2", 120000), num("C2", 98000), formula("D2", "B2-C2", "22000"),
              shared("A3", "Marketing"), num("B3", 45000), num("C3", 51900), formula("D3", "B3-C3", "-6900"),
              shared("A4", "Operations"), num("B4", 30000), num("C4", 28100), formula("D4", "B4-C4", "1900"),
              shared("A5", "Support"), num("B5", 18000), num("C5", 12400), formula("D5", "B5-C5", "5600"),
              shared("A6", "Total"), formula("B6", "SUM(B2:B5)", "213000"), formula("C6", "SUM(C2:C5)", "190400"),
              formula("D6", "SUM(D2:D5)", "22600")})
      .sheet("Staff", {shared("A1", "Name"), shared("B1", "Team"), shared("C1", "Since"),
                       shared("A2", "Ada Byron"), shared("B2", "Engineering"), num("C2", 2019),
                       shared("A3", "Grace Hopper"), shared("B3", "Engineering"), num("C3", 2021),
                       shared("A4", "Joan Clarke"), shared("B4", "Marketing"), num("C4", 2022),
                       shared("A5", "Alan Turing"), shared("B5", "Support"), num("C5", 2025)})
      .sheet("Notes Q2", {shared("A1", "Review the budget in July"), shared("A2", "Hire one support engineer")})
      .defined_name("TotalBudget", "Summary!$B$6")
      .defined_name("TotalSpent", "Summary!$C$6")
      .build();
}

// The temporary stream closes at the end of the statement, so the file is complete before a caller
// starts gridlark on it.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The README shows this report; scripts/run-example prints it.
constexpr const char* kExampleReport = R"(Comparing: budget-old.xlsx -> budget-new.xlsx

Workbook:
  Named range "TotalSpent": ADDED

Sheet "Notes Q2":
  Sheet renamed: "Notes Q1" -> "Notes Q2"
  Cell A1: "Review the budget in April" → "Review the budget in July"

Sheet "Staff":
  Cell B4: "Operations" → "Marketing"
  Row 5: ADDED

Sheet "Summary":
  Cell C3: 47250 → 51900
  Cell D3: -2250 → -6900
  Cell B6: 195000 → 213000
  Cell C6: 173350 → 190400
  Cell D6: 21650 → 22600
  Row 5: ADDED

---
Summary:
  Total changes: 11
  Sheet changes: 1
  Row changes: 2
  Cell edits: 7
  Status: complete
)";

TEST(ExampleWorkbooks, DiffReport) {
  const testing::RunResult run =
      testing::run_gridlark({"diff", "examples/budget-old.xlsx", "examples/budget-new.xlsx"}, testing::source_dir());
  // Exit code 1 means differences were found. The report's total of 11 is 1 sheet change, 2 row
  // changes, 7 cell edits and the added name, which has no line of its own in the summary.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kExampleReport);
  EXPECT_EQ(run.err, "");
}

// The committed files still hold what the builders above make (compared as
// workbooks, so a different compressor does not matter).
TEST(ExampleWorkbooks, CommittedFilesMatchTheirBuilders) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::path(::testing::TempDir()) / ("gridlark_examples_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  write_file(dir / "old.xlsx", budget_old());
  write_file(dir / "new.xlsx", budget_new());
  for (const auto& [committed, built] : {std::pair{"budget-old.xlsx", "old.xlsx"}, std::pair{"budget-new.xlsx", "new.xlsx"}}) {
    SCOPED_TRACE(committed);
    const testing::RunResult run = testing::run_gridlark({"diff", (kExamples / committed).string(), (dir / built).string()});
    // Exit code 0 means no difference; on a mismatch the printed report shows what has drifted.
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  fs::remove_all(dir);
}

// Overwrites the workbooks in the source tree, so the DISABLED_ prefix keeps it out of ordinary
// runs.
TEST(ExampleWorkbooks, DISABLED_Write) {
  fs::create_directories(kExamples);
  write_file(kExamples / "budget-old.xlsx", budget_old());
  write_file(kExamples / "budget-new.xlsx", budget_new());
}

}  // namespace
}  // namespace gridlark
