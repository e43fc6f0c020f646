/*
 * Builds small packages in memory and checks which operations and warnings their comparison gives,
 * and in what order. One helper makes a normalized model, and two others wrap it in a package with
 * or without a DataMashup. Neither kind of package holds a query, so the operations checked come
 * from the model half alone. The last case streams into sinks; the others read a finished report.
 */
#include "core/src/engine/package_diff/package_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/src/engine/diff_entry.h"
#include "core/src/testing/failing_sink.h"
#include "core/src/testing/op_summary.h"

namespace gridlark {
namespace {

using testing::op_kinds;
using Lines = std::vector<std::string>;

// The model's query list stays empty. A relationship is added only when `active` has a value, and
// it names the tables A and B, so callers that pass it list both.
TabularModel model_with(std::vector<std::string> tables, std::optional<bool> active = std::nullopt) {
  TabularModel model;
  for (std::string& name : tables) model.tables.push_back({std::move(name), {}});
  if (active) model.relationships.push_back({"A", "k", "B", "k", std::nullopt, std::nullopt, std::nullopt, active});
  // Runs last, once the tables and relationships are all in place.
  normalize_tabular_model(model);
  return model;
}

// With no DataMashup the package's queries are taken from the model, which has none here.
PbixPackage model_only(TabularModel model) {
  PbixPackage pkg;
  pkg.model = std::move(model);
  return pkg;
}

// `model_error` stands for a model that is there but was not read; with neither argument the
// package simply has no model.
PbixPackage with_mashup(std::optional<TabularModel> model, std::optional<std::string> model_error = std::nullopt) {
  PbixPackage pkg;
  pkg.data_mashup = DataMashup{};
  pkg.data_mashup->package_parts.main_section = "section Section1;";  // no queries to compare
  pkg.model = std::move(model);
  pkg.model_error = std::move(model_error);
  return pkg;
}

// Looks for a whole entry of the report's string table, not for part of one.
bool has_text(const DiffReport& report, std::string_view text) {
  return std::ranges::find(report.strings, text) != report.strings.end();
}

TEST(PackageDiff, ModelsWithoutQueriesGiveModelOperationsAndTheirTexts) {
  const DiffReport report = package_report(model_only(model_with({"A", "B"}, true)),
                                               model_only(model_with({"A", "B", "New"}, false)),
                                               DiffConfig::balanced());
  // A and B match by name, so only "New" is an added table; the relationship is the same pair with
  // its active flag turned from true to false.
  EXPECT_EQ(op_kinds(report.ops), (Lines{"TableAdded", "RelationshipPropertyChanged"}));
  EXPECT_TRUE(report.complete);
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_TRUE(has_text(report, "New"));
  // The old and new values of the flag reach the string table as texts.
  EXPECT_TRUE(has_text(report, "true"));
  EXPECT_TRUE(has_text(report, "false"));
}

TEST(PackageDiff, APackageWithoutAModelComparesAsAnEmptyOne) {
  // No model at all on one side: the other model is all added or removed.
  const DiffReport added = package_report(with_mashup(std::nullopt), model_only(model_with({"T"})),
                                              DiffConfig::balanced());
  // One side's queries come from a DataMashup and the other's from a model, but both lists are
  // empty, so no query operation joins the table's.
  EXPECT_EQ(op_kinds(added.ops), (Lines{"TableAdded"}));
  EXPECT_TRUE(added.complete);
  const DiffReport removed = package_report(with_mashup(model_with({"T"})), with_mashup(std::nullopt),
                                                DiffConfig::balanced());
  EXPECT_EQ(op_kinds(removed.ops), (Lines{"TableRemoved"}));
  EXPECT_TRUE(removed.complete);
  const DiffReport neither = package_report(with_mashup(std::nullopt), with_mashup(std::nullopt),
                                                DiffConfig::balanced());
  EXPECT_TRUE(neither.ops.empty());
  EXPECT_TRUE(neither.complete);

  // A model there but not read: not compared, said why.
  const DiffReport one = package_report(with_mashup(model_with({"T"})), with_mashup(std::nullopt, "broken"),
                                            DiffConfig::balanced());
  // T is not reported as removed: an error on either side ends the model half before any table is
  // compared.
  EXPECT_TRUE(one.ops.empty());
  EXPECT_FALSE(one.complete);
  EXPECT_EQ(one.warnings, (Lines{"The model of the new input could not be compared: broken"}));
  const DiffReport binary = package_report(with_mashup(std::nullopt, std::string(kBinaryModelNotRead)),
                                               model_only(model_with({"T"})), DiffConfig::balanced());
  // The package supplies only the reason after the colon; the words before it, with the side, are
  // added by the diff.
  EXPECT_EQ(binary.warnings, (Lines{"The model of the old input could not be compared: it is stored in the binary "
                                    "DataModel part, which is not read"}));
  EXPECT_FALSE(binary.complete);
  const DiffReport both = package_report(with_mashup(model_with({"T"})), with_mashup(model_with({"U"})),
                                             DiffConfig::balanced());
  EXPECT_EQ(op_kinds(both.ops), (Lines{"TableRemoved", "TableAdded"}));
  EXPECT_TRUE(both.complete);
}

// The binding warning is recorded after it and alone would leave the report
// complete.
TEST(PackageDiff, TheLimitWarningComesBeforeTheBindingWarnings) {
  PbixPackage old_pkg = with_mashup(model_with({}));
  // Gives the report a second warning, whose place after the model's is what this case checks.
  old_pkg.data_mashup->binding_status = PermissionBindingStatus::Unverifiable;
  DiffConfig config = DiffConfig::balanced();
  // Two tables are added below and the limit lets one through, so the model diff is cut short and
  // warns.
  config.max_ops = 1;
  const DiffReport report = package_report(old_pkg, with_mashup(model_with({"A", "B"})), config);
  EXPECT_EQ(op_kinds(report.ops), (Lines{"TableAdded"}));
  EXPECT_FALSE(report.complete);
  ASSERT_EQ(report.warnings.size(), 2u);
  EXPECT_EQ(report.warnings[0], "model-diff: max ops limit (1) reached; model ops truncated");
  // Only the code at the start is compared; the full text is printed if the check fails.
  EXPECT_TRUE(report.warnings[1].starts_with("[CSIGHT_DM_009]")) << report.warnings[1];
}

// A becomes B and C, which makes three operations: one table removed and two added.
TEST(PackageDiff, StreamingSendsTheSameOperationsAndStopsAtASinkFailure) {
  const PbixPackage old_pkg = model_only(model_with({"A"}));
  const PbixPackage new_pkg = model_only(model_with({"B", "C"}));
  VecSink sink;
  std::expected<DiffSummary, DiffError> summary =
      diff_packages(old_pkg, new_pkg, DiffRun{DiffConfig::balanced(), sink});
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->op_count, 3u);
  EXPECT_TRUE(summary->complete);
  EXPECT_EQ(op_kinds(sink.ops()), (Lines{"TableRemoved", "TableAdded", "TableAdded"}));

  testing::FailingSink failing(1);
  std::expected<DiffSummary, DiffError> failed =
      diff_packages(old_pkg, new_pkg, DiffRun{DiffConfig::balanced(), failing});
  ASSERT_FALSE(failed);
  // The second operation offered is the one that fails, and the third is never offered.
  EXPECT_EQ(failing.offered, 2u);
}

}  // namespace
}  // namespace gridlark
