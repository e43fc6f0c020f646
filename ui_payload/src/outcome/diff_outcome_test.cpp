/*
 * Pins the outcome document's JSON and its counting rules. Whole documents are compared where the
 * exact text matters, and fragments are searched for where only key order or a missing key does.
 * Summaries are built by both routes, from a hand-made payload and from a sink.
 */
#include "ui_payload/src/outcome/diff_outcome.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/src/output/json/byte_writer.h"

namespace gridlark {
namespace {

// Uses EXPECT because the fatal ASSERT macros need a function that returns void; after a failed
// write the caller still compares whatever text there is.
std::string serialized(const DiffOutcome& outcome) {
  StringWriter out;
  EXPECT_TRUE(serialize_outcome(outcome, out));
  return out.text();
}

TEST(DiffOutcome, ConfigEchoEndsTheDocument) {
  DiffConfig config = DiffConfig::balanced();
  config.timeout_seconds = 5;
  DiffOutcome outcome{.mode = OutcomeMode::Large, .config = outcome_config_echo(OutcomePreset::Balanced, config)};
  EXPECT_EQ(serialized(outcome),
            "{\n  \"mode\": \"large\",\n  \"config\": {\n    \"preset\": \"balanced\",\n    \"limits\": {\n"
            "      \"maxMemoryMb\": null,\n      \"timeoutMs\": 5000,\n      \"maxOps\": null,\n"
            "      \"onLimitExceeded\": \"fallback_to_positional\"\n    }\n  }\n}");

  // The largest 32-bit timeout: its product with 1000 no longer fits in 32 bits, so this fails if
  // the widening comes too late.
  config.timeout_seconds = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(outcome_limits(config).timeout_ms, 4294967295000u);
  // A config that is present but empty still writes its key, with an empty object.
  EXPECT_EQ(serialized(DiffOutcome{.config = OutcomeConfig{}}), "{\n  \"mode\": \"payload\",\n  \"config\": {}\n}");
}

TEST(DiffOutcome, PayloadSummaryCountsLikeTheSink) {
  // 0 "b", 1 "a", 2 "B", 3 "a1", 4 "a2x", 5 "a10"
  UiPayload payload;
  // Chosen so that byte order differs from table order, from alphabetical order without case and
  // from numeric order: "B" comes before "a", and "a10" before "a2x".
  payload.report.strings = {"b", "a", "B", "a1", "a2x", "a10"};
  // Sheet 77 lies past the end of the six strings and must be listed as "<unknown>".
  payload.report.ops = {CellEdited{.sheet = 0}, RowAdded{.sheet = 1}, BlockMovedRows{.sheet = 1, .row_count = 1},
                        SheetRemoved{.sheet = 2}, CellEdited{.sheet = 3}, CellEdited{.sheet = 4},
                        CellEdited{.sheet = 5}, ChartAdded{.sheet = 0},
                        QueryMetadataChanged{.field = QueryMetadataField::LoadToSheet},
                        QueryMetadataChanged{.field = QueryMetadataField::GroupPath}, CellEdited{.sheet = 77}};
  payload.report.complete = false;
  payload.report.warnings = {"stopped early"};
  const OutcomeSummary summary = outcome_from_payload(payload, OutcomeLabels{.old_path = "x/old.xlsx", .old_name = "old.xlsx"});
  EXPECT_EQ(summary.op_count, 11u);
  // The categories add up to the 11 operations: 3 + 1 + 6 + 1.
  EXPECT_EQ(summary.counts, (OpCounts{.added = 3, .removed = 1, .modified = 6, .moved = 1}));
  EXPECT_FALSE(summary.complete);
  std::vector<std::string> names;
  for (const SheetSummary& s : summary.sheets) names.push_back(s.sheet_name);
  EXPECT_EQ(names, (std::vector<std::string>{"<unknown>", "B", "a", "a1", "a10", "a2x", "b"}));
  EXPECT_EQ(summary.sheets[2].op_count, 2u);  // "a": the row and the move; the chart has no sheet entry

  const std::string text = serialized(DiffOutcome{.summary = summary});
  EXPECT_NE(text.find("\"oldPath\": \"x/old.xlsx\",\n    \"oldName\": \"old.xlsx\",\n    \"complete\": false,\n"
                      "    \"opCount\": 11,\n    \"warnings\": [\n      \"stopped early\"\n    ],\n"),
            std::string::npos)
      << text;
  // The new path was not set, so its key must be missing rather than null.
  EXPECT_EQ(text.find("newPath"), std::string::npos);
}

TEST(DiffOutcome, NoOperationsLeaveOutWarningsAndSheets) {
  const OutcomeSummary summary = outcome_from_summary(new_summary_sink(), DiffSummary{}, OutcomeLabels{});
  const std::string text = serialized(DiffOutcome{.summary = summary});
  EXPECT_EQ(text,
            "{\n  \"mode\": \"payload\",\n  \"summary\": {\n    \"complete\": true,\n    \"opCount\": 0,\n"
            "    \"counts\": {\n      \"added\": 0,\n      \"removed\": 0,\n      \"modified\": 0,\n"
            "      \"moved\": 0\n    }\n  }\n}");
}

TEST(DiffOutcome, SheetsOfOneNameAreOrderedById) {
  SummarySink sink;
  // Ids 0 and 2 share a name. The larger id is emitted first, so the expected order can come only
  // from the sort and not from arrival.
  const std::string_view strings[] = {"Data", "x", "Data"};
  ASSERT_TRUE(sink.begin(strings));
  ASSERT_TRUE(sink.emit(SheetAdded{.sheet = 2}));
  ASSERT_TRUE(sink.emit(SheetRemoved{.sheet = 0}));
  const OutcomeSummary summary = outcome_from_summary(std::move(sink), DiffSummary{.op_count = 2}, OutcomeLabels{});
  // Fatal on a wrong size, because the lines below index both entries.
  ASSERT_EQ(summary.sheets.size(), 2u);
  EXPECT_EQ(summary.sheets[0].counts.removed, 1u);
  EXPECT_EQ(summary.sheets[1].counts.added, 1u);
}

}  // namespace
}  // namespace gridlark
