/*
 * Checks the indented JSON against exact text, against the compact form and with a writer that
 * fails. The helpers run one serialise call on a fresh `PrettyWriter` over a string and call
 * `finish` before reading the text, since until then the tail may still sit in the writer's
 * buffer. Short reports and single operations pin the layout, while the large tables take the path
 * that encodes strings in parallel.
 */
#include "core/src/output/json/report_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "core/src/output/json/json_write.h"

namespace gridlark {
namespace {

std::string pretty_report(const DiffReport& report) {
  StringWriter out;
  PrettyWriter w(out);
  serialize_report(report, w);
  EXPECT_TRUE(w.finish().has_value());
  return out.text();
}

std::string pretty_op(const DiffOp& op) {
  StringWriter out;
  PrettyWriter w(out);
  serialize_op(op, w);
  EXPECT_TRUE(w.finish().has_value());
  return out.text();
}

TEST(ReportJson, EmptyReport) {
  DiffReport report;
  // One empty text is still an element, so this list opens over several lines, whereas the empty
  // `ops` collapses to `[]`. `version` and `complete` show the report's defaults.
  report.strings = {""};
  EXPECT_EQ(pretty_report(report),
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"strings\": [\n"
            "    \"\"\n"
            "  ],\n"
            "  \"ops\": [],\n"
            "  \"complete\": true\n"
            "}");
}

TEST(ReportJson, OperationsAndWarnings) {
  DiffReport report;
  report.strings = {"", "line\nfeed", std::string("unit\x1fsep")};
  // The absent last field of `RowRemoved` leaves no key at all, unlike the absent formula of a
  // cell snapshot, which is written as `null`.
  report.ops = {SheetAdded{3}, RowRemoved{1, 4, std::nullopt}};
  report.complete = false;
  report.warnings = {"op limit reached (2 ops); diff stopped early; results may be incomplete"};
  EXPECT_EQ(pretty_report(report),
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"strings\": [\n"
            "    \"\",\n"
            "    \"line\\nfeed\",\n"
            "    \"unit\\u001fsep\"\n"
            "  ],\n"
            "  \"ops\": [\n"
            "    {\n"
            "      \"kind\": \"SheetAdded\",\n"
            "      \"sheet\": 3\n"
            "    },\n"
            "    {\n"
            "      \"kind\": \"RowRemoved\",\n"
            "      \"sheet\": 1,\n"
            "      \"row_idx\": 4\n"
            "    }\n"
            "  ],\n"
            "  \"complete\": false,\n"
            "  \"warnings\": [\n"
            "    \"op limit reached (2 ops); diff stopped early; results may be incomplete\"\n"
            "  ]\n"
            "}");
}

TEST(ReportJson, NestedRecordsAndNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second snapshot carries NaN, which JSON cannot express: the `Number` key stays and only
  // its value becomes `null`, so the cell still differs from an absent value.
  const DiffOp op = CellEdited{1,
                               {0, 0},
                               CellSnapshot{{0, 0}, CellValue::of_number(1e16), std::nullopt},
                               CellSnapshot{{0, 0}, CellValue::of_number(nan), 2},
                               FormulaDiffResult::Unchanged};
  EXPECT_EQ(pretty_op(op),
            "{\n"
            "  \"kind\": \"CellEdited\",\n"
            "  \"sheet\": 1,\n"
            "  \"addr\": \"A1\",\n"
            "  \"from\": {\n"
            "    \"addr\": \"A1\",\n"
            "    \"value\": {\n"
            "      \"Number\": 1e+16\n"
            "    },\n"
            "    \"formula\": null\n"
            "  },\n"
            "  \"to\": {\n"
            "    \"addr\": \"A1\",\n"
            "    \"value\": {\n"
            "      \"Number\": null\n"
            "    },\n"
            "    \"formula\": 2\n"
            "  },\n"
            "  \"formula_diff\": \"unchanged\"\n"
            "}");
}

TEST(ReportJson, NumberLayouts) {
  struct Case {
    double value;
    const char* text;
  };
  // Several pairs sit near a change of notation: 0.00001 stays decimal but 0.000001 becomes
  // `1e-6`, and 1e16 takes an exponent with a plus sign. Whole numbers keep `.0`, negative zero
  // keeps its sign, and 5e-324 is the smallest positive double.
  const Case cases[] = {{1.0, "1.0"},         {-0.0, "-0.0"},
                        {0.1, "0.1"},         {123456.789, "123456.789"},
                        {1e16, "1e+16"},      {1.2345678901234568e20, "1.2345678901234568e+20"},
                        {0.00001, "0.00001"}, {0.000001, "1e-6"},
                        {5e-324, "5e-324"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringWriter out;
    PrettyWriter w(out);
    serialize_cell_value(CellValue::of_number(c.value), w);
    ASSERT_TRUE(w.finish().has_value());
    EXPECT_EQ(out.text(), std::string("{\n  \"Number\": ") + c.text + "\n}");
  }
}

// The two forms are written from one member description; check that they
// also parse to the same value for operations with every kind of nested
// record.
TEST(ReportJson, IndentedAndCompactFormsAgree) {
  using namespace interned_params;
  QuerySemanticDetail detail;
  // The modified step goes from a table join with references and parameters to a bare `Other`
  // step, so filled and empty lists and optionals meet in one operation.
  detail.step_diffs = {
      StepModified{StepRecord{1,
                              0,
                              StepType::TableJoin,
                              {2},
                              InternedStepParams{TableJoin{ParamList{std::vector<StringId>{3}},
                                                           ParamList{UnknownParam{4}}, 5}},
                              6},
                   StepRecord{1,
                              1,
                              StepType::Other,
                              {},
                              InternedStepParams{Other{7, std::nullopt, 8}},
                              std::nullopt},
                   {StepSourceRefsChanged{{2}, {}}, StepParamsChanged{}}},
      StepReordered{2, 0, 1}};
  detail.ast_summary = AstDiffSummary{AstDiffMode::SmallExact, 1, 2, 3, 4, 5, 0, {}};
  const std::vector<DiffOp> ops = {
      RowAdded{1, 2, RowSignature{make_u128(1, 2)}},
      DuplicateKeyCluster{
          1,
          {CellValue::blank(), std::nullopt, CellValue::of_bool(true), CellValue::of_number(0.25)},
          {1, 2},
          {}},
      QueryDefinitionChanged{1, QueryChangeKind::Semantic, 1, 2, std::move(detail)},
      QueryMetadataChanged{1, QueryMetadataField::ConnectionOnly, 2, std::nullopt},
      RelationshipPropertyChanged{1, 2, 3, 4, RelationshipProperty::Cardinality, std::nullopt, 5},
  };
  for (const DiffOp& op : ops) {
    SCOPED_TRACE(diff_op_kind_name(op));
    std::string compact;
    ASSERT_TRUE(write_op_json(compact, op).has_value());
    // Parsing removes the whitespace and, as this library's default object sorts its keys, the key
    // order too; only names and values are compared.
    EXPECT_EQ(nlohmann::json::parse(pretty_op(op)), nlohmann::json::parse(compact));
  }
}

// A table of many pieces is written on the pool: the same lines, in order.
TEST(ReportJson, LargeStringTableKeepsItsLayout) {
  DiffReport report;
  std::string expected = "{\n  \"version\": \"1\",\n  \"strings\": [";
  std::vector<std::string> strings;
  // 20000 texts exceed the 2048 that are written on the calling thread, so the table is cut into
  // ten pieces: nine of 2048 and one of 1568.
  for (int k = 0; k < 20000; ++k) {
    strings.push_back(k % 7 == 0 ? "quote \" " + std::to_string(k) : "text " + std::to_string(k));
    // Leads and escapes are spelled out here, so the expected text does not depend on the encoder
    // under test. Text 0 gets no comma.
    expected += (k ? ",\n    " : "\n    ") + std::string(k % 7 == 0 ? "\"quote \\\" " : "\"text ") +
                std::to_string(k) + "\"";
  }
  report.strings = strings;
  expected += "\n  ],\n  \"ops\": [],\n  \"complete\": true\n}";
  EXPECT_EQ(pretty_report(report), expected);
}

TEST(ReportJson, WriterFailureIsReturned) {
  // Writes to this device fail for lack of space; where it cannot be opened the test is skipped.
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
  DiffReport report;
  // Each text takes 49 bytes with its quotes and lead, about 980,000 in all, and the count again
  // selects the parallel path.
  report.strings = std::vector<std::string>(20000, "a text long enough to pass the chunk size");
  std::expected<void, OutputError> result;
  {
    // The inner scope ends both writers while `fd` is still open; `result` is declared outside so
    // that it can be read afterwards.
    BufferedFdWriter out(fd);
    PrettyWriter w(out);
    serialize_report(report, w);
    result = w.finish();
  }
  ::close(fd);
  ASSERT_FALSE(result.has_value());
  // Error 28 is `ENOSPC` on Linux.
  EXPECT_EQ(result.error().message(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace gridlark
