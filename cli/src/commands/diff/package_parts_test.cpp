// End-to-end checks of what a package diff says beyond its queries and its
// model: the parts it does not read, compared only by the size and CRC-32
// their archive records; the properties of tables and measures; and an
// encrypted package, which cannot be read at all.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using nlohmann::json;
using testing::has_output_line;
using testing::output_lines;
using testing::parse_document;
using testing::RunResult;

// The default model for package(): one table with one column and one measure. Packages built
// without a schema of their own share it byte for byte, so they can differ only through Parts or
// the mashup.
constexpr const char* kSchema =
    R"({"model": {"tables": [{"name": "Sales", "columns": [{"name": "Key", "dataType": "int64"}],
                              "measures": [{"name": "Total", "expression": "1"}]}]}})";
// Kept without prefix or newline because the JSON documents list the bare text in their warnings,
// while standard error prints the longer form below.
const std::string kReportText = "the report (Report/Layout) differs; report pages and visuals are not compared";
const std::string kReportWarning = "Warning: " + kReportText + "\n";

// The parts a test varies. Copying the defaults and changing one member gives a package that
// differs from the base in that part alone.
struct Parts {
  std::string layout = R"({"sections": [{"name": "Page 1"}]})";
  // The bindings and the metadata below stand for parts rewritten on every save; a difference in
  // them must not reach the result.
  std::string bindings = "bindings saved once";
  std::string metadata = R"({"CreatedFromRelease": "2024.01"})";
  std::string diagram = "{}";
};

// Builds the archive in memory and returns its bytes for write(). The schema goes in unchecked, so
// a test can pass broken JSON such as "{" to get a model that does not parse. Version is fixed and
// so is never a difference.
std::string package(const Parts& parts, const std::string& schema = kSchema, const std::string* mashup = nullptr) {
  testing::ZipWriter zip;
  zip.add("Version", "1.28");
  // A null pointer leaves the DataMashup part out altogether, which is not the same package as one
  // holding an empty part.
  if (mashup != nullptr) zip.add("DataMashup", *mashup);
  zip.add("DataModelSchema", schema);
  zip.add("DiagramLayout", parts.diagram);
  zip.add("Report/Layout", parts.layout);
  zip.add("Metadata", parts.metadata);
  zip.add("SecurityBindings", parts.bindings);
  return zip.finish();
}

using PackageParts = testing::DiffRunTest;

TEST_F(PackageParts, AChangedReportIsNeverCalledUnchanged) {
  const Parts base;
  Parts edited_page = base;
  // The layout remains valid JSON and the model is untouched, so the report part is the only
  // possible source of the warning and of exit 1.
  edited_page.layout = R"({"sections": [{"name": "Page 1", "visualContainers": [{}]}]})";
  Parts saved_again = base;
  saved_again.bindings = "bindings encrypted anew";
  saved_again.metadata = R"({"CreatedFromRelease": "2024.02"})";
  write("old.pbit", package(base));
  write("page.pbit", package(edited_page));
  write("resaved.pbit", package(saved_again));

  // Saved again without an edit: only the parts rewritten on every save
  // differ, and they are left out.
  const RunResult resaved = diff({"old.pbit", "resaved.pbit"});
  EXPECT_EQ(resaved.exit_code, 0);
  EXPECT_EQ(resaved.err, "");
  EXPECT_TRUE(has_output_line(resaved.out, "  Status: complete")) << resaved.out;

  // An edited page: the one warning, an incomplete result and exit 1 on
  // every route.
  const RunResult text = diff({"old.pbit", "page.pbit"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.err, kReportWarning);
  // This line and the incomplete status belong together: no operation was found in what is read,
  // and the status says that this is not the whole answer.
  EXPECT_TRUE(has_output_line(text.out, "No differences found.")) << text.out;
  EXPECT_TRUE(has_output_line(text.out, "  Status: INCOMPLETE (some changes may be missing)")) << text.out;
  // These routes write different things to standard output, so only what they must share is
  // checked: the exit code and the exact warning text, which also shows that it is printed once.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--git-diff"},
                                                  std::vector<std::string>{"-f", "jsonl"},
                                                  std::vector<std::string>{"-q"}}) {
    std::vector<std::string> args{"old.pbit", "page.pbit"};
    args.insert(args.end(), options.begin(), options.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, kReportWarning);
  }
  for (const char* format : {"json", "payload", "outcome"}) {
    SCOPED_TRACE(format);
    const RunResult run = diff({"old.pbit", "page.pbit", "-f", format});
    EXPECT_EQ(run.exit_code, 1);
    const json doc = parse_document(run.out);
    const std::string route = format;
    // The same report sits at three depths: the root of json, under "report" in payload, and under
    // "payload" then "report" in outcome. Each branch is a const lvalue, so the reference binds
    // into doc without a copy and doc must outlive it.
    const json& report = route == "json" ? doc : route == "payload" ? doc["report"] : doc["payload"]["report"];
    EXPECT_EQ(report["complete"], false);
    EXPECT_EQ(report["warnings"], json::array({kReportText}));
  }
}

