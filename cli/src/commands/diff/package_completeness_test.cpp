// End-to-end checks of what makes a diff of Power Query and Power BI inputs
// incomplete: permission bindings that cannot be checked never do on their
// own; a model that is there but not read, a model read by the fallback and
// records the diff leaves out as repeats always do.
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using nlohmann::json;
using testing::parse_document;
using testing::RunResult;

// Ends in a newline and is compared with the whole of standard error, so a second copy of the
// warning, one for each input, would fail the test.
constexpr const char* kUnverifiable =
    "Warning: [CSIGHT_DM_009] Permission bindings are DPAPI-encrypted and could not be validated on this platform; "
    "permissions have been defaulted to FirewallEnabled=true and WorkbookGroupType=null to match Excel fallback "
    "behavior.\n";

// One query is enough: the inputs are compared with themselves or with the same section, so no
// query operation is expected.
const std::string kSection = "section Section1;\r\nshared Q = 1;";

// Column A is filled because some cases run this workbook with `--database --keys A`. The mashup
// is wrapped as base64 in a custom XML part, the way a workbook carries its queries.
std::string pq_workbook() {
  testing::XlsxWriter writer;
  writer.sheet("Sheet1", {testing::num("A1", 1), testing::num("B1", 2)});
  writer.part("customXml/item1.xml",
              testing::custom_xml_item(testing::base64_of(testing::unverifiable_mashup_stream(kSection))));
  return writer.build();
}

// A null pointer leaves the part out altogether, which is not the same as passing an empty text:
// that would add an empty part. The tests depend on this to tell a package without a model from
// one whose model has no table list.
std::string package(const std::string* mashup, const std::string* schema, bool binary_model = false) {
  testing::ZipWriter zip;
  zip.add("Report/Layout", "{}");
  if (mashup != nullptr) zip.add("DataMashup", *mashup);
  if (schema != nullptr) zip.add("DataModelSchema", *schema);
  // The length is given because the first byte is zero; without it the string would end there and
  // the part would be empty.
  if (binary_model) zip.add("DataModel", std::string("\x00\x01\x02", 3));
  return zip.finish();
}

// Compares whole lines, leading spaces included, so "  Status: complete" is not satisfied by a
// longer line that merely contains it.
bool has_line(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string each; std::getline(in, each);) {
    if (each == line) return true;
  }
  return false;
}

using PackageCompleteness = testing::DiffRunTest;

