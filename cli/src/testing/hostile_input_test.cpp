// Damaged and hostile inputs through the built binary: what a user sees on
// the terminal for each, and that nothing of the input reaches it raw.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::inline_str;
using testing::num;
using testing::run_gridlark;
using testing::RunResult;
using testing::XlsxWriter;
using testing::ZipWriter;

// Each test builds its input bytes in memory, writes them to the scratch directory, runs gridlark
// on them and checks the exit code and the text printed. The workbook and ZIP writers make
// well-formed files, which the tests then spoil in one chosen way, by replacing a part or patching
// bytes. Exit code 0 stands for no difference, 1 for differences or an incomplete comparison, and
// 2 for input that was refused.
class HostileInput : public testing::ScratchDirTest {};

// sheet_with_dimension() repeats these two cells, and the empty-area test needs them equal: change
// both together.
std::string plain_book() { return XlsxWriter().sheet("Data", {num("A1", 1), num("B2", 2)}).build(); }

// The worksheet the writer makes for the cells of plain_book(), with `dimension`.
std::string sheet_with_dimension(const std::string& dimension) {
  return XlsxWriter::worksheet_xml({num("A1", 1), num("B2", 2)}, {}, dimension);
}

// The casts to unsigned char stop bytes of 0x80 and above from being sign-extended. The top byte
// is widened to 32 unsigned bits first, as shifting it by 24 in an int could reach the sign bit.
std::uint32_t read_le32(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
         (static_cast<unsigned char>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The four bytes must already exist in the
// string.
void write_le32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// The offset of the central directory header of entry `index`.
std::size_t central_header(const std::string& zip, int index) {
  // Counts from 0 in directory order and steps 4 bytes past each signature found. This is a plain
  // byte search, so the signature must not occur in entry data, and the entry must exist.
  std::size_t at = zip.find("PK\x01\x02");
  for (int k = 0; k < index; ++k) at = zip.find("PK\x01\x02", at + 4);
  return at;
}

TEST_F(HostileInput, AnEmptyAreaBecomesNoRows) {
  const std::string old_path = write("old.xlsx", plain_book());
  // The second range is the whole grid, 16384 columns by 1048576 rows or about 17 billion cells,
  // though the sheet still holds only two. Neither declared range may turn into added rows.
  for (const char* dimension : {"A1:B10", "A1:XFD1048576"}) {
    SCOPED_TRACE(dimension);
    const std::string new_path =
        write("new.xlsx", XlsxWriter().sheet_xml("Data", sheet_with_dimension(dimension)).build());
    const RunResult run = run_gridlark({"diff", old_path, new_path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("No differences found."), std::string::npos) << run.out;
  }
}

TEST_F(HostileInput, ControlCharactersOfTheInputPrintAsEscapes) {
  const std::string old_path =
      write("old.xlsx", XlsxWriter().sheet("Data", {inline_str("A1", "before")}).build());
  // Printed raw, the cell's sequence would clear the terminal's screen and the sheet name's would
  // set its window title.
  const std::string new_path = write(
      "new.xlsx",
      XlsxWriter().sheet("Data", {inline_str("A1", "x\x1b[2Jy\nz")}).sheet("S\x1b]0;t\x07", {}).build());
  for (const char* flag : {"", "--git-diff"}) {
    SCOPED_TRACE(flag);
    std::vector<std::string> args{"diff", old_path, new_path};
    // The empty flag stands for the default report; passed on, it would be an extra empty
    // argument.
    if (*flag) args.push_back(flag);
    const RunResult run = run_gridlark(args);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x07'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("S\\u{1b}]0;t\\u{7}"), std::string::npos) << run.out;
    // The cell text's line break stays on its line, escaped once.
    EXPECT_NE(run.out.find("\"x\\u{1b}[2Jy\\nz\""), std::string::npos) << run.out;
  }
  // A file name reaches the error line escaped.
  const RunResult missing = run_gridlark({"diff", (dir_ / "no\x1b[31m.xlsx").string(), new_path});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("no\\u{1b}[31m.xlsx"), std::string::npos) << missing.err;
}

TEST_F(HostileInput, PartsThatAreNotOneDocumentAreRefusedWhereThatShows) {
  struct Case {
    const char* name;
    std::string part;
    std::string bytes;
    const char* error;
  };
  const std::string sheet = XlsxWriter::worksheet_xml({num("A1", 1), num("B2", 2)}, {});
  // Each part takes the path of one the writer makes itself, so the given bytes stand in its
  // place. Cutting 12 characters removes as many as `</worksheet>` has. The truncated case gives
  // no line or column, because those depend on the writer's text.
  const Case cases[] = {
      {"text", "xl/worksheets/sheet1.xml", "hello world",
       "invalid XML in 'xl/worksheets/sheet1.xml' at line 1, column 1: text before the root element"},
      {"empty", "xl/worksheets/sheet1.xml", "",
       "invalid XML in 'xl/worksheets/sheet1.xml' at line 1, column 1: no root element"},
      {"truncated", "xl/worksheets/sheet1.xml", sheet.substr(0, sheet.size() - 12),
       "invalid XML in 'xl/worksheets/sheet1.xml' at line"},
      {"garbage workbook", "xl/workbook.xml", "garbage",
       "invalid XML in 'xl/workbook.xml' at line 1, column 1: text before the root element"},
  };
  const std::string good = write("good.xlsx", plain_book());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("bad.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).part(c.part, c.bytes).build());
    const RunResult run = run_gridlark({"diff", good, path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  // The truncated sheet names the end of the part and why.
  const std::string path = write(
      "bad.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).part("xl/worksheets/sheet1.xml", sheet.substr(0, sheet.size() - 12)).build());
  // Here the bad file comes first, so the old side is refused as well.
  EXPECT_NE(run_gridlark({"diff", path, good}).err.find("unexpected EOF before the root element closes"), std::string::npos);
}

TEST_F(HostileInput, ArchivesThatReadTwoWaysAreRefused) {
  // Two entries of one name: readers taking the first or the last differ.
  ZipWriter twice;
  twice.add("[Content_Types].xml", "<Types/>").add("a.xml", "<a/>").add("a.xml", "<b/>");

  // The local header of an entry names another file than the directory.
  std::string renamed = ZipWriter().add("[Content_Types].xml", "<Types/>").add("a.xml", "<a/>", false).finish();
  // Local headers come before the central directory, so the first match is the local name.
  // Changing one letter there keeps the name's length and leaves the directory saying a.xml.
  const std::size_t local = renamed.find("a.xml");
  renamed[local] = 'b';

  // A stored entry whose data holds a whole second entry, which the
  // directory points into.
  const std::string inner = ZipWriter().add("b.xml", "<b/>", false).finish();
  // Everything before the central directory is the entry alone: its local header, name and data.
  const std::string inner_entry = inner.substr(0, inner.find("PK\x01\x02"));
  std::string overlapping = ZipWriter()
                                .add("[Content_Types].xml", "<Types/>", false)
                                .add("a.bin", inner_entry, false)
                                .add("b.xml", "<b/>", false)
                                .finish();
  const std::size_t a_data = overlapping.find(inner_entry);
  // Byte 42 of a central header holds the offset of the entry's local header. Entry 2 is b.xml,
  // which now points into a.bin's data, where a matching header for b.xml stands; the names agree
  // and only the overlap is wrong.
  write_le32(overlapping, central_header(overlapping, 2) + 42, static_cast<std::uint32_t>(a_data));
  ASSERT_EQ(read_le32(overlapping, central_header(overlapping, 2) + 42), a_data);

  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"duplicate", twice.finish(), "ZIP error: two entries are named 'a.xml'"},
      {"renamed", renamed, "ZIP error: the local header of entry 'a.xml' names it 'b.xml'"},
      {"overlapping", overlapping, "ZIP error: entries 'a.bin' and 'b.xml' overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark({"info", write("two-ways.xlsx", c.bytes)});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

TEST_F(HostileInput, AnUnreadableVbaModuleWarnsAndLeavesTheResultIncomplete) {
  testing::VbaProjectFixture project;
  project.modules.push_back({.name = "Module1", .source = "Sub A()\r\nEnd Sub\r\n"});
  project.modules.push_back({.name = "Lost", .source = "Sub B()\r\nEnd Sub\r\n"});
  const std::string good_bin = testing::vba_project_bin(project);
  // This changes Lost, the last module, and only after the good project has been built from the
  // same fixture.
  project.modules.back().omit_stream = true;
  const std::string broken_bin = testing::vba_project_bin(project);
  const auto book = [](const std::string& bin) {
    return XlsxWriter().sheet("Data", {num("A1", 1)}).part("xl/vbaProject.bin", bin).build();
  };
  const std::string old_path = write("old.xlsm", book(good_bin));
  const std::string new_path = write("new.xlsm", book(broken_bin));
  const RunResult run = run_gridlark({"diff", old_path, new_path});
  // No difference is listed, yet the exit code is not 0, since a module that was not read cannot
  // be called equal. Nor may the report show it as removed.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Warning: VBA module Lost could not be read: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("VBA module"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Status: INCOMPLETE"), std::string::npos) << run.out;
}

TEST_F(HostileInput, NonFilesAndHugeNonArchivesFailAtOnce) {
  const std::string good = write("good.xlsx", plain_book());
  const std::string fifo = (dir_ / "pipe.xlsx").string();
  // Nothing writes to this pipe, so an ordinary blocking open for reading would wait forever; the
  // file type has to be checked first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const RunResult from_fifo = run_gridlark({"diff", fifo, good});
  EXPECT_EQ(from_fifo.exit_code, 2);
  EXPECT_NE(from_fifo.err.find("Error: Failed to open old file: " + fifo + ": not a regular file"),
            std::string::npos)
      << from_fifo.err;

  // 3 GB of holes, no ZIP end record: refused after reading its tail.
  const std::string sparse = (dir_ / "huge.xlsx").string();
  {
    // The inner scope closes the stream, so the text is on file before the resize extends it.
    std::ofstream(sparse, std::ios::binary) << "not a zip";
  }
  // The 64-bit operand is needed because 3 << 30 is 3221225472, more than a 32-bit int holds.
  fs::resize_file(sparse, std::uint64_t{3} << 30);
  const auto start = std::chrono::steady_clock::now();
  const RunResult huge = run_gridlark({"diff", good, sparse});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(huge.exit_code, 2);
  EXPECT_NE(huge.err.find("not a ZIP container"), std::string::npos) << huge.err;
  // The peak is that of a diff of two small files (under the sanitizers
  // alone that is near 100 MiB), give or take a little: nothing of the
  // 3 GB is held.
  const RunResult small = run_gridlark({"diff", good, good});
  EXPECT_EQ(small.exit_code, 0) << small.err;
  // A peak of 0 would pass the next check without anything having been measured.
  EXPECT_GT(huge.peak_kib, 0);
  // With a small run of 20000 KiB the bound is 102400 + 32768 = 135168 KiB, far below the file's
  // 3145728 KiB.
  EXPECT_LT(huge.peak_kib, std::max(small.peak_kib, 100L * 1024) + 32 * 1024) << "peak KiB of the child";
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace gridlark
