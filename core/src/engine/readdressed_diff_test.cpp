// Formulas across a structural change, diffed whole from written workbooks:
// the formulas the application rewrote for an insert or a delete are no
// edit, a formula that now points elsewhere is one however alike it looks,
// and a column inserted or deleted together with rows gives exactly the
// column, the rows and the true edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/diff_entry.h"
#include "core/src/testing/cell_texts.h"
#include "core/src/testing/op_summary.h"
#include "core/src/testing/replay_run.h"
#include "core/src/testing/xlsx_pair.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using namespace testing;
using Ops = std::vector<std::string>;
// One row of a sheet, a cell per column, as cell_texts.h writes cells.
using Row = std::vector<std::string>;

std::string col_name(std::size_t col) { return std::string(1, static_cast<char>('A' + col)); }

std::string book(const std::vector<Row>& rows) { return XlsxWriter().sheet("Data", cells_of(rows)).build(); }

Ops diff_books(const std::string& old_xlsx, const std::string& new_xlsx, const DiffConfig& config) {
  const auto [old_pkg, new_pkg] = testing::open_xlsx_pair(old_xlsx, new_xlsx);
  const DiffReport report = workbook_report(old_pkg, new_pkg, config);
  EXPECT_TRUE(report.complete);
  Ops ops = with_thread_string_pool([&](StringPool& pool) { return op_summaries(report.ops, pool); });
  std::sort(ops.begin(), ops.end());
  return ops;
}

std::string fmt_num(double v) { return fmt::format("{}", v); }

// A table of inputs a and b from row 2 under a header, with `lead` text
// columns before them, a note column `between` them and a product column.
struct Table {
  std::vector<std::pair<double, double>> inputs;
  bool note_between = false;

  std::vector<Row> rows() const {
    std::vector<Row> out;
    const std::string b = note_between ? "C" : "B";
    out.push_back(note_between ? Row{"a", "note", "b", "a*b"} : Row{"a", "b", "a*b"});
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const int r = static_cast<int>(k) + 2;
      const auto [x, y] = inputs[k];
      const std::string product = fmt::format("=A{0}*{1}{0}|{2}", r, b, fmt_num(x * y));
      if (note_between) {
        out.push_back({fmt_num(x), "n" + std::to_string(k), fmt_num(y), product});
      } else {
        out.push_back({fmt_num(x), fmt_num(y), product});
      }
    }
    return out;
  }
};

std::vector<std::pair<double, double>> inputs(int count) {
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < count; ++k) out.emplace_back(k + 1, (k * 7) % 13 + 1);
  return out;
}

// Rows that all point at one fixed cell, B1, below it.
std::vector<Row> rate_rows(int count, int inserted_at = -1) {
  std::vector<Row> out = {{"rate", "10"}};
  int shift = 0;
  for (int k = 0; k < count; ++k) {
    if (k == inserted_at) {
      out.push_back({"99", fmt::format("=A{}*B1|990", k + 2)});
      shift = 1;
    }
    const int r = k + 2 + shift;
    out.push_back({fmt_num(k + 1), fmt::format("=A{}*B1|{}", r, fmt_num((k + 1) * 10.0))});
  }
  return out;
}

