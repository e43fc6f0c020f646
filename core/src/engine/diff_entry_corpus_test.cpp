// Real workbook pairs saved by the office applications; skipped when the
// corpus folder is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "core/src/engine/diff_entry.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

// Joining with an empty path leaves a trailing separator, so file names can be appended as plain
// text: "corpus" becomes "corpus/".
const std::string kCorpus = (testing::corpus_dir() / "").string();

// Paths relative to `kCorpus`.
struct Pair {
  const char* old_file;
  const char* new_file;
};

// Opens and diffs the pair, and counts its operations by kind. A kind that did not occur has no
// entry. Every call also expects a complete report, so the tests below check that without saying
// so.
std::map<std::string, int> diff_kind_counts(const Pair& pair, DiffReport* out = nullptr) {
  const auto old_pkg = open_workbook_package(kCorpus + pair.old_file, "old");
  const auto new_pkg = open_workbook_package(kCorpus + pair.new_file, "new");
  EXPECT_TRUE(old_pkg.has_value()) << (old_pkg ? "" : old_pkg.error().message());
  EXPECT_TRUE(new_pkg.has_value()) << (new_pkg ? "" : new_pkg.error().message());
  // The expectations above do not stop the function, so a file that failed to open must not be
  // dereferenced here.
  if (!old_pkg || !new_pkg) return {};
  DiffReport report = workbook_report(*old_pkg, *new_pkg, DiffConfig::balanced());
  EXPECT_TRUE(report.complete) << (report.warnings.empty() ? "" : report.warnings[0]);
  std::map<std::string, int> counts;
  for (const DiffOp& op : report.ops) ++counts[std::string(diff_op_kind_name(op))];
  std::string listing;
  for (const auto& [kind, count] : counts) listing += kind + "=" + std::to_string(count) + " ";
  std::cout << pair.old_file << " -> " << pair.new_file << ": " << listing << "\n";
  // Moved out last, once the counts have been taken from it.
  if (out != nullptr) *out = std::move(report);
  return counts;
}

bool present(const Pair& pair) {
  return std::filesystem::exists(kCorpus + pair.old_file) &&
         std::filesystem::exists(kCorpus + pair.new_file);
}

TEST(DiffEntryCorpus, AThirdChartIsOneChartAdded) {
  const Pair pair{"poi/WithTwoCharts.xlsx", "poi/WithThreeCharts.xlsx"};
  if (!present(pair)) GTEST_SKIP() << "corpus absent";
  const auto counts = diff_kind_counts(pair);
  // `at` throws on a missing key, so an absent kind is turned into 0 and fails as an ordinary
  // expectation.
  EXPECT_EQ(counts.count("ChartAdded") ? counts.at("ChartAdded") : 0, 1);
  EXPECT_EQ(counts.count("ChartRemoved"), 0u);
}

TEST(DiffEntryCorpus, AChartTitleIsAChartChange) {
  const Pair pair{"poi/chartTitle_noTitle.xlsx", "poi/chartTitle_withTitle.xlsx"};
  if (!present(pair)) GTEST_SKIP() << "corpus absent";
  const auto counts = diff_kind_counts(pair);
  EXPECT_EQ(counts.count("ChartChanged") ? counts.at("ChartChanged") : 0, 1);
  // `count` gives 0 or 1 per kind, so a sum of 0 means that neither occurred.
  EXPECT_EQ(counts.count("ChartAdded") + counts.count("ChartRemoved"), 0u);
}

TEST(DiffEntryCorpus, TwoRevisionsOfAMacroWorkbookDiffCompletely) {
  const Pair pair{"vba/VBAWebSpecs_8e30e5c.xlsm", "vba/VBAWebSpecs_25d0a0c.xlsm"};
  if (!present(pair)) GTEST_SKIP() << "corpus absent";
  const auto counts = diff_kind_counts(pair);
  // The number of changed modules is left open; completeness is checked inside `diff_kind_counts`.
  EXPECT_GT(counts.count("VbaModuleChanged") ? counts.at("VbaModuleChanged") : 0, 0);
}

}  // namespace
}  // namespace gridlark
