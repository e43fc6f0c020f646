// Tables with a computed column, written by the test writer, read by the
// opener and diffed whole: the commonest structure of a real workbook under
// its commonest edits. Inserting a row rewrites every formula below it
// (A102*B102 becomes A103*B103); the report must still say one row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/diff_entry.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/op_summary.h"
#include "core/src/testing/xlsx_pair.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

using namespace testing;

// One data row of a table: its inputs, whatever row it is written at.
struct TableRow {
  double a;
  double b;
};

std::vector<TableRow> table_rows(int count) {
  std::vector<TableRow> rows;
  for (int k = 0; k < count; ++k) {
    rows.push_back({static_cast<double>(k + 1), static_cast<double>((k * 7) % 13 + 1)});
  }
  return rows;
}

// The formula of the computed column for a row written at 1-based row r
// with its inputs in columns `a` and `b`.
using FormulaAt = std::function<std::string(int r, const std::string& a, const std::string& b)>;

std::string product(int r, const std::string& a, const std::string& b) {
  return fmt::format("{}{}*{}{}", a, r, b, r);
}

// A header row, then one row per entry from row 2; `lead` columns of text
// are written before the inputs (a column inserted there).
std::vector<TestCell> table_cells(const std::vector<TableRow>& rows, const FormulaAt& formula_at, int lead = 0) {
  auto col = [&](int k) { return std::string(1, static_cast<char>('A' + lead + k)); };
  std::vector<TestCell> cells;
  for (int k = 0; k < lead; ++k) cells.push_back(shared(std::string(1, static_cast<char>('A' + k)) + "1", "note"));
  cells.push_back(shared(col(0) + "1", "a"));
  cells.push_back(shared(col(1) + "1", "b"));
  cells.push_back(shared(col(2) + "1", "a*b"));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int r = static_cast<int>(k) + 2;
    for (int lead_col = 0; lead_col < lead; ++lead_col) {
      cells.push_back(shared(std::string(1, static_cast<char>('A' + lead_col)) + std::to_string(r),
                             "n" + std::to_string(k)));
    }
    cells.push_back(num(col(0) + std::to_string(r), rows[k].a));
    cells.push_back(num(col(1) + std::to_string(r), rows[k].b));
    cells.push_back(formula(col(2) + std::to_string(r), formula_at(r, col(0), col(1)),
                            fmt::format("{}", rows[k].a * rows[k].b)));
  }
  return cells;
}

std::string table_book(const std::vector<TestCell>& cells, const std::vector<TestCell>& lookup = {}) {
  XlsxWriter writer;
  writer.sheet("Data", cells);
  if (!lookup.empty()) writer.sheet("Sheet2", lookup);
  return writer.build();
}

// The report of old against new, each operation by op_summary.
std::vector<std::string> diff_books(const std::string& old_xlsx, const std::string& new_xlsx,
                                    const DiffConfig& config = DiffConfig::balanced()) {
  const auto [old_pkg, new_pkg] = testing::open_xlsx_pair(old_xlsx, new_xlsx);
  const DiffReport report = workbook_report(old_pkg, new_pkg, config);
  EXPECT_TRUE(report.complete);
  // The sheets alone: the writer's copies carry none of the original's names.
  std::vector<DiffOp> grid_ops;
  for (const DiffOp& op : report.ops) {
    if (grid_op_sheet(op)) grid_ops.push_back(op);
  }
  return with_thread_string_pool([&](StringPool& pool) { return op_summaries(grid_ops, pool); });
}

using Ops = std::vector<std::string>;

