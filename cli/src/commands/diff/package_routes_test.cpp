// End-to-end checks of `gridlark diff` on two Power BI packages: fixture
// packages built in the test, and the real templates of the shared corpus.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::parse_document;
using testing::run_gridlark;
using testing::RunResult;

// Fixture for diffs of packages. It takes write(), diff() and the working directory from
// DiffRunTest and adds a shortcut for packages without a DataMashup. In such a package the model
// is all there is to compare, so a model that cannot be parsed fails the open instead of giving a
// warning.
class PackageDiff : public testing::DiffRunTest {
 protected:
  // A package holding only a model.
  void write_model(const std::string& name, const std::string& schema) {
    // The layout is the same "{}" in every package written here, so the unread-report warning does
    // not arise and tests can expect an empty standard error.
    write(name, testing::ZipWriter().add("Report/Layout", "{}").add("DataModelSchema", schema).finish());
  }
};

// Makes a text fit inside a JSON string by putting a backslash before each quote and backslash:
// a"b becomes a\"b. Control characters pass through as they are, so a measure text given to
// sales_schema() must not contain line breaks.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Tables Sales (with a measure Total) and Dim, joined on Key.
std::string sales_schema(const std::string& total, bool active = true) {
  // Only the measure's text and the relationship's flag vary. Two schemas that differ in one
  // argument therefore differ in exactly one model object, which is what the "Model changes: 1"
  // checks rely on.
  return R"({"model": {"tables": [
      {"name": "Sales", "columns": [{"name": "Key", "dataType": "int64"}],
       "measures": [{"name": "Total", "expression": ")" +
         escaped(total) + R"j("}]},
      {"name": "Dim", "columns": [{"name": "Key", "dataType": "int64"}]}],
    "relationships": [{"fromTable": "Sales", "fromColumn": "Key", "toTable": "Dim", "toColumn": "Key",
                       "isActive": )j" +
         (active ? "true" : "false") + "}]}}";
}

// The newline that ends the text adds no empty last element, and an empty text gives no lines at
// all, so the size is the number of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, indentation included. A substring search would accept "  Model changes:
// 12" when looking for "  Model changes: 1".
bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& each : lines_of(text)) {
    if (each == line) return true;
  }
  return false;
}