// Every route that reports completeness, on a self-diff whose only warning
// is the binding one: exit 0, complete, the warning once on standard error.
TEST_F(PackageCompleteness, BindingWarningsAloneLeaveTheResultComplete) {
  const std::string mashup = testing::unverifiable_mashup_stream(kSection);
  const std::string schema = R"({"model": {"tables": [{"name": "T", "columns": [{"name": "Key"}]}]}})";
  write("book.xlsx", pq_workbook());
  write("template.pbit", package(&mashup, &schema));
  // `route` says where completeness can be read. JSON lines are marked "exit" because only the
  // exit code is checked for them; for the others the output is examined as well.
  const struct {
    const char* file;
    std::vector<std::string> options;
    const char* route;  // how completeness shows
  } cases[] = {
      {"book.xlsx", {}, "text"},
      {"book.xlsx", {"-f", "json"}, "json"},
      {"book.xlsx", {"-f", "jsonl"}, "exit"},
      {"book.xlsx", {"-f", "payload"}, "payload"},
      {"book.xlsx", {"-f", "outcome"}, "outcome"},
      {"book.xlsx", {"--database", "--keys", "A"}, "text"},
      {"book.xlsx", {"--database", "--keys", "A", "-f", "jsonl"}, "exit"},
      {"template.pbit", {}, "text"},
      {"template.pbit", {"-f", "json"}, "json"},
      {"template.pbit", {"-f", "jsonl"}, "exit"},
      {"template.pbit", {"-f", "payload"}, "payload"},
      {"template.pbit", {"-f", "outcome"}, "outcome"},
  };
  for (const auto& c : cases) {
    // The same file on both sides leaves no difference to report, so an exit code other than 0
    // could come only from an incomplete result.
    std::vector<std::string> args{c.file, c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.err, kUnverifiable);
    const std::string route = c.route;
    if (route == "text") {
      EXPECT_TRUE(has_line(run.out, "  Status: complete")) << run.out;
    } else if (route != "exit") {
      const json doc = parse_document(run.out);
      // The same report sits at a different depth in each format: the document itself for json,
      // under "report" for payload, and under "payload" and then "report" for outcome.
      const json& report = route == "json" ? doc : route == "payload" ? doc["report"] : doc["payload"]["report"];
      EXPECT_EQ(report["complete"], true);
      // Both inputs carry the same bindings, yet the report holds the warning once, as standard
      // error does.
      EXPECT_EQ(report["warnings"].size(), 1u);
      // An outcome states completeness twice, in the report and in its summary, and the two must
      // agree.
      if (route == "outcome") {
        EXPECT_EQ(doc["summary"]["complete"], true);
      }
    }
  }
  // Beside another warning the result is incomplete, as that warning says.
  const std::string fallback = R"({"model": null})";
  // A null model has no table list, so this package brings a warning of its own beside the binding
  // one. The bindings' warning must still appear, but it is searched for and not compared whole
  // because it no longer stands alone.
  write("fallback.pbit", package(&mashup, &fallback));
  const RunResult other = diff({"fallback.pbit", "fallback.pbit"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_TRUE(has_line(other.out, "  Status: INCOMPLETE (some changes may be missing)")) << other.out;
  EXPECT_NE(other.err.find(kUnverifiable), std::string::npos) << other.err;
}

TEST_F(PackageCompleteness, PackagesWithoutAReadModel) {
  // This stream is built without the unverifiable bindings, so the runs below can expect an empty
  // standard error.
  const std::string mashup = testing::query_mashup_stream(kSection);
  const std::string schema = R"({"model": {"tables": [{"name": "T", "columns": [{"name": "Key"}]}]}})";
  write("queries.pbit", package(&mashup, nullptr));
  write("queries_and_model.pbit", package(&mashup, &schema));
  // Holds the same queries, but its model exists only as the binary part, with no schema beside
  // it.
  write("binary.pbix", package(&mashup, nullptr, true));

  // No model on either side: two empty models, nothing to report.
  const RunResult twins = diff({"queries.pbit", "queries.pbit"});
  EXPECT_EQ(twins.exit_code, 0);
  EXPECT_TRUE(has_line(twins.out, "No differences found.")) << twins.out;
  EXPECT_TRUE(has_line(twins.out, "  Status: complete")) << twins.out;
  EXPECT_EQ(twins.err, "");
  // No model against a model: its tables, both ways, and complete.
  for (const auto& [old_file, new_file, line] :
       {std::tuple{"queries.pbit", "queries_and_model.pbit", "  Table \"T\": ADDED"},
        std::tuple{"queries_and_model.pbit", "queries.pbit", "  Table \"T\": REMOVED"}}) {
    // The same two files are compared in both directions. A side without a model counts as an
    // empty one, so table T is added or removed and the result stays complete.
    SCOPED_TRACE(old_file);
    const RunResult run = diff({old_file, new_file});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has_line(run.out, line)) << run.out;
    EXPECT_TRUE(has_line(run.out, "  Status: complete")) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // A model stored in the binary form: not compared, and said so.
  const RunResult binary = diff({"queries_and_model.pbit", "binary.pbix", "-f", "jsonl"});
  EXPECT_EQ(binary.exit_code, 1);
  EXPECT_EQ(binary.err,
            "Warning: The model of the new input could not be compared: it is stored in the binary DataModel part, "
            "which is not read\n");
  // Table T exists only on the old side, but the new model was not read, so calling T removed
  // would be a false report.
  EXPECT_EQ(binary.out.find("TableRemoved"), std::string::npos) << binary.out;
}

TEST_F(PackageCompleteness, RepeatedRecordsAndTheFallbackAreWarnedAbout) {
  // Names are compared ignoring case; the first in the model's order (ties
  // by raw bytes: upper case first) is kept.
  const std::string repeats = R"({"model": {"tables": [
      {"name": "Sales", "columns": [{"name": "Amount", "dataType": "double"}, {"name": "AMOUNT", "dataType": "string"}],
       "measures": [{"name": "Total", "expression": "1"}, {"name": "total", "expression": "2"}]},
      {"name": "Dim", "columns": [{"name": "Key"}]}, {"name": "DIM", "columns": [{"name": "Other"}]}],
    "relationships": [{"fromTable": "Sales", "fromColumn": "Amount", "toTable": "Dim", "toColumn": "Key"},
                      {"fromTable": "sales", "fromColumn": "amount", "toTable": "dim", "toColumn": "key", "isActive": false}]}})";
  // The package has no mashup, so every warning below comes from the model.
  write("repeats.pbix", package(nullptr, &repeats));
  const RunResult run = diff({"repeats.pbix", "repeats.pbix"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(has_line(run.out, "No differences found.")) << run.out;
  EXPECT_TRUE(has_line(run.out, "  Status: INCOMPLETE (some changes may be missing)")) << run.out;
  // Each input is warned about separately, the old one first, even though both are the same file.
  // Within a side the order is tables, columns, measures, relationships. Each text names the
  // record that is left out: "DIM" sorts before "Dim" by raw bytes, so "DIM" is kept and "Dim" is
  // reported, and in the same way "Amount" gives way to "AMOUNT".
  std::string expected;
  for (const char* side : {"old", "new"}) {
    for (const char* what : {"table \"Dim\"", "column \"Amount\" of table \"Sales\"", "measure \"Sales/total\"",
                             "relationship sales[amount] -> dim[key]"}) {
      expected += "Warning: The model of the " + std::string(side) + " input repeats " + what +
                  "; only the first is compared\n";
    }
  }
  EXPECT_EQ(run.err, expected);

  // Three schemas without a table list: an empty object, a null model, and measures directly at
  // the top. All take the fallback, and the warning is the same whether or not there is a measure
  // to read.
  for (const std::string schema : {"{}", R"({"model": null})", R"({"measures": [{"name": "M", "expression": "1"}]})"}) {
    SCOPED_TRACE(schema);
    write("fallback.pbix", package(nullptr, &schema));
    const RunResult fallback = diff({"fallback.pbix", "fallback.pbix", "-f", "json"});
    EXPECT_EQ(fallback.exit_code, 1);
    // Nothing differs between the two equal files, so this flag and the exit code rest on the
    // fallback alone.
    EXPECT_EQ(parse_document(fallback.out)["complete"], false);
    EXPECT_EQ(fallback.err,
              "Warning: The model of the old input has no table list; only its measures were read\n"
              "Warning: The model of the new input has no table list; only its measures were read\n");
  }
}

}  // namespace
}  // namespace gridlark
