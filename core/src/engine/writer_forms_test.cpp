// One workbook's content written the ways real writers write it: shared,
// inline or formula-string texts, characters escaped as "_xHHHH_" in either
// case or as references, CR LF line ends, formulas with and without cached
// values, empty cell elements past the content, relationship parts under a
// prefix. Content that is the same gives no operation whichever two forms
// the sides use, and an edit gives the same report whichever forms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/diff_entry.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/op_summary.h"
#include "core/src/testing/xlsx_pair.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

using testing::XlsxWriter;
using Ops = std::vector<std::string>;

using Cell = testing::TestCell;
using CellType = testing::TestCell::Type;

struct ContentSheet {
  std::string name;
  std::vector<Cell> cells;  // texts as `shared` cells, which the forms write their own ways
};

struct Content {
  std::vector<ContentSheet> sheets;
  // Name, definition, and the position of the sheet it is scoped to.
  std::vector<std::tuple<std::string, std::string, std::optional<unsigned>>> names;
};

// How one writer writes a workbook.
struct Form {
  const char* writer;
  testing::WriteForms forms;
};

using Texts = testing::WriteForms::Texts;
using Empties = testing::WriteForms::EmptyCells;
const Form kForms[] = {
    {"the test writer", {.cr = "_x000D_", .empty_cells = Empties::Omitted}},
    {"a library writing lower-case escapes",
     {Texts::Shared, "_x000d_", true, false, Empties::SelfClosing, true}},
    {"a library writing inline strings", {Texts::Inline, "&#13;", false, true, Empties::EndTag, false}},
    {"a library writing formula strings", {Texts::FormulaString, "_x000D_", true, false, Empties::EndTag, true}},
    {"an application", {Texts::Shared, "&#13;", true, true, Empties::EndTag, false}},
    {"a script", {Texts::Inline, "_x000d_", true, true, Empties::SelfClosing, true}},
    {"a converter", {Texts::FormulaString, "&#13;", false, false, Empties::Omitted, false}},
};

std::string build(const Content& content, const Form& form) {
  XlsxWriter writer;
  writer.forms(form.forms);
  for (std::size_t k = 0; k < content.sheets.size(); ++k) {
    std::vector<Cell> cells = content.sheets[k].cells;
    // An empty cell element past the content, which only some writers store.
    if (k == 0) cells.push_back({"H12", CellType::Empty, "", std::nullopt});
    writer.sheet(content.sheets[k].name, std::move(cells));
  }
  for (const auto& [name, refers_to, scope] : content.names) writer.defined_name(name, refers_to, scope);
  return writer.build();
}

// The edits a user makes to the workbook.
struct Edits {
  bool cell_edited = false;
  bool row_inserted = false;  // in Data, above its third row
  bool column_deleted = false;  // Data's column C
  std::string data_name = "Data";
  bool sheet_added = false;
};

// A list of texts that writers store differently (a CR, line breaks,
// spaces alone, a text that looks like an escape), a formula beside each,
// and a summary sheet and names that point into it. No edit changes a
// formula's value, which the forms without cached values cannot show.
Content content(const Edits& edits) {
  struct Line {
    std::string name;
    int amount;
    std::string note;
  };
  std::vector<Line> lines{{"a\rb", 10, "first"}, {"line1\nline2", 20, "   "}, {"id_x0041_", 30, "note 4"},
                          {"   ", 40, "last"}};
  if (edits.cell_edited) lines[2].note = "changed";
  if (edits.row_inserted) lines.insert(lines.begin() + 1, Line{"new", 25, "added"});
  ContentSheet data{edits.data_name, {}};
  const std::vector<std::string> header{"Name", "Amount", "Double", "Note"};
  auto column = [&](std::size_t k) { return std::string(1, static_cast<char>('A' + k)); };
  auto add = [&](std::size_t k, std::uint32_t row, Cell cell) {
    if (edits.column_deleted && k == 2) return;
    cell.ref = column(edits.column_deleted && k > 2 ? k - 1 : k) + std::to_string(row);
    data.cells.push_back(std::move(cell));
  };
  for (std::size_t k = 0; k < header.size(); ++k) add(k, 1, {"", CellType::Shared, header[k]});
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto row = static_cast<std::uint32_t>(n + 2);
    add(0, row, {"", CellType::Shared, lines[n].name});
    add(1, row, {"", CellType::Number, std::to_string(lines[n].amount)});
    add(2, row, {"", CellType::Number, std::to_string(2 * lines[n].amount), fmt::format("B{}*2", row)});
    add(3, row, {"", CellType::Shared, lines[n].note});
  }
  const std::string last = std::to_string(lines.size() + 1);
  const std::string data_ref = edits.data_name;
  ContentSheet summary{"Summary",
                       {{"A1", CellType::Shared, "Last"},
                        {"B1", CellType::Number, "40", data_ref + "!B" + last},
                        {"A2", CellType::Shared, "Size"},
                        {"B2", CellType::FormulaString, "small", "IF(" + data_ref + "!B2>50,\n\"big\",\n\"small\")"}}};
  Content out{{std::move(data), std::move(summary)},
              {{"LastAmount", data_ref + "!$B$" + last, std::nullopt}, {"Rate", data_ref + "!$B$2", 0u}}};
  if (edits.sheet_added) out.sheets.push_back({"Extra", {{"A1", CellType::Number, "1"}}});
  return out;
}