// Each variant is compared with the same one.pbix. The default preset reports a changed measure as
// unknown without judging it; --precise tells a change of meaning from a change of spacing, unless
// the expression is too deep for that.
TEST_F(PackageDiff, MeasureChangesByPreset) {
  write_model("one.pbix", sales_schema("1"));
  write_model("two.pbix", sales_schema("2"));
  write_model("spaced.pbix", sales_schema(" 1 "));
  // 100,000 nested parentheses around the same 1. An equal meaning is not recognised at this
  // depth, and the run must still end normally with exit 1.
  std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string terms = "1";
  // Adds "+1" 299,999 times, which gives 300,000 terms. There is no bracket in the text, yet it
  // must take the same fallback as the nested one.
  for (int term = 1; term < 300000; ++term) terms += "+1";
  write_model("parens.pbix", sales_schema(parens));
  write_model("terms.pbix", sales_schema(terms));
  // One row per run: the new file, the extra options and the full line expected in the report.
  const struct {
    const char* new_path;
    std::vector<std::string> options;
    const char* line;
  } cases[] = {
      {"two.pbix", {}, "  Measure \"Sales/Total\": definition changed (unknown)"},
      {"two.pbix", {"--precise"}, "  Measure \"Sales/Total\": definition changed (semantic change)"},
      {"spaced.pbix", {"--precise"}, "  Measure \"Sales/Total\": definition changed (formatting only)"},
      {"spaced.pbix", {}, "  Measure \"Sales/Total\": definition changed (unknown)"},
      // Too deep to fingerprint: compared as texts.
      {"parens.pbix", {"--precise"}, "  Measure \"Sales/Total\": definition changed (unknown)"},
      {"terms.pbix", {"--precise"}, "  Measure \"Sales/Total\": definition changed (unknown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_path);
    std::vector<std::string> args{"one.pbix", c.new_path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has_line(run.out, c.line)) << run.out;
    EXPECT_TRUE(has_line(run.out, "  Model changes: 1")) << run.out;
    // Falling back to a comparison of texts is not a warning; the word unknown in the report is
    // its only sign.
    EXPECT_EQ(run.err, "");
  }
  const RunResult same = diff({"one.pbix", "one.pbix", "--precise"});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_TRUE(has_line(same.out, "No differences found.")) << same.out;
}

TEST_F(PackageDiff, JsonAndJsonLinesCarryTheModelOperation) {
  write_model("one.pbix", sales_schema("1"));
  write_model("two.pbix", sales_schema("2"));
  // This local hides the alias json for the rest of the test, so the document is searched as text
  // here instead of being parsed.
  const RunResult json = diff({"one.pbix", "two.pbix", "--format", "json"});
  EXPECT_EQ(json.exit_code, 1);
  std::size_t objects = 0;
  // Counts the quoted kind, moving one character past each hit so that no occurrence is counted
  // twice. Exactly one is expected for the one changed measure.
  for (std::size_t at = json.out.find("\"MeasureDefinitionChanged\""); at != std::string::npos;
       at = json.out.find("\"MeasureDefinitionChanged\"", at + 1)) {
    ++objects;
  }
  EXPECT_EQ(objects, 1u) << json.out;
  EXPECT_NE(json.out.find("\"change_kind\": \"unknown\""), std::string::npos) << json.out;

  const RunResult jsonl = diff({"one.pbix", "two.pbix", "--format", "jsonl", "--progress"});
  EXPECT_EQ(jsonl.exit_code, 1);
  const std::vector<std::string> lines = lines_of(jsonl.out);
  // The header and the single operation. Progress goes to standard error, so asking for it must
  // not add lines to this stream.
  ASSERT_EQ(lines.size(), 2u) << jsonl.out;
  EXPECT_TRUE(lines[0].starts_with("{\"kind\":\"Header\"")) << lines[0];
  EXPECT_NE(lines[1].find("MeasureDefinitionChanged"), std::string::npos) << lines[1];
  // The read of both packages, then the package diff's one phase, each at
  // its start and its end.
  EXPECT_EQ(jsonl.err, "Progress: read 0%\nProgress: read 100%\nProgress: m_diff 0%\nProgress: m_diff 100%\n");
}

TEST_F(PackageDiff, RelationshipFlagAndTheOperationLimit) {
  write_model("one.pbix", sales_schema("1"));
  // Same tables and measure, only isActive turned off. The relationship is still recognised by its
  // end points, so it is a changed flag and not a removal with an addition.
  write_model("inactive.pbix", sales_schema("1", false));
  const RunResult flag = diff({"one.pbix", "inactive.pbix"});
  EXPECT_EQ(flag.exit_code, 1);
  EXPECT_TRUE(has_line(flag.out, "  Relationship Sales[Key] -> Dim[Key]: is_active changed: true -> false")) << flag.out;

  write_model("empty.pbix", R"({"model": {"tables": []}})");
  write_model("five.pbix", R"({"model": {"tables": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"},
                                                      {"name": "E"}]}})");
  // Five tables are added but only two operations may be kept: A and B stay, while C, D and E are
  // dropped. The result is then marked incomplete and the warning names the limit.
  const RunResult cut = diff({"empty.pbix", "five.pbix", "--max-ops", "2"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_TRUE(has_line(cut.out, "  Table \"A\": ADDED")) << cut.out;
  EXPECT_TRUE(has_line(cut.out, "  Table \"B\": ADDED")) << cut.out;
  EXPECT_FALSE(has_line(cut.out, "  Table \"C\": ADDED")) << cut.out;
  EXPECT_TRUE(cut.out.ends_with("  Status: INCOMPLETE (some changes may be missing)\n")) << cut.out;
  EXPECT_EQ(cut.err, "Warning: model-diff: max ops limit (2) reached; model ops truncated\n");
}

TEST_F(PackageDiff, UnreadableModelsFailTheOpenWithoutQueriesAndWarnBesideThem) {
  write_model("good.pbix", sales_schema("1"));
  // The first two bytes of the three-byte UTF-8 byte order mark EF BB BF. The sequence breaks off
  // before its third byte, hence an error from index 0.
  write_model("bom_only.pbix", "\xEF\xBB");
  write_model("deep.pbix", std::string(1000000, '['));
  const struct {
    const char* path;
    const char* message;
  } refused[] = {
      {"bom_only.pbix", "DataModelSchema is not UTF-8: incomplete utf-8 byte sequence from index 0"},
      {"deep.pbix", "DataModelSchema JSON parse error: recursion limit exceeded (nesting deeper than 512) at line 1 "
                    "column 513"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    // The old package is readable, so the message must blame the new one. A failed open ends with
    // exit 2 and prints no partial report.
    const RunResult run = diff({"good.pbix", c.path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("Error: Failed to parse new PBIX/PBIT: ") + c.path + ": [CSIGHT_PKG_009]"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }

  // With queries the package opens; its model is not compared.
  const std::string mashup = testing::one_query_mashup_stream();
  // The packages from here on share one DataMashup, so queries never differ and every result below
  // comes from the model.
  write("queries.pbix", testing::ZipWriter().add("DataMashup", mashup).add("DataModelSchema", sales_schema("1")).finish());
  write("bad_model.pbix", testing::ZipWriter().add("DataMashup", mashup).add("DataModelSchema", "{").finish());
  write("no_model.pbix", testing::ZipWriter().add("DataMashup", mashup).finish());
  const RunResult bad = diff({"queries.pbix", "bad_model.pbix"});
  // Exit 1 although no operation is listed: a model left uncompared must not pass for an equal one
  // in a script that looks at the exit code alone.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.err.starts_with("Warning: The model of the new input could not be compared: [CSIGHT_PKG_009] "
                                  "unsupported format: DataModelSchema JSON parse error: "))
      << bad.err;
  EXPECT_TRUE(has_line(bad.out, "No differences found.")) << bad.out;
  // No model part at all: an empty model, against which every table is new.
  const RunResult none = diff({"no_model.pbix", "queries.pbix", "--format", "jsonl"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.out.find("\"TableAdded\""), std::string::npos) << none.out;
  // Unlike a model that fails to parse, a missing one is not worth a warning.
  EXPECT_EQ(none.err, "");
  // Both models readable: compared as usual.
  write("queries2.pbix", testing::ZipWriter().add("DataMashup", mashup).add("DataModelSchema", sales_schema("2")).finish());
  const RunResult both = diff({"queries.pbix", "queries2.pbix"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_TRUE(has_line(both.out, "  Measure \"Sales/Total\": definition changed (unknown)")) << both.out;
  EXPECT_EQ(both.err, "");
}

// Packages have no sheets: the documents carry the package diff's report
// alone, with its warnings on standard error.
TEST_F(PackageDiff, PayloadAndOutcomeHoldTheReportAlone) {
  write_model("one.pbix", sales_schema("1"));
  write_model("two.pbix", sales_schema("2"));
  // What the sheets member must equal for packages: both sides present, each with an empty list,
  // rather than the member being left out.
  const json no_sheets = json::parse(R"({"old": {"sheets": []}, "new": {"sheets": []}})");

  const RunResult payload_run = diff({"one.pbix", "two.pbix", "-f", "payload", "--progress"});
  EXPECT_EQ(payload_run.exit_code, 1);
  // The JSON Lines route also prints the m_diff phase for the same two files; here only the
  // reading is reported.
  EXPECT_EQ(payload_run.err, "Progress: read 0%\nProgress: read 100%\n");  // the payload diff reports none
  ASSERT_TRUE(payload_run.out.ends_with("}\n")) << payload_run.out;
  const json payload = parse_document(payload_run.out);
  ASSERT_EQ(payload["report"]["ops"].size(), 1u) << payload_run.out;
  EXPECT_EQ(payload["report"]["ops"][0]["kind"], "MeasureDefinitionChanged");
  EXPECT_EQ(payload["report"]["complete"], true);
  EXPECT_EQ(payload["sheets"], no_sheets);
  EXPECT_EQ(payload["alignments"], json::array());
  // The key has to be absent, not present with an empty list as alignments is.
  EXPECT_FALSE(payload.contains("interest_rects"));

  const RunResult outcome_run = diff({"one.pbix", "two.pbix", "-f", "outcome", "--precise"});
  EXPECT_EQ(outcome_run.exit_code, 1);
  EXPECT_EQ(outcome_run.err, "");
  const json outcome = parse_document(outcome_run.out);
  EXPECT_EQ(outcome["mode"], "payload");
  EXPECT_EQ(outcome["summary"]["opCount"], 1);
  // The redefined measure is the one operation and counts as modified, so the counts add up to
  // opCount.
  EXPECT_EQ(outcome["summary"]["counts"], json::parse(R"({"added": 0, "removed": 0, "modified": 1, "moved": 0})"));
  EXPECT_EQ(outcome["summary"]["oldName"], "one.pbix");
  EXPECT_EQ(outcome["summary"]["newName"], "two.pbix");
  EXPECT_FALSE(outcome["summary"].contains("sheets"));
  // The option --precise shows up in the configuration under the name most_precise. It is also why
  // change_kind below is semantic, where the default preset gives unknown.
  EXPECT_EQ(outcome["config"]["preset"], "most_precise");
  EXPECT_EQ(outcome["payload"]["report"]["ops"][0]["change_kind"], "semantic");
  EXPECT_EQ(outcome["payload"]["sheets"], no_sheets);

  for (const char* format : {"payload", "outcome"}) {
    SCOPED_TRACE(format);
    // Even without differences a complete document is written, so a reader can parse standard
    // output whether the exit code is 0 or 1.
    const RunResult same = diff({"one.pbix", "one.pbix", "-f", format});
    EXPECT_EQ(same.exit_code, 0);
    EXPECT_EQ(same.err, "");
    EXPECT_TRUE(parse_document(same.out).is_object());
  }

  // A model that could not be compared: the warning once, an incomplete
  // report, exit 1 without any operation.
  const std::string mashup = testing::one_query_mashup_stream();
  write("queries.pbix", testing::ZipWriter().add("DataMashup", mashup).add("DataModelSchema", sales_schema("1")).finish());
  write("bad_model.pbix", testing::ZipWriter().add("DataMashup", mashup).add("DataModelSchema", "{").finish());
  for (const char* format : {"payload", "outcome"}) {
    SCOPED_TRACE(format);
    const RunResult run = diff({"queries.pbix", "bad_model.pbix", "-f", format});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with("Warning: The model of the new input could not be compared: ")) << run.err;
    // Guards against the warning being printed twice, once for the report and once for the
    // document around it.
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    const json doc = parse_document(run.out);
    // format is a C string, so it is wrapped in std::string to compare the characters and not the
    // pointers.
    const json& report = format == std::string("payload") ? doc["report"] : doc["payload"]["report"];
    EXPECT_EQ(report["ops"], json::array());
    EXPECT_EQ(report["complete"], false);
    EXPECT_EQ(report["warnings"].size(), 1u);
    if (format == std::string("outcome")) {
      // The outcome repeats completeness and warnings in its summary; both must agree with the
      // report nested in its payload.
      EXPECT_EQ(doc["summary"]["complete"], false);
      EXPECT_EQ(doc["summary"]["warnings"], report["warnings"]);
    }
  }

  // Uses the two packages written at the start of this test, so they must keep these names.
  expect_metrics_file_refused_on_payload("one.pbix", "two.pbix");
}

// The real templates hold both a DataMashup and a UTF-16 DataModelSchema.
TEST_F(PackageDiff, RealTemplates) {
  const fs::path pbit = testing::corpus_dir() / "pbit";
  const fs::path old_path = pbit / "DatasetsSchema_74bb0fa.pbit";
  const fs::path new_path = pbit / "DatasetsSchema_HEAD.pbit";
  const fs::path binary_model = testing::corpus_dir() / "pbixray" / "directquery-parameters.pbix";
  // All three files are needed further down. The test is skipped, not failed, where the corpus is
  // not installed.
  if (!fs::exists(old_path) || !fs::exists(new_path) || !fs::exists(binary_model)) {
    GTEST_SKIP() << "corpus not present: " << pbit;
  }
  // This text run is the reference: the payload and outcome runs below must print the same
  // warnings.
  const RunResult run = diff({old_path.string(), new_path.string()});
  EXPECT_EQ(run.exit_code, 1);
  // The five columns the new template lacks are the internal row numbers,
  // which are no user's columns: the model is unchanged.
  EXPECT_EQ(run.out.find("  Column "), std::string::npos) << run.out;
  EXPECT_FALSE(has_line(run.out, "  Model changes: 5")) << run.out;
  // One query removed and four redefined; the groups got new ids but kept
  // their names, so no query changed group.
  EXPECT_TRUE(has_line(run.out, "  Query changes: 5")) << run.out;
  EXPECT_EQ(run.out.find("group_path"), std::string::npos) << run.out;
  // The report and the diagram changed too, which the diff does not read.
  EXPECT_TRUE(has_line(run.out, "  Status: INCOMPLETE (some changes may be missing)")) << run.out;
  const std::vector<std::string> warnings = lines_of(run.err);
  // Two lines and no warning about a model, which shows that both UTF-16 schemas were read.
  ASSERT_EQ(warnings.size(), 2u) << run.err;
  EXPECT_EQ(warnings[0],
            "Warning: the report (Report/Layout) differs; report pages and visuals are not compared; the package "
            "part DiagramLayout differs and is not compared");
  EXPECT_TRUE(warnings[1].starts_with("Warning: [CSIGHT_DM_009]")) << run.err;

  // A template against itself under both presets. The bindings warning still appears, yet the
  // status is complete and the exit code 0: unlike the unread-part warnings, it does not make a
  // result incomplete.
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--precise"}}) {
    std::vector<std::string> args{new_path.string(), new_path.string()};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult self = diff(args);
    EXPECT_EQ(self.exit_code, 0);
    EXPECT_TRUE(has_line(self.out, "No differences found.")) << self.out;
    EXPECT_TRUE(has_line(self.out, "  Status: complete")) << self.out;
    EXPECT_TRUE(self.err.starts_with("Warning: [CSIGHT_DM_009]")) << self.err;
  }

  // The documents carry the same five query operations.
  const json report = parse_document(diff({old_path.string(), new_path.string(), "-f", "json"}).out);
  // Exactly the query changes counted in the text report, with no model operations beside them.
  // The result is incomplete because of the report and the diagram.
  ASSERT_EQ(report["ops"].size(), 5u);
  EXPECT_EQ(report["complete"], false);
  const RunResult payload_run = diff({old_path.string(), new_path.string(), "-f", "payload"});
  EXPECT_EQ(payload_run.exit_code, 1);
  EXPECT_EQ(payload_run.err, run.err);
  const json payload = parse_document(payload_run.out);
  // The payload wraps the very document the json format prints, so the two are compared whole.
  EXPECT_EQ(payload["report"], report);
  EXPECT_EQ(payload["sheets"], json::parse(R"({"old": {"sheets": []}, "new": {"sheets": []}})"));
  EXPECT_EQ(payload["alignments"], json::array());
  const RunResult outcome_run = diff({old_path.string(), new_path.string(), "-f", "outcome"});
  EXPECT_EQ(outcome_run.exit_code, 1);
  EXPECT_EQ(outcome_run.err, payload_run.err);
  const json outcome = parse_document(outcome_run.out);
  EXPECT_EQ(outcome["summary"]["opCount"], 5);
  // One removed and four redefined queries make the five of opCount.
  EXPECT_EQ(outcome["summary"]["counts"], json::parse(R"({"added": 0, "removed": 1, "modified": 4, "moved": 0})"));
  EXPECT_EQ(outcome["summary"]["complete"], false);
  // The outcome in turn nests the whole payload unchanged, so a change to one document has to show
  // in the other.
  EXPECT_EQ(outcome["payload"], payload);

  // A package whose model is only the binary DataModel: not compared.
  const RunResult binary = diff({new_path.string(), binary_model.string()});
  EXPECT_EQ(binary.exit_code, 1);
  // A count of zero would read as a statement that the models are equal, when they were not
  // compared.
  EXPECT_FALSE(has_line(binary.out, "  Model changes: 0")) << binary.out;
  // Searched for anywhere in standard error, since other warnings may stand around it for these
  // two packages.
  EXPECT_NE(binary.err.find("Warning: The model of the new input could not be compared: it is stored in the binary "
                            "DataModel part, which is not read\n"),
            std::string::npos)
      << binary.err;
}

TEST_F(PackageDiff, InfoOnRealPackages) {
  const fs::path corpus = testing::corpus_dir();
  if (!fs::exists(corpus / "pbixray")) GTEST_SKIP() << "corpus not present: " << corpus;
  // Packages that must open, as paths below the corpus directory. One of them,
  // directquery-parameters.pbix, has its model only in the binary part, so that alone does not
  // stop a package from opening.
  const char* opened[] = {"pbit/ActivityMonitorDisk_50cdf41.pbit", "pbit/DatasetsSchema_74bb0fa.pbit",
                          "pbit/DatasetsSchema_HEAD.pbit", "pbixray/directquery-parameters.pbix",
                          "pbixray/empty-schema-calc-only.pbix", "pbixray/live-connection-pbiservice.pbix",
                          "pbixray/live-connection-ssas.pbix", "pbixray/old-Customer-Profitability-Sample-PBIX.pbix",
                          "pbixray/old-Supplier-Quality-Analysis-Sample-PBIX.pbix", "pbixray/old-schema17-DataTable.pbix"};
  for (const char* file : opened) {
    const RunResult run = run_gridlark({"info", (corpus / file).string()}, dir_);
    EXPECT_EQ(run.exit_code, 0) << file << run.err;
    // Without --queries the output is this one line, holding the file name without its
    // directories, so it does not depend on where the corpus lies.
    EXPECT_EQ(run.out, "PBIX/PBIT: " + fs::path(file).filename().string() + "\n");
  }
  // Packages that must be refused, with exit 2 and the code CSIGHT_PKG_010. The name with a comma
  // and spaces also has to arrive as a single argument.
  const char* binary_only[] = {"Adventure Works, Internet Sales.pbix", "Excalidraw.pbix", "abc.pbix",
                               "ols-sample-report.pbix", "rls-sample-report.pbix"};
  for (const char* file : binary_only) {
    const RunResult run = run_gridlark({"info", (corpus / "pbixray" / file).string()}, dir_);
    EXPECT_EQ(run.exit_code, 2) << file;
    EXPECT_NE(run.err.find("[CSIGHT_PKG_010]"), std::string::npos) << file << run.err;
  }
}

}  // namespace
}  // namespace gridlark
