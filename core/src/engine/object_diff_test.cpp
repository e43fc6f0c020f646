#include "core/src/engine/object_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/testing/op_summary.h"

namespace gridlark {
namespace {


struct NameFixture {
  const char* name;
  const char* refers_to;
};

Workbook with_names(StringPool& pool, std::vector<NameFixture> names) {
  Workbook wb;
  for (const NameFixture& want : names) {
    wb.named_ranges.push_back({std::nullopt, pool.intern(want.name), pool.intern(want.refers_to)});
  }
  return wb;
}

TEST(ObjectDiff, DefinedNames) {
  struct Case {
    const char* name;
    std::vector<NameFixture> old_names;
    std::vector<NameFixture> new_names;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"none", {}, {}, {}},
      {"case-only rename, same definition", {{"Total", "=A1"}}, {{"TOTAL", "=A1"}}, {}},
      {"case-only rename, new definition",
       {{"Total", "=A1"}},
       {{"TOTAL", "=A2"}},
       {"NamedRangeChanged TOTAL =A1 -> =A2"}},
      {"definition changes only in case",
       {{"Rate", "=Sheet1!$a$1"}},
       {{"Rate", "=Sheet1!$A$1"}},
       {"NamedRangeChanged Rate =Sheet1!$a$1 -> =Sheet1!$A$1"}},
      {"key order, not list order",
       {{"beta", "=B1"}},
       {{"alpha", "=A1"}},
       {"NamedRangeAdded alpha", "NamedRangeRemoved beta"}},
      {"later of equal keys wins",
       {{"Rate", "=A1"}, {"RATE", "=A2"}},
       {{"rate", "=A2"}},
       {}},
      {"workbook and sheet scope are different keys",
       {{"Rate", "=A1"}},
       {{"Rate", "=A1"}, {"Sheet1!Rate", "=B1"}},
       {"NamedRangeAdded Sheet1!Rate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    Workbook old_wb = with_names(pool, c.old_names);
    Workbook new_wb = with_names(pool, c.new_names);
    EXPECT_EQ(testing::op_summaries(diff_named_ranges(old_wb, new_wb, pool), pool), c.expected);
  }
}

struct ChartFixture {
  const char* sheet;
  std::optional<std::uint32_t> sheet_id;
  const char* name;
  u128 hash;
};

Workbook with_charts(StringPool& pool, std::vector<ChartFixture> charts) {
  Workbook wb;
  for (const ChartFixture& want : charts) {
    ChartObject chart;
    chart.sheet = pool.intern(want.sheet);
    chart.sheet_id = want.sheet_id;
    chart.name = pool.intern(want.name);
    chart.content_hash = want.hash;
    wb.charts.push_back(chart);
  }
  return wb;
}

TEST(ObjectDiff, Charts) {
  struct Case {
    const char* name;
    std::vector<ChartFixture> old_charts;
    std::vector<ChartFixture> new_charts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"sheet renamed, chart unchanged", {{"Data", 1, "Sales", 7}}, {{"Input", 1, "Sales", 7}}, {}},
      {"sheet renamed, chart changed",
       {{"Data", 1, "Sales", 7}},
       {{"Input", 1, "Sales", 8}},
       {"ChartChanged Input/Sales"}},
      {"chart renamed within its sheet",
       {{"Data", 1, "Sales", 7}},
       {{"Data", 1, "Revenue", 7}},
       {"ChartAdded Data/Revenue", "ChartRemoved Data/Sales"}},
      {"no sheetIds: matched by names, case-insensitively",
       {{"Data", std::nullopt, "Sales", 7}},
       {{"DATA", std::nullopt, "sales", 9}},
       {"ChartChanged DATA/sales"}},
      {"sheetId ambiguous on the old side",
       {{"Data", 4, "Sales", 7}, {"Other", 4, "Costs", 7}},
       {{"Data", 4, "Sales", 7}},
       {"ChartAdded Data/Sales", "ChartRemoved Data/Sales", "ChartRemoved Other/Costs"}},
      {"sheetId changed: each side removed and added by id",
       {{"Data", 1, "Sales", 7}},
       {{"Data", 2, "Sales", 7}},
       {"ChartRemoved Data/Sales", "ChartAdded Data/Sales"}},
      {"one side without sheetId: the name pass pairs them",
       {{"Data", std::nullopt, "Sales", 7}},
       {{"Data", 3, "Sales", 8}},
       {"ChartAdded Data/Sales", "ChartRemoved Data/Sales"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    Workbook old_wb = with_charts(pool, c.old_charts);
    Workbook new_wb = with_charts(pool, c.new_charts);
    EXPECT_EQ(testing::op_summaries(diff_charts(old_wb, new_wb, pool), pool), c.expected);
  }
}

TEST(ObjectDiff, AmbiguousChartSheetIdsIgnoresCaseAndMissingIds) {
  StringPool pool;
  Workbook wb = with_charts(pool, {{"Data", 1, "a", 0},
                                   {"DATA", 1, "b", 0},
                                   {"Data", std::nullopt, "c", 0},
                                   {"X", 2, "d", 0},
                                   {"Y", 2, "e", 0},
                                   {"Z", 2, "f", 0}});
  EXPECT_EQ(ambiguous_chart_sheet_ids(wb.charts, pool), (std::set<std::uint32_t>{2}));
}

TEST(ObjectDiff, NormalizeLineEndings) {
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\nd\r\r\ne\r"), "a\nb\nc\nd\n\ne\n");
  EXPECT_EQ(normalize_line_endings(""), "");
}

TEST(ObjectDiff, VbaModules) {
  StringPool pool;
  auto module = [&](const char* name, std::string code, std::uint8_t type = 0) {
    return VbaModule{pool.intern(name), type, std::move(code)};
  };
  using Modules = std::optional<std::vector<VbaModule>>;
  struct Case {
    const char* name;
    Modules old_modules;
    Modules new_modules;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no projects", std::nullopt, std::nullopt, {}},
      {"line endings and module type only",
       Modules{{module("Module1", "Sub A()\r\nEnd Sub\r\n"), module("Sheet1", "x\ry", 3)}},
       Modules{{module("module1", "Sub A()\nEnd Sub\n"), module("Sheet1", "x\ny", 0)}},
       {}},
      {"project on the new side only, in key order",
       std::nullopt,
       Modules{{module("Zed", ""), module("alpha", ""), module("Beta", "")}},
       {"VbaModuleAdded alpha", "VbaModuleAdded Beta", "VbaModuleAdded Zed"}},
      {"changed, removed",
       Modules{{module("Calc", "a = 1"), module("Old", "")}},
       Modules{{module("CALC", "a = 2")}},
       {"VbaModuleChanged CALC", "VbaModuleRemoved Old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::op_summaries(diff_vba_modules(c.old_modules, c.new_modules, pool), pool),
              c.expected);
  }
}

}  // namespace
}  // namespace gridlark