TEST(FormulaTableDiff, ARowOrColumnInsertedIsOneOperation) {
  const std::vector<TableRow> rows = table_rows(200);
  auto inserted_at = [&](std::size_t index) {
    std::vector<TableRow> out = rows;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(index), TableRow{1000, 5});
    return out;
  };
  std::vector<TableRow> deleted = rows;
  deleted.erase(deleted.begin() + 100);
  std::vector<TableRow> edited = rows;
  edited[50].b = 99;
  auto absolute = [](int r, const std::string&, const std::string& b) { return fmt::format("$E$1*{}{}", b, r); };
  auto lookup = [](int r, const std::string& a, const std::string&) {
    return fmt::format("VLOOKUP({}{},Sheet2!A:C,2,FALSE)", a, r);
  };
  const std::vector<TestCell> lookup_sheet = {num("A1", 1), num("B1", 10), num("C1", 100)};
  struct Case {
    const char* name;
    std::string old_xlsx;
    std::string new_xlsx;
    Ops ops;
  };
  const Case cases[] = {
      {"row_inserted_in_the_middle", table_book(table_cells(rows, product)),
       table_book(table_cells(inserted_at(100), product)), {"RowAdded Data!101"}},
      {"row_inserted_at_the_top", table_book(table_cells(rows, product)),
       table_book(table_cells(inserted_at(0), product)), {"RowAdded Data!1"}},
      {"row_inserted_at_the_end", table_book(table_cells(rows, product)),
       table_book(table_cells(inserted_at(200), product)), {"RowAdded Data!201"}},
      {"row_deleted", table_book(table_cells(rows, product)), table_book(table_cells(deleted, product)),
       {"RowRemoved Data!101"}},
      {"column_inserted_before_the_inputs", table_book(table_cells(rows, product)),
       table_book(table_cells(rows, product, 1)), {"ColumnAdded Data!0"}},
      {"one_input_edited", table_book(table_cells(rows, product)), table_book(table_cells(edited, product)),
       {"CellEdited Data!B52", "CellEdited Data!C52"}},
      {"absolute_reference_filled_down", table_book(table_cells(rows, absolute)),
       table_book(table_cells(inserted_at(100), absolute)), {"RowAdded Data!101"}},
      {"lookup_the_parser_refuses", table_book(table_cells(rows, lookup), lookup_sheet),
       table_book(table_cells(inserted_at(100), lookup), lookup_sheet), {"RowAdded Data!101"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const DiffConfig& config : {DiffConfig::fastest(), DiffConfig::balanced(), DiffConfig::most_precise()}) {
      EXPECT_EQ(diff_books(c.old_xlsx, c.new_xlsx, config), c.ops);
    }
  }
}

// The same sheet written once with shared formulas (the first cell of the
// column holds the text, the others only the group) and once with one
// formula per cell reads alike; an edit below the first cell is seen.
TEST(FormulaTableDiff, SharedFormulasReadAsOneFormulaPerCell) {
  const std::vector<TableRow> rows = table_rows(200);
  auto shared_sheet = [&](int edited_row) {
    std::string xml = "<worksheet><sheetData>";
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const int r = static_cast<int>(k) + 2;
      xml += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{1}</v></c><c r=\"B{0}\"><v>{2}</v></c>", r, rows[k].a,
                         rows[k].b);
      const std::string value = fmt::format("<v>{}</v>", rows[k].a * rows[k].b);
      if (r == 2) {
        xml += "<c r=\"C2\"><f t=\"shared\" ref=\"C2:C201\" si=\"0\">A2*B2</f>" + value + "</c></row>";
      } else if (r == edited_row) {
        xml += fmt::format("<c r=\"C{0}\"><f>A{0}+B{0}</f>{1}</c></row>", r, value);
      } else {
        xml += fmt::format("<c r=\"C{}\"><f t=\"shared\" si=\"0\"/>{}</c></row>", r, value);
      }
    }
    return XlsxWriter().sheet_xml("Data", xml + "</sheetData></worksheet>").build();
  };
  std::vector<TestCell> cells;
  for (const TestCell& cell : table_cells(rows, product)) {
    if (cell.ref.back() != '1' || cell.ref.size() > 2) cells.push_back(cell);  // no header row
  }
  const std::string per_cell = XlsxWriter().sheet("Data", cells).build();
  EXPECT_EQ(diff_books(shared_sheet(0), per_cell), Ops{});
  EXPECT_EQ(diff_books(shared_sheet(0), shared_sheet(150)), Ops{"CellEdited Data!C150"});
}


