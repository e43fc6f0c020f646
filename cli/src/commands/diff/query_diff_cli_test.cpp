// End-to-end checks of the query operations of `gridlark diff`: where they
// stand among the other operations in every format, what they carry, and
// the real workbooks of the shared corpus.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::run_gridlark;
using testing::RunResult;

class QueryDiffCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("gridlark_query_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) { std::ofstream(dir_ / name, std::ios::binary) << bytes; }
  RunResult diff(std::vector<std::string> args) {
    args.insert(args.begin(), "diff");
    return run_gridlark(args, dir_);
  }

  fs::path dir_;
};

struct Book {
  std::string query;           // the definition of Section1/Q
  std::vector<double> row1{1};  // A1, B1, ...
  bool defined_name = false;    // "Total" -> Sheet1!$A$1
};

// A one-sheet workbook whose DataMashup (no bindings) holds one query.
std::string workbook(const Book& book) {
  std::vector<testing::TestCell> cells;
  for (std::size_t col = 0; col < book.row1.size(); ++col)
    cells.push_back(testing::num(std::string(1, static_cast<char>('A' + col)) + "1", book.row1[col]));
  testing::XlsxWriter writer;
  writer.sheet("Sheet1", cells);
  if (book.defined_name) writer.defined_name("Total", "Sheet1!$A$1");
  const std::string section = "section Section1;\nshared Q = " + book.query + ";";
  writer.part("customXml/item1.xml",
              testing::custom_xml_item(testing::base64_of(testing::query_mashup_stream(section))));
  return writer.build();
}

std::string nested_braces(const char* inner) {
  return std::string(200000, '{') + inner + std::string(200000, '}');
}

// Our documents nest a few levels; anything deeper is refused.
json parse_document(const std::string& text) {
  return json::parse(text, [](int depth, json::parse_event_t, json&) {
    if (depth > 32) throw std::runtime_error("document nested too deep");
    return true;
  });
}

// The operations of a json or jsonl run, and the string table they index.
struct Ops {
  std::vector<json> ops;
  std::vector<std::string> strings;

  // "kind name" per operation, the name resolved ("kind" alone without one).
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const json& op : ops) {
      std::string label = op.at("kind").get<std::string>();
      if (op.contains("name")) label += " " + strings.at(op.at("name").get<std::size_t>());
      out.push_back(label);
    }
    return out;
  }
};

