// End-to-end checks of the queries of Power BI packages: those a package
// keeps in its model when it has no DataMashup, compared against a
// DataMashup's, and query groups named by their paths.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/src/testing/diff_run_test.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using nlohmann::json;
using testing::parse_document;
using testing::run_gridlark;
using testing::RunResult;

std::string with_mashup(const std::string& mashup, const std::string& schema) {
  return testing::ZipWriter().add("DataMashup", mashup).add("DataModelSchema", schema).add("Report/Layout", "{}").finish();
}

std::string model_only(const std::string& schema) {
  return testing::ZipWriter().add("DataModelSchema", schema).add("Report/Layout", "{}").finish();
}

// The model of a template: Sales loads through one M partition, Param and
// Helper are shared expressions. `helper` is Helper's M text.
std::string schema_with_m(const std::string& helper) {
  return R"j({"model": {"tables": [{"name": "Sales", "columns": [{"name": "Key"}],
      "partitions": [{"name": "Sales-5e1c", "mode": "import",
                      "source": {"type": "m", "expression": ["let", "    Source = Table.FromRows({{1}})", "in", "    Source"]}}]}],
    "expressions": [{"name": "Param", "kind": "m", "expression": "\"x\" meta [IsParameterQuery=true]"},
                    {"name": "Helper", "kind": "m", "expression": ")j" +
         helper + R"("}]}})";
}

// The same queries in a DataMashup, laid out as its section document lays
// them out, each loading to the model.
std::string mashup_of_template() {
  const std::string section =
      "section Section1;\r\n\r\nshared Sales = let\r\n    Source = Table.FromRows({{1}})\r\nin\r\n    Source;\r\n\r\n"
      "shared Param = \"x\" meta [IsParameterQuery=true];\r\n\r\nshared Helper = let a = 2 in a;";
  std::string items;
  for (const char* name : {"Section1/Sales", "Section1/Param", "Section1/Helper"}) {
    items += testing::metadata_item(name, {{"FillEnabled", "l0"}, {"FillToDataModelEnabled", "l1"}});
  }
  return testing::unverifiable_mashup_stream(section, items);
}

std::vector<std::string> query_ops(const std::string& report) {
  std::vector<std::string> ops;
  const json document = parse_document(report);
  for (const json& op : document["ops"]) {
    const std::string kind = op["kind"];
    if (kind.starts_with("Query")) ops.push_back(kind);
  }
  return ops;
}

using PackageQueries = testing::DiffRunTest;

TEST_F(PackageQueries, QueriesKeptInTheModelPairWithTheDataMashups) {
  write("with_mashup.pbit", with_mashup(mashup_of_template(), schema_with_m("let a = 2 in a")));
  write("successor.pbit", model_only(schema_with_m("let a = 3 in a")));
  write("same.pbit", model_only(schema_with_m("let  a = 2  in  a")));

  // Across the two stores only the one edit counts: the layouts, the load
  // settings the model does not keep and a re-spaced text do not.
  for (const auto& [old_file, new_file] : {std::pair{"with_mashup.pbit", "successor.pbit"},
                                           std::pair{"successor.pbit", "with_mashup.pbit"}}) {
    for (const char* preset : {"--fast", "--precise"}) {
      SCOPED_TRACE(std::string(old_file) + " " + preset);
      const RunResult run = diff({old_file, new_file, "-f", "json", preset});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(query_ops(run.out), std::vector<std::string>{"QueryDefinitionChanged"}) << run.out;
      const json report = parse_document(run.out);
      EXPECT_EQ(report["strings"][report["ops"][0]["name"].get<std::size_t>()], "Section1/Helper");
      EXPECT_EQ(report["complete"], true);
    }
  }
  const RunResult same = diff({"with_mashup.pbit", "same.pbit"});
  EXPECT_EQ(same.exit_code, 0) << same.out;
  // Within the model the queries compare as any two definitions do.
  const RunResult models = diff({"same.pbit", "successor.pbit"});
  EXPECT_EQ(models.exit_code, 1);
  EXPECT_NE(models.out.find("  Query \"Section1/Helper\": definition changed (semantic change)\n"), std::string::npos)
      << models.out;
  EXPECT_EQ(models.err, "");

  const RunResult info = run_gridlark({"info", "--queries", "successor.pbit"}, dir_);
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(info.out,
            "PBIX/PBIT: successor.pbit\n\nPower Query (kept in the model):\n  Top-level: 3\n  - Section1/Helper\n"
            "  - Section1/Param\n  - Section1/Sales\n");
}

// Groups get new ids whenever the application saves; their names are what
// a query's group is.
TEST_F(PackageQueries, QueryGroupsCompareByTheirPaths) {
  const auto groups_item = [](const std::string& list) {
    std::string escaped;
    for (const char c : list) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
    return "<Item><ItemLocation><ItemType>AllFormulas</ItemType><ItemPath/></ItemLocation><StableEntries>"
           "<Entry Type=\"QueryGroups\" Value=\"s" + escaped + "\"/></StableEntries></Item>";
  };
  const std::string section = "section Section1;\r\nshared A = 1;\r\nshared B = 2;";
  const std::string old_mashup = testing::query_mashup_stream(
      section, groups_item(R"([{"id":"g1","name":"Catalog","parentId":null},{"id":"g2","name":"Users","parentId":"g1"}])") +
                   testing::metadata_item("Section1/A", {{"QueryGroupID", "sg1"}}) +
                   testing::metadata_item("Section1/B", {{"QueryGroupID", "sg2"}}));
  const std::string new_mashup = testing::query_mashup_stream(
      section, groups_item(R"([{"id":"h1","name":"Catalog","parentId":null},{"id":"h2","name":"Users","parentId":"h1"},
                               {"id":"h3","name":"Other","parentId":null}])") +
                   testing::metadata_item("Section1/A", {{"QueryGroupID", "sh1"}}) +
                   testing::metadata_item("Section1/B", {{"QueryGroupID", "sh3"}}));
  const std::string schema = R"({"model": {"tables": []}})";
  write("old.pbit", with_mashup(old_mashup, schema));
  write("new.pbit", with_mashup(new_mashup, schema));
  const RunResult run = diff({"old.pbit", "new.pbit"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("\n  Query \"Section1/B\": group_path changed: Catalog/Users \xE2\x86\x92 Other\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  Query changes: 1\n"), std::string::npos) << run.out;
  const RunResult info = run_gridlark({"info", "--queries", "old.pbit"}, dir_);
  EXPECT_NE(info.out.find("  - Section1/B  [connection-only]  [group=Catalog/Users]\n"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace gridlark
