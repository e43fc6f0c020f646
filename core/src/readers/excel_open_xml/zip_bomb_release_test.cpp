// Archives of a few MB whose worksheet inflates to about 4 GiB (the most a
// streamed part may claim) of whitespace or of empty cells: the open must
// end, with a result or a clear error, in memory bounded by a window of the
// part, not by the part. Run in the optimised build: the sanitizers add
// nothing to a loop over gigabytes of zeros but its time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/deflate_bomb.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::DeflateBomb;
using testing::ZipEntry;
using testing::ZipWriter;

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

struct Opened {
  std::expected<WorkbookPackage, OpenError> package;
  long peak_mb = 0;        // peak resident memory the open added
  std::uint64_t archive_bytes = 0;
};

// A one-sheet workbook whose sheet part is the bomb, opened from a file.
Opened open_bomb(const DeflateBomb& bomb) {
  const std::string rels_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  ZipWriter writer;
  writer.add("[Content_Types].xml", "<Types/>")
      .add("xl/workbook.xml",
           fmt::format("<workbook xmlns:r=\"{}\"><sheets><sheet name=\"Bomb\" sheetId=\"1\" "
                       "r:id=\"rId1\"/></sheets></workbook>",
                       rels_ns))
      .add("xl/_rels/workbook.xml.rels",
           fmt::format("<Relationships><Relationship Id=\"rId1\" Type=\"{}/worksheet\" "
                       "Target=\"worksheets/sheet1.xml\"/></Relationships>",
                       rels_ns))
      .add(ZipEntry{.name = "xl/worksheets/sheet1.xml",
                    .recorded_size = bomb.size,
                    .recorded_crc = bomb.crc,
                    .deflated_data = bomb.deflated});
  const fs::path path = fs::temp_directory_path() / fmt::format("gridlark_bomb_{}.xlsx", ::getpid());
  const std::string bytes = writer.finish();
  std::ofstream(path, std::ios::binary) << bytes;
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kb("VmRSS");
  Opened opened{open_workbook_package(path.string(), "old"), 0, bytes.size()};
  opened.peak_mb = (status_kb("VmHWM") - before) / 1024;
  fs::remove(path);
  return opened;
}

// A window of a few MiB, or one construct of at most 64 MiB held twice while
// it is read; the part is 4 GiB.
constexpr long kBoundMb = 256;

// Gigabytes of whitespace, and of empty cells, that hold no cell at all.
TEST(ZipBomb, GigabytesOfNothingEndInBoundedMemory) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* unit;
    const char* suffix;
    std::uint64_t larger_than;  // the part's size is checked to be past this
  };
  const Case cases[] = {
      {"whitespace", "<worksheet><sheetData>", " ", "</sheetData></worksheet>", std::uint64_t{4095} << 20},
      {"empty-cell", "<worksheet><sheetData><row>", "<c/>", "</row></sheetData></worksheet>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeflateBomb bomb = testing::deflate_bomb(c.prefix, c.unit, 4096, c.suffix);
    ASSERT_GT(bomb.size, c.larger_than);
    ASSERT_LT(bomb.size, std::uint64_t{4} << 30);
    const Opened opened = open_bomb(bomb);
    fmt::print("{} bomb: archive {} bytes, part {} bytes, peak {} MB\n", c.name, opened.archive_bytes, bomb.size,
               opened.peak_mb);
    ASSERT_TRUE(opened.package) << opened.package.error().message();
    ASSERT_EQ(opened.package->workbook.sheets.size(), 1u);
    EXPECT_EQ(opened.package->workbook.sheets[0].grid.cell_count(), 0u);
    EXPECT_LT(opened.peak_mb, kBoundMb);
  }
}

// One construct is never allowed the whole part: a cell padded with 200 MiB
// of whitespace ends the scan at the cell, with the limit in the text.
TEST(ZipBomb, AConstructLargerThanTheWindowLimitIsRefused) {
  const DeflateBomb bomb = testing::deflate_bomb("<worksheet><sheetData><row><c r=\"A1\">", " ", 200,
                                                 "</c></row></sheetData></worksheet>");
  const Opened opened = open_bomb(bomb);
  fmt::print("long cell: peak {} MB\n", opened.peak_mb);
  ASSERT_FALSE(opened.package);
  EXPECT_EQ(opened.package.error().package->message(),
            "[CSIGHT_PKG_004] invalid XML in 'xl/worksheets/sheet1.xml' at line 1, column 28: "
            "XML construct longer than 67108864 bytes. Suggestion: re-save the file in Excel.");
  EXPECT_LT(opened.peak_mb, kBoundMb);
}

}  // namespace
}  // namespace gridlark