Ops ops_of(const std::string& format, const std::string& out) {
  Ops result;
  if (format == "json") {
    const json doc = parse_document(out);
    result.strings = doc.at("strings").get<std::vector<std::string>>();
    result.ops = doc.at("ops").get<std::vector<json>>();
    return result;
  }
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    json record = parse_document(line);
    if (record.at("kind") == "Header")
      result.strings = record.at("strings").get<std::vector<std::string>>();
    else
      result.ops.push_back(std::move(record));
  }
  return result;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Each fragment is found after the one before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& fragments) {
  std::size_t from = 0;
  for (const std::string& fragment : fragments) {
    const std::size_t at = text.find(fragment, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << fragment << "\n" << text;
    from = at + fragment.size();
  }
}

TEST_F(QueryDiffCli, TextReports) {
  struct Case {
    const char* label;
    Book old_book;
    Book new_book;
    std::vector<std::string> args;
    std::vector<std::string> in_order;
  };
  const std::vector<Case> cases = {
      // Too deep to parse: the texts are compared, so there is no detail line.
      {"deep braces", {nested_braces("1")}, {nested_braces("2")}, {},
       {"\nPower Query:\n  Query \"Section1/Q\": definition changed (semantic change)\n\n---\n",
        "  Query changes: 1\n", "  Status: complete\n"}},
      {"defined name first", {"1"}, {"2", {1}, true}, {},
       {"  Named range \"Total\": ADDED\n", "  Query \"Section1/Q\": definition changed (semantic change)\n"}},
      // The limit counts every operation: one edit, then nothing, the query
      // included; room for all three leaves the report complete.
      {"at max ops", {"1", {1, 2}}, {"2", {3, 4}}, {"--max-ops", "1"},
       {"  Cell A1: 1 \xE2\x86\x92 3\n", "  Total changes: 1\n", "  Cell edits: 1\n", "  Status: INCOMPLETE"}},
      {"within max ops", {"1", {1, 2}}, {"2", {3, 4}}, {"--max-ops", "3"},
       {"  Cell A1: 1 \xE2\x86\x92 3\n", "  Cell B1: 2 \xE2\x86\x92 4\n",
        "  Query \"Section1/Q\": definition changed (semantic change)\n", "  Total changes: 3\n",
        "  Status: complete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write("old.xlsx", workbook(c.old_book));
    write("new.xlsx", workbook(c.new_book));
    std::vector<std::string> args{"old.xlsx", "new.xlsx"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = diff(args);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    expect_in_order(run.out, c.in_order);
  }
}

TEST_F(QueryDiffCli, DocumentsAndLines) {
  struct Case {
    const char* label;
    Book old_book;
    Book new_book;
    std::vector<std::string> args;
    std::vector<std::string> labels;  // every operation, in order
    const char* change_kind;          // of the last operation, a QueryDefinitionChanged
    bool equal_hashes;
    bool detail;
  };
  const std::vector<Case> cases = {
      {"formatting only", {"let a = 1 in a"}, {"LET a = 1 IN (a) /*c*/"}, {},
       {"QueryDefinitionChanged Section1/Q"}, "formatting_only", true, false},
      // Without the syntax trees the texts' hashes differ and nothing is parsed.
      {"formatting under --fast", {"let a = 1 in a"}, {"LET a = 1 IN (a) /*c*/"}, {"--fast"},
       {"QueryDefinitionChanged Section1/Q"}, "semantic", false, false},
      {"deep braces", {nested_braces("1")}, {nested_braces("2")}, {},
       {"QueryDefinitionChanged Section1/Q"}, "semantic", false, false},
      {"defined name first", {"1"}, {"2", {1}, true}, {},
       {"NamedRangeAdded Total", "QueryDefinitionChanged Section1/Q"}, "semantic", false, true},
  };
  for (const Case& c : cases) {
    write("old.xlsx", workbook(c.old_book));
    write("new.xlsx", workbook(c.new_book));
    for (const std::string format : {"json", "jsonl"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + format);
      std::vector<std::string> args{"old.xlsx", "new.xlsx", "-f", format};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult run = diff(args);
      EXPECT_EQ(run.exit_code, 1) << run.err;
      const Ops ops = ops_of(format, run.out);
      ASSERT_EQ(ops.labels(), c.labels) << run.out;
      const json& changed = ops.ops.back();
      EXPECT_EQ(changed.at("change_kind"), c.change_kind);
      EXPECT_EQ(changed.at("old_hash") == changed.at("new_hash"), c.equal_hashes) << changed;
      EXPECT_EQ(changed.contains("semantic_detail"), c.detail) << changed;
    }
  }
}

// Real workbooks whose bindings cannot be checked here: one warning each,
// and the query operations after every other operation.
TEST_F(QueryDiffCli, CorpusWorkbooks) {
  const fs::path pq = testing::corpus_dir() / "pq";
  struct Case {
    const char* old_file;
    const char* new_file;
    bool only_queries;                // no operation but the query ones
    std::vector<std::string> queries;  // the last operations
  };
  const std::vector<Case> cases = {
      {"apress/Ch2Source/Demos/Excel table.xlsx", "apress/Ch5Source/Demos/Excel table.xlsx", true,
       {"QueryAdded Section1/Query1"}},
      // No DataMashup before: the new queries in the order of the section.
      {"ewc3__test_fixtures_no-powerquery.xlsx", "ewc3__test_fixtures_complex.xlsm", false,
       {"QueryAdded Section1/fGetNamedRange", "QueryAdded Section1/RawInput", "QueryAdded Section1/FinalTable"}},
      // A DataMashup without queries before: the new ones in byte order.
      {"hohlick__RowsOutline_ExcelWorksheetsRowOutlines_TesterDataSet.xlsx",
       "hohlick__RowsOutline_ExcelWorksheetsRowOutlines_Tester.xlsx", false,
       {"QueryAdded Section1/ExcelWorksheetsRowOutlines", "QueryAdded Section1/FullPath",
        "QueryAdded Section1/FullPathAndSheetList", "QueryAdded Section1/FullPathAndSheetName",
        "QueryAdded Section1/FullPathAndSheetNameLoad", "QueryAdded Section1/FullPathOnly"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_file);
    const fs::path old_path = pq / c.old_file;
    const fs::path new_path = pq / c.new_file;
    if (!fs::exists(old_path) || !fs::exists(new_path)) GTEST_SKIP() << "corpus not present: " << pq;
    const RunResult lines = diff({old_path.string(), new_path.string(), "-f", "jsonl"});
    EXPECT_EQ(lines.exit_code, 1);
    EXPECT_EQ(occurrences(lines.err, "[CSIGHT_DM_009]"), 1u) << lines.err;
    const std::vector<std::string> labels = ops_of("jsonl", lines.out).labels();
    ASSERT_GE(labels.size(), c.queries.size());
    if (c.only_queries) {
      EXPECT_EQ(labels.size(), c.queries.size());
    }
    EXPECT_EQ(std::vector<std::string>(labels.end() - static_cast<std::ptrdiff_t>(c.queries.size()), labels.end()),
              c.queries);

    const RunResult text = diff({old_path.string(), new_path.string()});
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_EQ(occurrences(text.err, "[CSIGHT_DM_009]"), 1u) << text.err;
    expect_in_order(text.out, {"\nPower Query:\n", fmt::format("  Query changes: {}\n", c.queries.size())});
    if (c.only_queries) {
      EXPECT_NE(text.out.find("  Total changes: 1\n"), std::string::npos) << text.out;
    }
  }
}

}  // namespace
}  // namespace gridlark
