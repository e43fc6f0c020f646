/*
 * Checks the object comparisons with tables of small cases. A case builds an old and a new
 * workbook or module list from literals, runs the comparison and matches the operations, rendered
 * as text, against an expected list. The lists are compared as vectors, so the order of operations
 * is tested along with their content. Both sides of a case intern into the same pool, which the
 * comparison of ids relies on.
 */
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

// Leaves the scope empty for each name, so a prefix such as Sheet1! is just part of the name's
// text here.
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
  // No renames or axes are passed in this test, so definitions must match to the letter and $a$1
  // differs from $A$1. In the duplicate case the key rate ends at the second old entry, =A2, which
  // equals the new definition, so nothing is reported. The scope case yields two keys, rate and
  // sheet1!rate.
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

// Names follow the sheets as formulas do: the sheet pairing renames their
// prefixes and scopes, and the rows the alignment inserted move their
// references.
TEST(ObjectDiff, DefinedNamesFollowTheSheets) {
  struct Name {
    const char* scope;  // null: the workbook's
    const char* name;
    const char* refers_to;
  };
  struct Case {
    const char* name;
    std::vector<Name> old_names, new_names;
    bool follow;
    std::vector<std::string> expected;
  };
  // Inserting a row moves $B$5 to $B$6, so only $B$6 counts as the same definition; $B$7 is a real
  // change. For the scoped names, the rename gives old Data!Rate the key sales!rate, which is why
  // a changed definition shows as one NamedRangeChanged instead of a removal plus an addition. The
  // reported old definition keeps its original text, Data!$A$1.
  const Case cases[] = {
      {"a reference below the inserted row", {{nullptr, "Total", "Summary!$B$5"}},
       {{nullptr, "Total", "Summary!$B$6"}}, true, {}},
      {"the same without the sheets' changes", {{nullptr, "Total", "Summary!$B$5"}},
       {{nullptr, "Total", "Summary!$B$6"}}, false, {"NamedRangeChanged Total Summary!$B$5 -> Summary!$B$6"}},
      {"a reference that now points elsewhere", {{nullptr, "Total", "Summary!$B$5"}},
       {{nullptr, "Total", "Summary!$B$7"}}, true, {"NamedRangeChanged Total Summary!$B$5 -> Summary!$B$7"}},
      {"a renamed sheet's prefix and its scoped name", {{"Data", "Data!Rate", "Data!$A$1"}},
       {{"Sales", "Sales!Rate", "Sales!$A$1"}}, true, {}},
      {"a scoped name of a renamed sheet whose definition changed", {{"Data", "Data!Rate", "Data!$A$1"}},
       {{"Sales", "Sales!Rate", "Sales!$A$2"}}, true, {"NamedRangeChanged Sales!Rate Data!$A$1 -> Sales!$A$2"}},
  };
  // Summary gained a row above its fifth (old index 4 became 5).
  std::vector<std::uint32_t> rows(10);
  // Indexes are zero-based: sheet row 5 is index 4 and maps to 5, which is row 6, while rows 1 to
  // 4 stay in place.
  for (std::uint32_t r = 0; r < rows.size(); ++r) rows[r] = r < 4 ? r : r + 1;
  const std::vector<SheetAxes> axes{{"Summary", AxisMap(rows, 1), AxisMap()}};
  const std::vector<SheetRename> renames{{"Data", "Sales"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    auto book = [&](const std::vector<Name>& names) {
      Workbook wb;
      for (const Name& n : names) {
        wb.named_ranges.push_back({n.scope ? std::optional(pool.intern(n.scope)) : std::nullopt, pool.intern(n.name),
                                   pool.intern(n.refers_to)});
      }
      return wb;
    };
    const Workbook old_wb = book(c.old_names), new_wb = book(c.new_names);
    // The short call uses the empty default renames and axes, which shows that the same pair of
    // books differs once the sheets' changes are withheld.
    const std::vector<DiffOp> ops = c.follow ? diff_named_ranges(old_wb, new_wb, pool, renames, axes)
                                             : diff_named_ranges(old_wb, new_wb, pool);
    EXPECT_EQ(testing::op_summaries(ops, pool), c.expected);
  }
}

// The hash is an arbitrary small number; only whether it is equal on both sides matters to the
// comparison.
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
  // Operations of the id pass come before those of the name pass, which explains orders that are
  // not alphabetical. In the ambiguous case, old id 4 names both Data and Other, so the old side
  // has no id keys: the new chart is added by id and marked, then both old charts are removed by
  // name. A chart with an id on the new side only runs the same way, giving an addition and then a
  // removal.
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
  // Data and DATA share the key data, so id 1 is unambiguous. Id 2 has three sheet names but
  // appears once in the resulting set.
  Workbook wb = with_charts(pool, {{"Data", 1, "a", 0},
                                   {"DATA", 1, "b", 0},
                                   {"Data", std::nullopt, "c", 0},
                                   {"X", 2, "d", 0},
                                   {"Y", 2, "e", 0},
                                   {"Z", 2, "f", 0}});
  EXPECT_EQ(ambiguous_chart_sheet_ids(wb.charts, pool), (std::set<std::uint32_t>{2}));
}

TEST(ObjectDiff, NormalizeLineEndings) {
  // In the run CR CR LF the first CR is a line end of its own and the CR LF pair is another, so
  // two newlines result. The final CR has no character after it to look at.
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\nd\r\r\ne\r"), "a\nb\nc\nd\n\ne\n");
  EXPECT_EQ(normalize_line_endings(""), "");
}

TEST(ObjectDiff, VbaModules) {
  StringPool pool;
  // The cases hold ids made by this helper while the table is built, so one pool serves the whole
  // test instead of a new one for each case.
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
  // Keys are lower-cased for ordering, so alpha precedes Beta and Zed although capitals sort first
  // as bytes. The printed name is the new side's spelling for a changed module, as with CALC, and
  // the old side's for a removed one.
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
