// A pair of workbooks whose one shared-string table is large (about 100 MB
// on each side) while the sheet names only a thousand of its strings, one of
// them changed: through the built binary, every report says exactly that
// edit, and the diff's peak grows with the table by less than the table's
// own bytes. Run in the optimised build: the sanitizers' shadow and
// quarantine would be measured instead.
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

using testing::run_gridlark;
using testing::RunResult;

// The most the peak may grow per byte of the two tables (both sides' parts),
// over the fixed cost of a small pair. The two inputs are opened at once:
// OLD's pool holds each text with an 8-byte entry and an index slot, NEW's
// pool only the ids of its table, whose texts are read again as it joins
// OLD's, and each side holds a 4-byte table entry a text: about 0.6 bytes
// per byte of these parts (70-byte texts in 86 bytes of markup). Every
// report reads the table from the pool, the streamed one (jsonl) as those
// held whole (text, json), which borrow its texts rather than copy them.
constexpr double kPeakPerTableByte = 0.75;

constexpr int kUsedRows = 1000;

// Texts of about 70 bytes, each distinct.
std::string shared_text(std::uint32_t k) {
  return fmt::format("Customer {:08} of the regional accounts ledger, kept for reference", k);
}

std::string shared_strings_part(std::uint32_t count) {
  std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  xml.reserve(std::size_t{count} * 90);
  for (std::uint32_t k = 0; k < count; ++k) fmt::format_to(std::back_inserter(xml), "<si><t>{}</t></si>", shared_text(k));
  return xml + "</sst>";
}

// Row r names string r * 7919 mod count; the new side names the next one
// in row 500.
std::string sheet_part(std::uint32_t count, bool edited) {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::uint32_t r = 1; r <= kUsedRows; ++r) {
    std::uint32_t index = static_cast<std::uint32_t>(std::uint64_t{r} * 7919 % count);
    if (edited && r == 500) index = (index + 1) % count;
    fmt::format_to(std::back_inserter(xml), "<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>{1}</v></c><c r=\"B{0}\"><v>{0}</v></c></row>",
                   r, index);
  }
  return xml + "</sheetData></worksheet>";
}

std::string workbook(const std::string& shared_strings, const std::string& sheet) {
  return testing::XlsxWriter().sheet_xml("Data", sheet).part("xl/sharedStrings.xml", shared_strings).build();
}

class SharedStringsMemory : public testing::ScratchDirTest {
 protected:
  // The pair for a table of `count` strings; the bytes of one side's table.
  std::size_t write_pair(std::uint32_t count) {
    const std::string strings = shared_strings_part(count);
    write("old.xlsx", workbook(strings, sheet_part(count, false)));
    write("new.xlsx", workbook(strings, sheet_part(count, true)));
    return strings.size();
  }
};

TEST_F(SharedStringsMemory, UnusedStringsCostAboutTheirBytes) {
  constexpr std::uint32_t kCount = 1'200'000;
  struct Case {
    const char* format;
    std::string edit;  // what the report says of the one edit
  };
  const std::uint32_t row500 = static_cast<std::uint32_t>(std::uint64_t{500} * 7919 % kCount);
  const std::string before = shared_text(row500);
  const std::string after = shared_text(row500 + 1);
  const Case cases[] = {
      {"text", fmt::format("  Cell A500: \"{}\" → \"{}\"\n", before, after)},
      {"jsonl", "\"kind\":\"CellEdited\""},
      {"json", "\"kind\": \"CellEdited\""},
  };
  long peaks[2][std::size(cases)] = {};
  std::size_t table_bytes[2] = {};
  for (int k = 0; k < 2; ++k) {
    table_bytes[k] = write_pair(k == 0 ? kCount / 100 : kCount);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      SCOPED_TRACE(cases[c].format);
      const RunResult run = run_gridlark({"diff", "--format", cases[c].format, "old.xlsx", "new.xlsx"}, dir_);
      ASSERT_EQ(run.exit_code, 1) << run.err;
      peaks[k][c] = run.peak_kib;
      if (k == 0) continue;
      EXPECT_EQ(run.err, "");
      if (cases[c].format == std::string("text")) {
        EXPECT_NE(run.out.find(cases[c].edit), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Total changes: 1\n"), std::string::npos) << run.out;
      } else {
        // One edit, and the table whole: every string, the unused ones too.
        const std::size_t first = run.out.find(cases[c].edit);
        EXPECT_NE(first, std::string::npos);
        EXPECT_EQ(run.out.find(cases[c].edit, first + 1), std::string::npos);
        EXPECT_NE(run.out.find(fmt::format("\"{}\"", shared_text(kCount - 1))), std::string::npos);
      }
    }
  }
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(cases[c].format);
    ASSERT_GT(peaks[0][c], 0);
    const double grown = static_cast<double>(peaks[1][c] - peaks[0][c]) * 1024;
    const double both_tables = 2.0 * static_cast<double>(table_bytes[1] - table_bytes[0]);
    fmt::print("{}: peak {} KiB over {} KiB, {:.2f} bytes per byte of the two tables\n", cases[c].format, peaks[1][c],
               peaks[0][c], grown / both_tables);
    EXPECT_LE(grown, kPeakPerTableByte * both_tables);
  }
}

}  // namespace
}  // namespace gridlark
