// Columns and rows inserted or deleted in a table with formulas, through
// `gridlark diff`, read as a user reads the text report: the formulas the
// application rewrote are no edit, the formulas a deleted column broke are
// one each, and a formula that now points elsewhere is one however alike it
// looks.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/src/testing/report_lines.h"

namespace gridlark {
namespace {

using testing::Lines;
using testing::Rows;

// The operation lines of the text report, in report order, of two sheets
// "Data" written as cell_texts.h writes cells.
Lines report_lines(const Rows& old_rows, const Rows& new_rows, const std::vector<std::string>& options = {}) {
  const auto book = [](const Rows& rows) { return testing::XlsxWriter().sheet("Data", testing::cells_of(rows)).build(); };
  return testing::diff_report_lines(book(old_rows), book(new_rows), options).lines;
}

// Inputs a and b, an optional note column between them, and a*b; a row
// (500, 2) inserted before entry `inserted_at`.
Rows products(int count, bool note_between, int inserted_at = -1) {
  Rows rows = {note_between ? std::vector<std::string>{"a", "note", "b", "a*b"}
                            : std::vector<std::string>{"a", "b", "a*b"}};
  auto add = [&](int a, int b, const std::string& note) {
    const std::size_t r = rows.size() + 1;
    const std::string product = fmt::format("=A{0}*{1}{0}|{2}", r, note_between ? "C" : "B", a * b);
    if (note_between) {
      rows.push_back({std::to_string(a), note, std::to_string(b), product});
    } else {
      rows.push_back({std::to_string(a), std::to_string(b), product});
    }
  };
  for (int k = 0; k < count; ++k) {
    if (k == inserted_at) add(500, 2, "new");
    add(k + 1, (k * 7) % 13 + 1, "n" + std::to_string(k));
  }
  return rows;
}

// Columns a, b, c and a*c; with c deleted, a*c reads #REF!.
Rows uses_c(int count, bool c_deleted) {
  Rows rows = {c_deleted ? std::vector<std::string>{"a", "b", "a*c"} : std::vector<std::string>{"a", "b", "c", "a*c"}};
  for (int k = 0, r = 2; k < count; ++k, ++r) {
    const std::string a = std::to_string(k + 1), b = "t" + std::to_string(k), c = std::to_string(k % 5 + 2);
    if (c_deleted) {
      rows.push_back({a, b, fmt::format("=A{}*#REF!|#REF!", r)});
    } else {
      rows.push_back({a, b, c, fmt::format("=A{0}*C{0}|{1}", r, (k + 1) * (k % 5 + 2))});
    }
  }
  return rows;
}

// Rows computed from the fixed cell B1, with a row inserted at `inserted_at`.
Rows rate_rows(int count, int inserted_at = -1) {
  Rows rows = {{"rate", "10"}};
  for (int k = 0; k < count; ++k) {
    if (k == inserted_at) rows.push_back({"99", fmt::format("=A{}*B1|990", rows.size() + 1)});
    rows.push_back({std::to_string(k + 1), fmt::format("=A{}*B1|{}", rows.size() + 1, (k + 1) * 10)});
  }
  return rows;
}

TEST(StructuralEdits, ReportsTheStructureAndTheTrueEditsOnly) {
  Rows with_total = products(10, false);
  with_total.push_back({"total", "", "=SUM(C2:C11)|450"});
  Rows total_moved = with_total;
  total_moved.insert(total_moved.end() - 1, {"note"});
  Rows note_and_row = products(60, true, 30);
  Lines ref_edits;
  for (int r = 2; r <= 7; ++r) ref_edits.push_back(fmt::format("Cell C{}: {} → #REF!", r, (r - 1) * ((r - 2) % 5 + 2)));
  ref_edits.push_back("Column C: REMOVED");
  struct Case {
    const char* name;
    Rows old_rows, new_rows;
    Lines lines;
  };
  const Case cases[] = {
      {"column inserted between the inputs and the formula, a row added", products(60, false), note_and_row,
       {"Row 32: ADDED", "Column B: ADDED"}},
      {"rows pointing at a fixed cell, a row inserted", rate_rows(30), rate_rows(30, 15), {"Row 17: ADDED"}},
      {"a total that kept its text and value", with_total, total_moved, {"Row 12: ADDED"}},
      {"a column the formulas use deleted", uses_c(6, false), uses_c(6, true), ref_edits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report_lines(c.old_rows, c.new_rows), c.lines);
  }
}

TEST(StructuralEdits, AFormulaChangedInTextOnlyIsAnEditUnderEveryPreset) {
  const Rows old_rows = rate_rows(30);
  Rows moved_ref = old_rows, case_only = old_rows;
  moved_ref[9][1] = "=A10*B2|90";  // B2 holds 9, not the rate: same value by chance
  case_only[9][1] = "=a10*b1|90";
  for (const char* preset : {"--fast", "--precise"}) {
    SCOPED_TRACE(preset);
    // The values print alike, so the formulas say what changed.
    EXPECT_EQ(report_lines(old_rows, moved_ref, {preset}),
              (Lines{"Cell B10: 90 → 90", "  old formula: =A10*B1", "  new formula: =A10*B2"}));
    EXPECT_EQ(report_lines(old_rows, case_only, {preset}),
              (Lines{"Cell B10: 90 → 90", "  old formula: =A10*B1", "  new formula: =a10*b1"}));
  }
}

}  // namespace
}  // namespace gridlark