Ops diff_ops(const std::string& old_xlsx, const std::string& new_xlsx) {
  const auto [old_pkg, new_pkg] = testing::open_xlsx_pair(old_xlsx, new_xlsx);
  const DiffReport report = workbook_report(old_pkg, new_pkg, DiffConfig::balanced());
  EXPECT_TRUE(report.complete);
  return with_thread_string_pool([&](StringPool& pool) { return testing::op_summaries(report.ops, pool); });
}

TEST(WriterForms, TheSameContentInAnyTwoFormsGivesNoOperation) {
  const Content same = content({});
  for (const Form& old_form : kForms) {
    for (const Form& new_form : kForms) {
      SCOPED_TRACE(fmt::format("{} against {}", old_form.writer, new_form.writer));
      EXPECT_EQ(diff_ops(build(same, old_form), build(same, new_form)), Ops{});
    }
  }
}

TEST(WriterForms, AnEditGivesTheSameReportWhicheverForms) {
  struct Case {
    const char* edit;
    Edits edits;
    Ops expected;
  };
  const Case cases[] = {
      {"a cell edited", {.cell_edited = true}, {"CellEdited Data!D4"}},
      {"a row inserted", {.row_inserted = true}, {"RowAdded Data!2"}},
      {"a column deleted", {.column_deleted = true}, {"ColumnRemoved Data!2"}},
      {"a sheet renamed", {.data_name = "Sales"}, {"SheetRenamed Data->Sales"}},
      {"a sheet added", {.sheet_added = true}, {"SheetAdded Extra"}},
  };
  const Content before = content({});
  for (const Case& c : cases) {
    const Content after = content(c.edits);
    for (const Form& old_form : kForms) {
      for (const Form& new_form : kForms) {
        SCOPED_TRACE(fmt::format("{}: {} against {}", c.edit, old_form.writer, new_form.writer));
        EXPECT_EQ(diff_ops(build(before, old_form), build(after, new_form)), c.expected);
      }
    }
  }
}

// Every empty cell element `<c .../>` of a package's worksheets written
// with an end tag instead, as other writers store it.
std::string with_end_tag_empty_cells(const std::string& xlsx) {
  auto zip = open_zip_container(std::string_view(xlsx), ContainerLimits{});
  EXPECT_TRUE(zip.has_value());
  if (!zip) return {};
  testing::ZipWriter out;
  for (const std::string& name : zip->entry_names()) {
    auto bytes = zip->read_part_uncounted(name);
    EXPECT_TRUE(bytes.has_value()) << name;
    if (!bytes) return {};
    std::string data = std::move(*bytes);
    if (name.starts_with("xl/worksheets/") && name.ends_with(".xml")) {
      std::string rewritten;
      std::size_t at = 0;
      for (std::size_t c = data.find("<c "); c != std::string::npos; c = data.find("<c ", at)) {
        const std::size_t gt = data.find('>', c);
        if (gt == std::string::npos) break;
        rewritten.append(data, at, gt + 1 - at);
        if (data[gt - 1] == '/') rewritten.replace(rewritten.size() - 2, 2, "></c>");
        at = gt + 1;
      }
      data = rewritten + data.substr(at);
    }
    out.add(name, std::move(data));
  }
  return out.finish();
}

// Real workbooks whose sheets carry styled empty cells in rows and columns
// past their content: the same sheets with those elements written with end
// tags, which widen the stored extent, are the same sheets.
TEST(WriterForms, RealWorkbooksReadAlikeWithEitherEmptyCellForm) {
  const char* files[] = {"poi/FillWithoutColor.xlsx", "calamine/issue_553.xlsx"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    std::ifstream in(testing::corpus_dir() / file, std::ios::binary);
    if (!in) GTEST_SKIP() << "corpus absent";
    const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string rewritten = with_end_tag_empty_cells(original);
    ASSERT_FALSE(rewritten.empty());
    EXPECT_EQ(diff_ops(original, rewritten), Ops{});
    EXPECT_EQ(diff_ops(rewritten, original), Ops{});
  }
}

}  // namespace
}  // namespace gridlark