// The warning comes after the model's and before the permission bindings'.
TEST_F(PackageParts, TheWarningSitsBetweenTheModelsAndTheBindings) {
  // The same stream goes into both packages, so the queries are equal and its only trace is the
  // permission bindings warning, expected once although two packages hold it.
  const std::string mashup = testing::unverifiable_mashup_stream("section Section1;\r\nshared Q = 1;");
  Parts other = Parts{};
  other.layout = "{}";
  other.diagram = R"({"nodes": []})";
  write("old.pbix", package(Parts{}, kSchema, &mashup));
  // "{" is cut-off JSON. Because the package also has queries it still opens, and the unreadable
  // model becomes a warning rather than exit 2.
  write("new.pbix", package(other, "{", &mashup));
  const RunResult run = diff({"old.pbix", "new.pbix", "-f", "jsonl"});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> warnings = output_lines(run.err);
  // Stops the test here on a wrong count, since the checks below index three elements.
  ASSERT_EQ(warnings.size(), 3u) << run.err;
  EXPECT_TRUE(warnings[0].starts_with("Warning: The model of the new input could not be compared: ")) << run.err;
  // Two unread parts differ, yet they share one warning: the report comes first, then the diagram
  // after a semicolon.
  EXPECT_EQ(warnings[1],
            "Warning: the report (Report/Layout) differs; report pages and visuals are not compared; the package "
            "part DiagramLayout differs and is not compared");
  EXPECT_TRUE(warnings[2].starts_with("Warning: [CSIGHT_DM_009]")) << run.err;
}