// The cells of a grid as the test writer writes them: one formula per cell.
std::vector<TestCell> written_cells(const Grid& grid, const StringPool& pool) {
  std::vector<TestCell> cells;
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    TestCell out{format_a1_address(row, col), TestCell::Type::Empty, "", std::nullopt};
    if (const auto f = cell.formula()) out.formula = std::string(pool.resolve(*f));
    if (const auto v = cell.value()) {
      switch (v->kind) {
        case ValueKind::Number: out.type = TestCell::Type::Number; out.value = fmt::format("{}", v->number); break;
        case ValueKind::Text:
          out.type = out.formula ? TestCell::Type::FormulaString : TestCell::Type::Shared;
          out.value = pool.resolve(v->id);
          break;
        case ValueKind::Bool: out.type = TestCell::Type::Bool; out.value = v->boolean ? "1" : "0"; break;
        case ValueKind::Error: out.type = TestCell::Type::Error; out.value = pool.resolve(v->id); break;
        case ValueKind::Blank: out.type = TestCell::Type::Inline; break;
      }
    }
    cells.push_back(std::move(out));
  });
  return cells;
}

// Workbooks Excel saved with shared formulas against the same sheets
// written one formula per cell: no grid operation (names and charts are not
// rewritten, so only the sheets' operations are compared).
TEST(FormulaTableDiff, ExcelWorkbooksWithSharedFormulasEqualTheirPerCellCopies) {
  const char* const files[] = {"poi/VLookupFullColumn.xlsx", "calamine/shared_formula_bench.xlsx", "poi/51710.xlsx",
                               "poi/StructuredRefs-lots-with-lookups.xlsx", "poi/TestShiftRowSharedFormula.xlsx"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const auto path = corpus_dir() / file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string original = bytes.str();
    const std::string per_cell = with_thread_string_pool([&](StringPool& pool) {
      auto zip = open_zip_container(std::string_view(original), ContainerLimits{});
      EXPECT_TRUE(zip.has_value());
      auto workbook = open_workbook(*zip, pool);
      EXPECT_TRUE(workbook.has_value());
      XlsxWriter writer;
      for (const Sheet& sheet : workbook->sheets) {
        if (sheet.kind == SheetKind::Worksheet) {
          writer.sheet(std::string(pool.resolve(sheet.name)), written_cells(sheet.grid, pool));
        }
      }
      return writer.build();
    });
    Ops grid_ops;
    for (const std::string& op : diff_books(original, per_cell)) {
      if (op.find('!') != std::string::npos) grid_ops.push_back(op);
    }
    EXPECT_EQ(grid_ops, Ops{});
  }
}

// The filled-down column as Excel means it, read from the shared group.
TEST(FormulaTableDiff, ASharedLookupColumnReadsAsExcelFillsIt) {
  const auto path = corpus_dir() / "poi" / "VLookupFullColumn.xlsx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  const std::string original = bytes.str();
  with_thread_string_pool([&](StringPool& pool) {
    auto zip = open_zip_container(std::string_view(original), ContainerLimits{});
    ASSERT_TRUE(zip.has_value());
    auto workbook = open_workbook(*zip, pool);
    ASSERT_TRUE(workbook.has_value());
    const Grid& grid = workbook->sheets.front().grid;
    for (const std::uint32_t row : {5u, 67u}) {
      const Cell* cell = grid.get_cell(row, 1);
      ASSERT_TRUE(cell != nullptr && cell->formula());
      EXPECT_EQ(pool.resolve(*cell->formula()), fmt::format("VLOOKUP(A{},$D:$E,2,0)", row + 1));
    }
  });
}

}  // namespace
}  // namespace gridlark
