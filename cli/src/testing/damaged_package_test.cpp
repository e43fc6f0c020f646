// Damaged and hostile packages through the built binary, one family to a
// test: the input's texts reach a terminal escaped, memory follows the
// parts read and not the file, and a package that reads two ways or is not
// well-formed is refused or warned about, never read silently.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "cli/src/testing/scratch_dir_test.h"
#include "core/src/testing/corpus_dir.h"
#include "core/src/testing/datamashup_fixture.h"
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

// The expected error columns below depend on the length of this text. Its 57 characters make the
// opening tag of a workbook 76 characters long and that of a shared strings part 71, so the
// children start at columns 77 and 72.
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Tests get `dir_`, their scratch directory, and `write`, which stores bytes under a name there
// and gives back the path to hand to the binary. Several cases reuse one file name, so each case
// must run the binary before the next one writes.
class DamagedPackage : public testing::ScratchDirTest {};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Real samples, when the corpus is there.
fs::path corpus() { return testing::corpus_dir(); }

// A worksheet part around `sheet_data`, the children of its sheetData.
std::string worksheet(const std::string& sheet_data) {
  return std::string("<worksheet xmlns=\"") + kMainNs + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

// Appends the low `width` bytes of `v`, lowest first, as ZIP stores its numbers: 20 in two bytes
// becomes 14 00 in hex. Higher bytes are dropped without notice, so a size or offset written in
// four bytes must stay below 4 GiB.
void put_le(std::string& b, std::uint64_t v, int width) {
  for (int k = 0; k < width; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

// Writes a stored (uncompressed) archive to `path` whose first entry,
// `hole_name`, holds `hole_bytes` zero bytes left as a hole of the file, so
// a huge part costs no disk. The other entries follow it.
void write_archive_with_hole(const std::string& path, const std::string& hole_name, std::uint64_t hole_bytes,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
  // What the central directory must repeat about an entry already written, with `offset` the
  // position of its local header rather than of its data.
  struct Placed {
    std::string name;
    std::uint64_t size;
    std::uint32_t crc;
    std::uint64_t offset;
  };
  // Builds the 30 fixed bytes of a local file header and the name after them. The data must follow
  // directly, since the extra field has length 0. Compressed and uncompressed size are the same
  // number because the data is stored.
  auto local_header = [](const std::string& name, std::uint64_t size, std::uint32_t crc) {
    std::string h;
    put_le(h, 0x04034b50, 4);
    put_le(h, 20, 2);
    put_le(h, 0, 2);
    put_le(h, 0, 2);  // stored
    put_le(h, 0, 4);  // time and date
    put_le(h, crc, 4);
    put_le(h, size, 4);
    put_le(h, size, 4);
    put_le(h, name.size(), 2);
    put_le(h, 0, 2);
    return h + name;
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // One call has to take the whole buffer: a short write counts as a failure and is not continued.
  // Writing goes on from the descriptor's current position, which the seek over the hole relies
  // on.
  auto put = [&](const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); };
  std::vector<Placed> placed;
  std::uint64_t at = 0;
  // The checksum is given as 0 instead of being computed over the zeros, so this entry suits only
  // tests in which its data is never read and checked.
  const std::string hole_header = local_header(hole_name, hole_bytes, 0);
  put(hole_header);
  placed.push_back({hole_name, hole_bytes, 0, 0});
  at = hole_header.size() + hole_bytes;
  // Seeking past the end and writing there later makes the file system supply the zeros between.
  // The position must equal header plus hole exactly, because the offsets recorded for the
  // following entries are counted from it.
  ASSERT_EQ(::lseek(fd, static_cast<off_t>(at), SEEK_SET), static_cast<off_t>(at));
  for (const auto& [name, data] : entries) {
    // Unlike the hole, these entries are meant to be read, so they carry the real CRC-32 of their
    // data.
    const auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    const std::string header = local_header(name, data.size(), crc);
    put(header + data);
    // `at` still points to this entry's header here; it moves on only afterwards, past header and
    // data, to where the next entry or the directory starts.
    placed.push_back({name, data.size(), crc, at});
    at += header.size() + data.size();
  }
  // Each directory record is 46 fixed bytes and the name, with the same checksum and sizes as the
  // local header. The last fixed field is the offset through which a reader finds the entry
  // without walking through the hole before it.
  std::string directory;
  for (const Placed& p : placed) {
    put_le(directory, 0x02014b50, 4);
    put_le(directory, 20, 2);
    put_le(directory, 20, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 4);
    put_le(directory, p.crc, 4);
    put_le(directory, p.size, 4);
    put_le(directory, p.size, 4);
    put_le(directory, p.name.size(), 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 2);
    put_le(directory, 0, 4);
    put_le(directory, p.offset, 4);
    directory += p.name;
  }
  // The end record closes the archive. `at` was last advanced past the final entry, so it is now
  // the offset of the directory, which is written just before this record. The entry count appears
  // twice, for this disk and for the whole archive, and the comment length is 0.
  std::string end;
  put_le(end, 0x06054b50, 4);
  put_le(end, 0, 4);
  put_le(end, placed.size(), 2);
  put_le(end, placed.size(), 2);
  put_le(end, directory.size(), 4);
  put_le(end, at, 4);
  put_le(end, 0, 2);
  put(directory + end);
  ::close(fd);
}

// Control sequences and direction marks are placed in a sheet name, a file name and a query name,
// as these reach standard output by different commands.
TEST_F(DamagedPackage, TextsOfTheInputReachATerminalEscaped) {
  // U+202E, the right-to-left override, would make the line read backwards.
  const std::string rlo = "\xE2\x80\xAE";
  // U+2066, the left-to-right isolate, is a second invisible direction mark. It occurs only in the
  // file name, so that the escaping is not tested on the override alone.
  const std::string lri = "\xE2\x81\xA6";
  const std::string book = XlsxWriter().sheet("Q\x1b[2J" + rlo + "fdp.exe", {num("A1", 1)}).build();
  const std::string path = write("n\x1b]0;x\x07" + lri + ".xlsx", book);
  const std::string other = write("other.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).build());
  // The query name is a quoted identifier, which is how M allows an escape character and the
  // override inside a name.
  const std::string mashup = testing::query_mashup_stream("section Section1;\nshared #\"A\x1b[31m" + rlo + "B\" = 1;");
  const std::string pbix = write("q.pbix", ZipWriter().add("DataMashup", mashup).finish());

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shown;  // as it must appear on standard output
  };
  const Case cases[] = {
      {"info sheet", {"info", path}, "- Q\\u{1b}[2J\\u{202e}fdp.exe (worksheet)"},
      {"info file", {"info", path}, "Workbook: n\\u{1b}]0;x\\u{7}\\u{2066}.xlsx"},
      {"info queries", {"info", "--queries", pbix}, "  - Section1/A\\u{1b}[31m\\u{202e}B  "},
      {"text report", {"diff", other, path}, "\\u{202e}fdp.exe"},
      {"git diff", {"diff", "--git-diff", other, path}, "\\u{202e}fdp.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark(c.args);
    // Listing gives 0 and a diff that finds changes gives 1, so both pass here; 2 is the code
    // these tests expect of refused input.
    EXPECT_LE(run.exit_code, 1) << run.err;
    EXPECT_TRUE(has(run.out, c.shown)) << run.out;
    // Finding the escaped form is not enough, since the raw text could be printed elsewhere in the
    // same output. No escape byte may appear at all, so colouring by the report itself would fail
    // here too.
    EXPECT_FALSE(has(run.out, "\x1b")) << run.out;
    EXPECT_FALSE(has(run.out, rlo)) << run.out;
    EXPECT_FALSE(has(run.out, lri)) << run.out;
  }
}

// The same command runs on two archives that differ only in the size of a part it has no need to
// read, and the peaks of the two child processes are compared.
TEST_F(DamagedPackage, MemoryFollowsThePartsReadNotTheFile) {
  const std::string mashup = testing::one_query_mashup_stream();
  // A Power BI package whose stored DataModel is never read: its size may
  // not show in the peak of `info` or of a self-diff.
  struct Case {
    const char* name;
    // Name of the entry that is left as a hole.
    std::string hole;
    std::string file;
    // Left empty to mean the parts of the small workbook built below.
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> args;  // the path is appended
    int exit_code;
  };
  const Case cases[] = {
      {"pbix info", "DataModel", "big.pbix", {{"DataMashup", mashup}}, {"info"}, 0},
      {"xlsx info", "xl/media/image1.bin", "big.xlsx", {}, {"info"}, 0},
      {"xlsx self-diff", "xl/media/image1.bin", "big.xlsx", {}, {"diff"}, 0},
  };
  // The parts of a small workbook.
  std::vector<std::pair<std::string, std::string>> book_parts;
  {
    const std::string sheet = XlsxWriter::worksheet_xml({num("A1", 1)}, {});
    book_parts = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMainNs +
                                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference binds to one of two existing vectors, so nothing is copied; both outlive the
    // loop body.
    const auto& entries = c.entries.empty() ? book_parts : c.entries;
    long peaks[2] = {0, 0};
    // 16 MiB and 1 GiB. Both fit the four-byte size fields of the archive writer, which has no
    // ZIP64 records.
    const std::uint64_t sizes[2] = {std::uint64_t{16} << 20, std::uint64_t{1} << 30};
    for (int k = 0; k < 2; ++k) {
      const std::string path = (dir_ / c.file).string();
      write_archive_with_hole(path, c.hole, sizes[k], entries);
      std::vector<std::string> args = c.args;
      args.push_back(path);
      // A self-diff needs the path twice, once for each side.
      if (args.front() == "diff") args.push_back(path);
      const RunResult run = run_gridlark(args);
      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      peaks[k] = run.peak_kib;
    }
    // A peak of 0 would mean that nothing was measured, and the upper bounds below would then hold
    // for no reason.
    EXPECT_GT(peaks[1], 0);
    // The unread part grows by 1008 MiB; the peak may not follow it.
    EXPECT_LT(peaks[1], peaks[0] + 32 * 1024) << "peak KiB, 16 MiB part: " << peaks[0];
    // The comparison alone would pass if both runs were equally wasteful, so the larger file also
    // has a fixed ceiling of 200 MiB.
    EXPECT_LT(peaks[1], 200 * 1024);
  }

  // 3 GB of holes ending in an end record whose directory is not there: refused after a few small reads.
  const std::string sparse = (dir_ / "huge.xlsx").string();
  {
    // An end record that announces one entry and a directory of 46 bytes, the size of a record
    // without its name. What lies at the offset it gives is zeros, with no directory signature.
    std::string end;
    put_le(end, 0x06054b50, 4);
    put_le(end, 0, 4);
    put_le(end, 1, 2);
    put_le(end, 1, 2);
    put_le(end, 46, 4);
    put_le(end, 0, 4);  // the directory "starts" at offset 0, among the zeros
    put_le(end, 0, 2);
    // The file has to exist before it can be resized. It is grown to 3 GiB less the 22 bytes of
    // the record, which is then appended, so the record ends exactly at the end of the file, where
    // a reader looks for it.
    std::ofstream(sparse, std::ios::binary) << "";
    fs::resize_file(sparse, (std::uint64_t{3} << 30) - end.size());
    std::ofstream(sparse, std::ios::binary | std::ios::app) << end;
  }
  const auto start = std::chrono::steady_clock::now();
  const RunResult huge = run_gridlark({"info", sparse});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(huge.exit_code, 2);
  EXPECT_TRUE(has(huge.err, "not a ZIP container")) << huge.err;
  EXPECT_LT(huge.peak_kib, 100 * 1024) << "peak KiB of the child";
  // Reading through 3 GiB of zeros in search of a signature could keep memory low and still be
  // slow, so time is bounded as well as memory.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// The refusal concerns the archive as a whole: the second case has two names that no workbook part
// uses, and it is still an error.
TEST_F(DamagedPackage, ArchivesThatReadTwoWaysByCaseAreRefused) {
  const std::string other = XlsxWriter::worksheet_xml({num("A1", 222)}, {});
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"sheet part", XlsxWriter().sheet("Data", {num("A1", 111)}).part("xl/worksheets/Sheet1.xml", other).build(),
       "ZIP error: entries 'xl/worksheets/sheet1.xml' and 'xl/worksheets/Sheet1.xml' differ only in case"},
      {"unread part", ZipWriter().add("[Content_Types].xml", "<Types/>").add("a.xml", "<a/>").add("A.XML", "<b/>").finish(),
       "ZIP error: entries 'a.xml' and 'A.XML' differ only in case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_gridlark({"info", write("cased.xlsx", c.bytes)});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(has(run.err, c.error)) << run.err;
    // Nothing may be listed before the refusal, as a partial listing would already have chosen one
    // of the two parts.
    EXPECT_EQ(run.out, "");
  }
  const fs::path sample = corpus() / "poi/duplicate-filename-case-insensitive.xlsx";
  // Without the corpus the test ends here and passes on the archives built above.
  if (!fs::exists(sample)) return;
  const RunResult run = run_gridlark({"info", sample.string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(has(run.err, "ZIP error: entries 'xl/worksheets/sheet1.xml' and 'xl/worksheets/Sheet1.xml' differ only in case"))
      << run.err;
}

TEST_F(DamagedPackage, ASheetWithoutItsRelationshipReadsOnlyAPartNoOtherSheetReads) {
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // Sheet "B" names a relationship the workbook does not have.
  auto book = [&](unsigned b_sheet_id) {
    // B's sheetId is the only thing that varies, because it decides which part is tried when the
    // relationship is missing: 1 leads to sheet1.xml, which A already reads through rId1, and 3
    // leads to sheet3.xml, which no other sheet names.
    const std::string workbook = std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + rel_ns +
                                 "\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" "
                                 "sheetId=\"" + std::to_string(b_sheet_id) + "\" r:id=\"rId9\"/></sheets></workbook>";
    // Each candidate part holds its own number, 111, 222 or 333, so the output of a diff shows
    // which one was read for B.
    return XlsxWriter()
        .sheet("A", {num("A1", 111)})
        .sheet("B", {num("A1", 222)})
        .part("xl/workbook.xml", workbook)
        .part("xl/worksheets/sheet3.xml", XlsxWriter::worksheet_xml({num("A1", 333)}, {}))
        .build();
  };
  const std::string claimed = write("claimed.xlsx", book(1));
  const std::string free_part = write("free.xlsx", book(3));

  // Another sheet's part is not read as B's: B's part is missing.
  for (const char* command : {"info", "diff"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command, claimed};
    if (std::string(command) == "diff") args.push_back(free_part);
    const RunResult run = run_gridlark(args);
    EXPECT_EQ(run.exit_code, 2);
    // The message names sheet1.xml although the archive contains it, since a part taken by A does
    // not count as available to B.
    EXPECT_TRUE(has(run.err, "missing required part: xl/worksheets/sheet1.xml")) << run.err;
  }

  // A part no other sheet reads is read, and the diff says so.
  const RunResult listed = run_gridlark({"info", free_part});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "Workbook: free.xlsx\nSheets: 2\n- A (worksheet)\n- B (worksheet)\n");
  // A listing stays silent about the substituted part; the warning comes with the diff, where the
  // cells are compared.
  EXPECT_EQ(listed.err, "");
  // A is the same in both books and B differs by one, so 334 and 333 in the output prove that
  // sheet3.xml was compared and not the 222 of B's own part.
  const std::string other = write("other.xlsx", XlsxWriter().sheet("A", {num("A1", 111)}).sheet("B", {num("A1", 334)}).build());
  const RunResult diffed = run_gridlark({"diff", other, free_part});
  EXPECT_EQ(diffed.exit_code, 1);
  EXPECT_TRUE(has(diffed.err, "Warning: sheet B: relationship rId9 not found; read xl/worksheets/sheet3.xml\n"))
      << diffed.err;
  EXPECT_TRUE(has(diffed.out, "334")) << diffed.out;
  EXPECT_TRUE(has(diffed.out, "333")) << diffed.out;
  // The warning also marks the report itself, so someone who sees only standard output learns that
  // the input was not read as written.
  EXPECT_TRUE(has(diffed.out, "Status: INCOMPLETE")) << diffed.out;
}

TEST_F(DamagedPackage, DamagedMarkupInAWorksheetIsRefusedAtTheElement) {
  const std::string part = "invalid XML in 'xl/worksheets/sheet1.xml' at line 1, column ";
  struct Case {
    const char* name;
    std::string sheet_data;
    std::string error;  // after "column "
  };
  // These 22 characters follow a row tag of 11 that starts at column 89. What comes after the cell
  // is thus at column 122, and after the row's 6-character end tag at 128. A cell left open before
  // its end tag gives 118, from 100 + 10 + 8.
  const std::string a1 = "<c r=\"A1\"><v>1</v></c>";
  const Case cases[] = {
      {"not a cell in a row", "<row r=\"1\">" + a1 + "<d r=\"B1\"><v>2</v></d></row>",
       "122: unexpected element <d> in <row>"},
      {"control byte in a tag", "<row r=\"1\">" + a1 + "<c\x01 r=\"B1\"><v>2</v></c></row>",
       "122: control character in XML element name"},
      {"not a row in sheetData", "<row r=\"1\">" + a1 + "</row><rows/>", "128: unexpected element <rows> in <sheetData>"},
      {"cell outside a row", a1, "89: unexpected element <c> in <sheetData>"},
      {"end tag of another element", "<row r=\"1\">" + a1 + "</row></x>", "128: end tag </x> does not match <sheetData>"},
      {"end tag inside a cell", "<row r=\"1\"><c r=\"A1\"><v>1</v></row>", "118: end tag </row> does not match <c>"},
      {"'<' in an attribute value", "<row r=\"1\" spans=\"<\">" + a1 + "</row>", "89: '<' in XML attribute value"},
  };
  const std::string good = write("good.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), num("B1", 2)}).build());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("bad.xlsx", XlsxWriter().sheet_xml("Data", worksheet(c.sheet_data)).build());
    // The sound book is the old side, so the error can come only from the damaged one.
    const RunResult run = run_gridlark({"diff", good, path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(has(run.err, part + c.error)) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // What a row may hold beside its cells, and a sheet written with a prefix, still read.
  const std::string prefixed = std::string("<x:worksheet xmlns:x=\"") + kMainNs +
                               "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"B1\"><x:v>2</x:v>"
                               "</x:c><x:extLst><x:ext uri=\"u\"><y:z xmlns:y=\"y\"/></x:ext></x:extLst></x:row>"
                               "</x:sheetData></x:worksheet>";
  // The prefixed sheet holds the same A1 and B1 as the good book, and its extension list, with an
  // element of a foreign namespace, must count neither as damage nor as a difference.
  const RunResult same = run_gridlark({"diff", good, write("prefixed.xlsx", XlsxWriter().sheet_xml("Data", prefixed).build())});
  EXPECT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(has(same.out, "No differences found.")) << same.out;
}

// Repetition is tolerated where broken markup is not: the sheet is still compared, but the result
// is marked as incomplete.
TEST_F(DamagedPackage, RepeatedCellsAndRowsKeepTheLastAndWarn) {
  struct Case {
    const char* name;
    std::string sheet_data;
    const char* warning;
  };
  // In the second case B1 repeats within its row, while A2 repeats from row 2 to a cell in row 4
  // that carries the address A2. Two cells repeat, so the warning names the first and counts 1
  // more. In the third, the two parts of row 1 hold different cells and both survive.
  const Case cases[] = {
      {"cell", "<row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c></row>",
       "Warning: sheet Data: cell A1 appears more than once; the last is kept\n"},
      {"cells", "<row r=\"1\"><c r=\"B1\"><v>9</v></c><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                "<row r=\"2\"><c r=\"A2\"><v>7</v></c></row><row r=\"3\"/><row r=\"2\"/><row r=\"4\"><c r=\"A2\"><v>7</v></c></row>",
       "Warning: sheet Data: cell B1 appears more than once; the last is kept (and 1 more cells)\n"},
      {"row", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"/><row r=\"1\"><c r=\"B1\"><v>2</v></c></row>",
       "Warning: sheet Data: row 1 appears more than once; the last of each cell is kept\n"},
  };
  // The last of each cell is what the good book holds.
  const std::string good = write("good.xlsx", XlsxWriter().sheet("Data", {num("A1", 1), num("B1", 2)}).build());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("twice.xlsx", XlsxWriter().sheet_xml("Data", worksheet(c.sheet_data)).build());
    const RunResult run = run_gridlark({"diff", good, path});
    // The first and third books end up with the same cells as the good one, so the exit code 1
    // there comes from the warning and not from a difference.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has(run.err, c.warning)) << run.err;
    EXPECT_TRUE(has(run.out, "Status: INCOMPLETE")) << run.out;
    // Had the first value been kept, A1 would differ as 5 against 1, or B1 as 9 against 2, and its
    // address would appear in the report.
    EXPECT_FALSE(has(run.out, "Cell A1")) << run.out;
    EXPECT_FALSE(has(run.out, "Cell B1")) << run.out;
  }
  // An ordinary sheet warns of nothing.
  const RunResult plain = run_gridlark({"diff", good, good});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.err, "");
}

TEST_F(DamagedPackage, PartsThatAreNotWellFormedAreRefused) {
  struct Case {
    const char* name;
    std::string part;
    std::string bytes;
    const char* error;
  };
  const std::string types = "invalid XML in '[Content_Types].xml' at line 1, column ";
  const std::string rels = "invalid XML in '_rels/.rels' at line 1, column ";
  const Case cases[] = {
      {"garbage content types", "[Content_Types].xml", "garbage", "1: text before the root element"},
      {"empty content types", "[Content_Types].xml", "", "1: no root element"},
      {"garbage package relationships", "_rels/.rels", "\x01\x02", "1: text before the root element"},
      {"empty package relationships", "_rels/.rels", "", "1: no root element"},
      {"mismatched end tag", "xl/workbook.xml",
       std::string("<workbook xmlns=\"") + kMainNs + "\"><sheets></x></workbook>",
       "85: end tag '</x>' does not match '<sheets>'"},
      {"'<' in an attribute value", "xl/workbook.xml",
       std::string("<workbook xmlns=\"") + kMainNs + "\"><sheets><sheet name=\"a<b\" sheetId=\"1\"/></sheets></workbook>",
       "85: '<' in the value of attribute 'name'"},
      {"mismatched shared strings", "xl/sharedStrings.xml",
       std::string("<sst xmlns=\"") + kMainNs + "\"><si><r><t>a</t></si></sst>",
       "87: end tag </si> does not match <r> in sharedStrings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected texts in the cases begin with the column, and the prefix naming the part is put
    // before them here. For parts under xl/ the next line builds the whole text again from the
    // part's name.
    std::string error = std::string(c.part == "[Content_Types].xml" ? types : c.part == "_rels/.rels" ? rels : "") + c.error;
    if (c.part.starts_with("xl/")) error = "invalid XML in '" + c.part + "' at line 1, column " + c.error;
    const std::string path =
        write("bad.xlsx", XlsxWriter().sheet("Data", {num("A1", 1)}).part(c.part, c.bytes).build());
    // A diff, since a listing reads no shared strings.
    const RunResult run = run_gridlark({"diff", path, path});
    // Both sides are the same file, yet it must be refused: equal input may not be reported as
    // unchanged without being parsed.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(has(run.err, error)) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A sample whose package relationships are "CORRUPTED" after the XML declaration.
  const fs::path sample = corpus() / "poi/xlsx-corrupted.xlsx";
  if (!fs::exists(sample)) return;
  const RunResult run = run_gridlark({"info", sample.string()});
  EXPECT_EQ(run.exit_code, 2);
  // The prefix is cut before " at ", which leaves the part's name without a position, because the
  // damage in the sample lies elsewhere than in the built cases.
  EXPECT_TRUE(has(run.err, rels.substr(0, rels.find(" at ")))) << run.err;
}

}  // namespace
}  // namespace gridlark