TEST_F(PackageParts, TableAndMeasurePropertiesAreReported) {
  // The raw strings use the delimiter j because the DAX text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const std::string old_schema = R"j({"model": {"tables": [{"name": "Sales",
      "columns": [{"name": "Key", "dataType": "int64"}],
      "measures": [{"name": "# Orders", "expression": "COUNTROWS(Sales)", "formatString": "0"}]}]}})j";
  // The measure's expression stays the same, so no definition change is expected. Only two
  // properties differ: isHidden, absent before, and formatString.
  const std::string new_schema = R"j({"model": {"tables": [{"name": "Sales", "isHidden": true,
      "columns": [{"name": "Key", "dataType": "int64"}],
      "measures": [{"name": "# Orders", "expression": "COUNTROWS(Sales)", "formatString": "#,0"}]}]}})j";
  write("old.pbit", package(Parts{}, old_schema));
  write("new.pbit", package(Parts{}, new_schema));

  const RunResult text = diff({"old.pbit", "new.pbit"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.err, "");
  const std::vector<std::string> expected = {
      "Model:",
      "  Table \"Sales\": hidden changed: <none> -> true",
      "  Measure \"Sales/# Orders\": format_string changed: 0 -> #,0",
      "",
      "---",
      "Summary:",
      "  Total changes: 2",
      "  Model changes: 2",
      "  Status: complete",
  };
  const std::vector<std::string> lines = output_lines(text.out);
  // Only the tail of the output is compared, leaving the lines before it open. The size check must
  // come first: it keeps lines.end() minus the expected size inside the vector.
  ASSERT_GE(lines.size(), expected.size()) << text.out;
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()),
            expected);

  // Here each property change becomes a pair of lines, the old value after "-" and the new one
  // after "+", in the same order as the text report.
  const RunResult git = diff({"old.pbit", "new.pbit", "--git-diff"});
  EXPECT_TRUE(git.out.ends_with("@@ Model @@\n- Table \"Sales\": hidden: <none>\n+ Table \"Sales\": hidden: true\n"
                                "- Measure \"Sales/# Orders\": format_string: 0\n"
                                "+ Measure \"Sales/# Orders\": format_string: #,0\n"))
      << git.out;

  const json report = parse_document(diff({"old.pbit", "new.pbit", "-f", "json"}).out);
  ASSERT_EQ(report["ops"].size(), 2u) << report.dump();
  // The table's operation comes before the measure's, as in the text output, so the measure is at
  // index 1.
  const json& measure = report["ops"][1];
  const json& strings = report["strings"];
  EXPECT_EQ(measure["kind"], "ModelObjectPropertyChanged");
  EXPECT_EQ(measure["object"], "measure");
  // Table, name, old and new hold indices into the strings array, while kind, object and field are
  // plain strings. Comparing the number itself with a text would fail.
  EXPECT_EQ(strings[measure["table"].get<std::size_t>()], "Sales");
  EXPECT_EQ(strings[measure["name"].get<std::size_t>()], "Sales/# Orders");
  EXPECT_EQ(measure["field"], "format_string");
  EXPECT_EQ(strings[measure["old"].get<std::size_t>()], "0");
  EXPECT_EQ(strings[measure["new"].get<std::size_t>()], "#,0");
  const json& table = report["ops"][0];
  EXPECT_EQ(table["object"], "table");
  // A table's operation has no name of its own, and a value that did not exist is left out rather
  // than written as null.
  EXPECT_FALSE(table.contains("name"));
  EXPECT_FALSE(table.contains("old"));
  // The property texts come last in the string table.
  EXPECT_EQ(strings.back(), "#,0");

  // Both property changes count as modified: nothing was added or removed as an object, even
  // though the hidden flag is new.
  const json outcome = parse_document(diff({"old.pbit", "new.pbit", "-f", "outcome"}).out);
  EXPECT_EQ(outcome["summary"]["counts"], json::parse(R"({"added": 0, "removed": 0, "modified": 2, "moved": 0})"));
  const RunResult jsonl = diff({"old.pbit", "new.pbit", "-f", "jsonl"});
  EXPECT_EQ(jsonl.exit_code, 1);
  // One header line and one line for each of the two operations.
  EXPECT_EQ(output_lines(jsonl.out).size(), 3u) << jsonl.out;
}

TEST_F(PackageParts, EncryptedPackagesSaySo) {
  // The stream name is what marks the file as encrypted. The contents are filler, so the message
  // must come without any attempt to decrypt them.
  const std::string encrypted =
      testing::compound_file({{"EncryptionInfo", "info"}, {"EncryptedPackage", std::string(4096, 'x')}});
  write("locked.pbix", encrypted);
  // The same bytes under both extensions, to reach the message through the package route and
  // through the workbook route.
  write("locked.xlsx", encrypted);
  write("open.pbix", package(Parts{}));
  testing::XlsxWriter book;
  book.sheet("Sheet1", {testing::num("A1", 1)});
  write("open.xlsx", book);
  // The counterpart: also a compound file, but without an EncryptedPackage stream, so it must get
  // the general container error and not the advice about encryption.
  write("binary.xlsx", testing::compound_file({{"Workbook", std::string(4096, 'x')}}));
  const std::string message =
      "[CSIGHT_CTR_008] the file is encrypted (an OLE compound file holding an EncryptedPackage stream); it cannot "
      "be read without its key. Suggestion: remove the sensitivity label or save an unencrypted copy.";
  // The old file of each pair is readable, so the error can only come from the locked one, whose
  // name must stand directly before the message.
  for (const auto& [old_file, new_file] : {std::pair{"open.pbix", "locked.pbix"}, std::pair{"open.xlsx", "locked.xlsx"}}) {
    SCOPED_TRACE(new_file);
    const RunResult run = diff({old_file, new_file});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string(new_file) + ": " + message), std::string::npos) << run.err;
  }
  // Any other compound file is still not a ZIP container.
  const RunResult binary = diff({"open.xlsx", "binary.xlsx"});
  EXPECT_EQ(binary.exit_code, 2);
  EXPECT_NE(binary.err.find("[CSIGHT_CTR_003] not a ZIP container"), std::string::npos) << binary.err;
}

}  // namespace
}  // namespace gridlark