void expect_for_every_preset(const std::string& old_xlsx, const std::string& new_xlsx, const Ops& expected) {
  for (const DiffConfig& config : {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
    EXPECT_EQ(diff_books(old_xlsx, new_xlsx, config), expected);
  }
}

TEST(ReaddressedDiff, FormulasTheApplicationRewroteAreNoEdit) {
  const Table plain{inputs(60)};
  Table with_note{inputs(60), true};
  with_note.inputs.insert(with_note.inputs.begin() + 30, {500, 2});
  std::vector<Row> total = Table{inputs(10)}.rows();
  total.push_back({"total", "=SUM(B2:B11)|450"});
  std::vector<Row> total_moved = total;
  total_moved.insert(total_moved.end() - 1, Row{"note"});  // below the range: it does not grow
  struct Case {
    const char* name;
    std::vector<Row> old_rows;
    std::vector<Row> new_rows;
    Ops ops;
  };
  const Case cases[] = {
      {"column_between_inputs_and_formula_with_a_row_added", plain.rows(), with_note.rows(),
       {"ColumnAdded Data!1", "RowAdded Data!31"}},
      {"rows_pointing_at_a_fixed_cell_after_a_row_insert", rate_rows(40), rate_rows(40, 20), {"RowAdded Data!21"}},
      {"a_total_that_kept_its_text_and_value", total, total_moved, {"RowAdded Data!11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_for_every_preset(book(c.old_rows), book(c.new_rows), c.ops);
  }
}

TEST(ReaddressedDiff, AFormulaThatPointsElsewhereIsAnEditHoweverAlike) {
  std::vector<Row> old_rows = rate_rows(40);
  old_rows.insert(old_rows.begin() + 1, Row{"rate2", "10"});
  std::vector<Row> moved_ref = old_rows;
  moved_ref[10][1] = "=A10*B2|90";  // same value, now from B2
  std::vector<Row> case_only = old_rows;
  case_only[10][1] = "=a10*b1|90";
  expect_for_every_preset(book(old_rows), book(moved_ref), {"CellEdited Data!B11"});
  expect_for_every_preset(book(old_rows), book(case_only), {"CellEdited Data!B11"});
}

// Table rows 2-11 with rows 4-5 cut and pasted below row 11: each moved
// product follows its inputs, except the one `retarget` writes anew.
std::vector<Row> moved_products(const Table& table, const char* retarget) {
  std::vector<Row> rows = table.rows();
  std::vector<std::size_t> order = {0, 1, 2, 5, 6, 7, 8, 9, 10, 3, 4};
  std::vector<Row> out;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto [x, y] = order[k] == 0 ? std::pair<double, double>{} : table.inputs[order[k] - 1];
    Row row = rows[order[k]];
    if (order[k] != 0) row[2] = fmt::format("=A{0}*B{0}|{1}", k + 1, fmt_num(x * y));
    out.push_back(std::move(row));
  }
  if (retarget != nullptr) out.back()[2] = retarget;
  return out;
}

TEST(ReaddressedDiff, AMovedRowWhoseFormulaNowPointsElsewhereIsAnEdit) {
  // A formula's form leaves its row numbers out, so the moved rows match by
  // their signatures either way; only the texts tell the two apart.
  const Table table{inputs(10)};
  const std::string old_xlsx = book(table.rows());
  expect_for_every_preset(old_xlsx, book(moved_products(table, nullptr)), {"BlockMovedRows Data!3+2->9"});
  const double product = table.inputs[3].first * table.inputs[3].second;
  expect_for_every_preset(old_xlsx, book(moved_products(table, fmt::format("=A11*B9|{}", fmt_num(product)).c_str())),
                          {"BlockMovedRows Data!3+2->9", "CellEdited Data!C11"});
}

// Items with a quantity, a price and their amount (=B*C), rows 2-13, and
// their totals in row 14; the row at `from` (1-based) cut and inserted to
// land at `to`, its quantity then set to `qty` where given.
std::vector<Row> priced_items(int from, int to, std::optional<double> qty) {
  constexpr int kItems = 12;
  std::vector<int> order;  // the item at each row, from row 2
  for (int k = 0; k < kItems; ++k) order.push_back(k);
  const int item = order[from - 2];
  order.erase(order.begin() + (from - 2));
  order.insert(order.begin() + (to - 2), item);
  std::vector<Row> out = {{"item", "qty", "price", "amount"}};
  double qty_total = 0, amount_total = 0;
  for (int k = 0; k < kItems; ++k) {
    const int r = k + 2;
    const double q = order[k] == item && qty ? *qty : order[k] + 1, p = (order[k] * 7) % 13 + 1;
    qty_total += q;
    amount_total += q * p;
    out.push_back({"item " + std::to_string(order[k] + 1), fmt_num(q), fmt_num(p),
                   fmt::format("=B{0}*C{0}|{1}", r, fmt_num(q * p))});
  }
  out.push_back({"total", fmt::format("=SUM(B2:B13)|{}", fmt_num(qty_total)), "",
                 fmt::format("=SUM(D2:D13)|{}", fmt_num(amount_total))});
  return out;
}

TEST(ReaddressedDiff, ARowMovedAndEditedIsTheMoveAndTheEditWhateverItsFormulasRecompute) {
  // The amount that follows the edited quantity changes its value only; as
  // a row removed and one added the report would say the user retyped it.
  struct Case {
    const char* name;
    int from, to;
    Ops ops;
  };
  const Case cases[] = {
      {"down", 6, 11,
       {"BlockMovedRows Data!5+1->10", "CellEdited Data!B11", "CellEdited Data!B14", "CellEdited Data!D11",
        "CellEdited Data!D14"}},
      {"up", 11, 4,
       {"BlockMovedRows Data!10+1->3", "CellEdited Data!B14", "CellEdited Data!B4", "CellEdited Data!D14",
        "CellEdited Data!D4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_xlsx = book(priced_items(2, 2, std::nullopt));
    const std::string new_xlsx = book(priced_items(c.from, c.to, 40));
    for (const DiffConfig& config : {DiffConfig::balanced(), DiffConfig::most_precise()}) {
      EXPECT_EQ(diff_books(old_xlsx, new_xlsx, config), c.ops);
    }
    const ReplayRun run = diff_and_replay(old_xlsx, new_xlsx, DiffConfig::balanced());
    EXPECT_TRUE(run.replay.ok()) << run.replay.describe();
    // Moved alone it is the move alone.
    EXPECT_EQ(diff_books(old_xlsx, book(priced_items(c.from, c.to, std::nullopt)), DiffConfig::balanced()),
              Ops{c.ops.front()});
  }
}

// The priced items with one cell deleted with a shift: C5 up (the prices
// below move up under amounts that stay) or B5 left (the row's price and
// amount move left). The amount that read the deleted cell reads #REF!.
std::vector<Row> cell_deleted(bool up) {
  std::vector<Row> rows = priced_items(2, 2, std::nullopt);
  if (up) {
    for (int r = 5; r <= 13; ++r) rows[r - 1][2] = r < 13 ? rows[r][2] : "";
    rows[4][3] = "=B5*#REF!|#REF!";
    for (int r = 6; r <= 13; ++r) {
      const std::string value(split_cell_text(rows[r - 1][3]).value);
      rows[r - 1][3] = fmt::format("=B{}*C{}|{}", r, r - 1, value);
    }
  } else {
    rows[4] = {rows[4][0], rows[4][2], "=#REF!*B5|#REF!"};
  }
  // The totals: 78 and 637 before; the row's quantity 4 and amount 36 leave
  // them after the shift left, and its price 9 joins the quantities.
  rows[13][1] = up ? rows[13][1] : "=SUM(B2:B13)|83";
  rows[13][3] = up ? "=SUM(D2:D13)|#REF!" : "=SUM(D2:D13)|601";
  return rows;
}

TEST(ReaddressedDiff, ACellDeletedWithAShiftIsTheShiftAndTheFormulasThatReadIt) {
  struct Case {
    const char* name;
    bool up;
    Ops ops;
  };
  const Case cases[] = {
      {"up, beside amounts that stay", true,
       {"BlockMovedRect Data!C6+8x1->C5", "CellEdited Data!D14", "CellEdited Data!D5"}},
      {"left, the row's amount with it", false,
       {"BlockMovedRect Data!C5+1x2->B5", "CellEdited Data!B14", "CellEdited Data!C5", "CellEdited Data!D14"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_xlsx = book(priced_items(2, 2, std::nullopt));
    const std::string new_xlsx = book(cell_deleted(c.up));
    expect_for_every_preset(old_xlsx, new_xlsx, c.ops);
    const ReplayRun run = diff_and_replay(old_xlsx, new_xlsx, DiffConfig::balanced());
    EXPECT_TRUE(run.replay.ok()) << run.replay.describe();
  }
}

// Columns A B C D, with D computed from A and C; C deleted: D moves to C
// and now reads #REF!, a true edit of each row; the other columns move
// without a word.
std::vector<Row> uses_c(int count, bool c_deleted, bool row_appended) {
  std::vector<Row> out = {c_deleted ? Row{"a", "b", "a*c"} : Row{"a", "b", "c", "a*c"}};
  const int rows = count + (row_appended ? 1 : 0);
  for (int k = 0; k < rows; ++k) {
    const int r = k + 2;
    const std::string a = fmt_num(k + 1), b = "t" + std::to_string(k), c = fmt_num(k % 5 + 2);
    if (c_deleted) {
      out.push_back({a, b, fmt::format("=A{}*#REF!|#REF!", r)});
    } else {
      out.push_back({a, b, c, fmt::format("=A{0}*C{0}|{1}", r, fmt_num((k + 1) * (k % 5 + 2)))});
    }
  }
  return out;
}

TEST(ReaddressedDiff, DeletingAColumnThatFormulasUseGivesTheRefEdits) {
  for (const bool appended : {false, true}) {
    SCOPED_TRACE(appended ? "with_a_row_appended" : "alone");
    Ops expected = {"ColumnRemoved Data!2"};
    for (int r = 2; r <= 9; ++r) expected.push_back(fmt::format("CellEdited Data!C{}", r));
    if (appended) expected.push_back("RowAdded Data!9");
    std::sort(expected.begin(), expected.end());
    expect_for_every_preset(book(uses_c(8, false, false)), book(uses_c(8, true, appended)), expected);
  }
}

// Columns a, t, c, d, a product =C*D and a note; then t and c deleted
// (the product now reads #REF! for c) and `inserted` new columns put after
// d, away from where those stood (columns replaced at one place read as
// edited), so that the sheet shrinks, grows or keeps its width.
std::vector<Row> inputs_replaced(int count, bool replaced, int inserted) {
  std::vector<Row> out;
  for (int k = -1; k < count; ++k) {
    const int r = k + 2;
    if (k < 0) {
      out.push_back({"a", "t", "c", "d", "c*d", "note"});
    } else {
      const double c = k % 5 + 2, d = k % 3 + 7;
      out.push_back({fmt_num(k + 1), "t" + std::to_string(k), fmt_num(c), fmt_num(d),
                     fmt::format("=C{0}*D{0}|{1}", r, fmt_num(c * d)), "n" + std::to_string(k)});
    }
    if (!replaced) continue;
    Row& row = out.back();
    row.erase(row.begin() + 1, row.begin() + 3);
    if (k >= 0) row[2] = fmt::format("=#REF!*B{}|#REF!", r);
    for (int col = 0; col < inserted; ++col) {
      row.insert(row.begin() + 2 + col, k < 0 ? "new" + std::to_string(col) : fmt_num(100 * col + k * 3 + 0.5));
    }
  }
  return out;
}

// The formula column is the same column whether or not the inserted columns
// give the sheet back its width: its cells now read #REF!, one edit each,
// never the column removed and another one added.
TEST(ReaddressedDiff, AFormulaColumnThatReadsADeletedColumnKeepsItsEditsWhateverTheWidth) {
  constexpr int kRows = 8;
  for (const int inserted : {0, 1, 2, 3}) {
    SCOPED_TRACE(fmt::format("{} columns inserted", inserted));
    const std::string old_xlsx = book(inputs_replaced(kRows, false, 0));
    const std::string new_xlsx = book(inputs_replaced(kRows, true, inserted));
    const std::string formula_col = col_name(2 + inserted);
    Ops expected = {"ColumnRemoved Data!1", "ColumnRemoved Data!2"};
    for (int col = 2; col < 2 + inserted; ++col) expected.push_back(fmt::format("ColumnAdded Data!{}", col));
    for (int r = 2; r <= kRows + 1; ++r) expected.push_back(fmt::format("CellEdited Data!{}{}", formula_col, r));
    std::sort(expected.begin(), expected.end());
    expect_for_every_preset(old_xlsx, new_xlsx, expected);

    // Each edit is the old formula rewritten by the delete.
    const auto [old_pkg, new_pkg] = testing::open_xlsx_pair(old_xlsx, new_xlsx);
    const DiffReport report = workbook_report(old_pkg, new_pkg, DiffConfig::balanced());
    const std::vector<std::string> kinds = op_kinds(report.ops);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "CellEdited"), kRows);
    for (const DiffOp& op : report.ops) {
      const auto* edit = std::get_if<CellEdited>(&op);
      if (edit == nullptr || edit->addr.row != 1) continue;
      ASSERT_TRUE(edit->from.formula && edit->to.formula);
      with_thread_string_pool([&](StringPool& pool) {
        EXPECT_EQ(pool.resolve(*edit->from.formula), "C2*D2");
        EXPECT_EQ(pool.resolve(*edit->to.formula), "#REF!*B2");
      });
    }
  }
}

}  // namespace
}  // namespace gridlark
