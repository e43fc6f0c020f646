// Real workbooks that other writers produce and Excel opens: rows and cells
// without addresses, part names in another letter case or with "\" as the
// separator, a main document outside "xl/", relationship parts under a
// prefix. Each must open, list its sheets,
// diff clean against itself and, against a workbook that shares no sheet
// with it, give one SheetRemoved per sheet and one SheetAdded. Skipped when
// the corpus is absent.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::num;
using testing::run_gridlark;
using testing::RunResult;
using testing::XlsxWriter;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CorpusWorkbooks, OpenListAndDiffAsExcelWould) {
  const fs::path corpus = testing::corpus_dir();
  const char* files[] = {
      "calamine/issue_261.xlsx",     "poi/54288.xlsx",          "poi/56278.xlsx",
      "poi/59746_NoRowNums.xlsx",    "poi/InlineString.xlsx",   "calamine/issue_419.xlsx",
      "calamine/issue_530.xlsx",     "poi/49609.xlsx",          "calamine/minimal_package.xlsx",
      "poi/58760.xlsx",  // relationship parts written under a prefix
  };
  if (!fs::is_directory(corpus / "poi")) GTEST_SKIP() << "corpus absent";

  // One sheet, with a name and a sheetId none of the files uses.
  const fs::path dir = fs::path(::testing::TempDir()) / ("gridlark_corpus_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path other = dir / "other.xlsx";
  {
    XlsxWriter writer;
    writer.sheet("gridlark other sheet", {num("A1", 1)});
    writer.part("xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"gridlark other sheet\" sheetId=\"9999\" r:id=\"rId1\"/>"
                "</sheets></workbook>");
    std::ofstream(other, std::ios::binary) << writer.build();
  }

  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string path = (corpus / file).string();
    auto opened = open_workbook_package(path, "input");
    ASSERT_TRUE(opened) << opened.error().message();
    const std::vector<Sheet>& sheets = opened->workbook.sheets;
    ASSERT_FALSE(sheets.empty());

    const RunResult info = run_gridlark({"info", path});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find(fmt::format("Sheets: {}\n", sheets.size())), std::string::npos) << info.out;
    {
      PoolBorrow borrow;
      for (const Sheet& sheet : sheets) {
        const std::string line = fmt::format("- {} (", borrow.pool().resolve(sheet.name));
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
      }
    }

    const RunResult self = run_gridlark({"diff", path, path, "--format", "jsonl"});
    EXPECT_EQ(self.exit_code, 0) << self.err;
    EXPECT_EQ(count_of(self.out, "\"kind\":\""), count_of(self.out, "\"kind\":\"Header\"")) << self.out;

    const RunResult against = run_gridlark({"diff", path, other.string(), "--format", "jsonl"});
    EXPECT_EQ(against.exit_code, 1) << against.err;
    EXPECT_EQ(count_of(against.out, "\"kind\":\"SheetRemoved\""), sheets.size()) << against.out;
    EXPECT_EQ(count_of(against.out, "\"kind\":\"SheetAdded\""), 1u) << against.out;
  }
  fs::remove_all(dir);
}

// Cells without addresses land where Excel shows them.
TEST(CorpusWorkbooks, CellsWithoutAddressesReadRight) {
  const fs::path corpus = testing::corpus_dir();
  struct Case {
    const char* file;
    std::uint32_t row;
    std::uint32_t col;
    const char* text;
  };
  const Case cases[] = {
      {"poi/InlineString.xlsx", 0, 0, "\xF0\x9F\x98\x9Cmore text"},
      {"poi/59746_NoRowNums.xlsx", 0, 1, "Ion"},
      {"poi/59746_NoRowNums.xlsx", 0, 7, "# MI"},
  };
  if (!fs::is_directory(corpus / "poi")) GTEST_SKIP() << "corpus absent";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto opened = open_workbook_package((corpus / c.file).string(), "input");
    ASSERT_TRUE(opened) << opened.error().message();
    const Cell* cell = opened->workbook.sheets.at(0).grid.get_cell(c.row, c.col);
    ASSERT_TRUE(cell != nullptr && cell->value() && cell->value()->kind == ValueKind::Text);
    PoolBorrow borrow;
    EXPECT_EQ(borrow.pool().resolve(cell->value()->id), c.text);
  }
}

}  // namespace
}  // namespace gridlark
