// `gridlark info` run through the binary, on workbooks built here and on a
// workbook saved by Excel.
#include "cli/src/commands/info/run_info_command.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/datamashup_fixture.h"
#include "core/src/testing/xlsx_writer.h"
#include "core/src/testing/zip_writer.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::num;
using testing::run_gridlark;
using testing::RunResult;
using testing::StdoutTarget;
using testing::XlsxWriter;

// Gives each test a directory of its own for the input files, which the tests also pass to
// run_gridlark so that bare file names resolve there.
class InfoCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's files.
    dir_ = fs::path(::testing::TempDir()) /
           ("gridlark_info_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind, for example after
    // a crash that skipped TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of the statement, so the bytes are written before the
  // binary starts. Opening truncates an existing file, which lets a test write the same name again
  // for each case. Binary mode keeps zip bytes from being changed by newline translation.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(InfoCommand, ListsTheSheetsInWorkbookOrder) {
  // "Zeta" comes before "Alpha" so that a listing sorted by name would fail, and "Daten & Werte"
  // must come back with a plain ampersand.
  write("three.xlsx", XlsxWriter()
                          .sheet("Zeta", {num("A1", 1)})
                          .sheet("Alpha", {})
                          .sheet("Daten & Werte", {num("B2", 2)})
                          .build());
  // A relative and an absolute path must give the same output, because the first line shows the
  // file name only.
  for (const std::string& path : {std::string("three.xlsx"), (dir_ / "three.xlsx").string()}) {
    SCOPED_TRACE(path);
    const RunResult run = run_gridlark({"info", path}, dir_);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Workbook: three.xlsx\n"
              "Sheets: 3\n"
              "- Zeta (worksheet)\n"
              "- Alpha (worksheet)\n"
              "- Daten & Werte (worksheet)\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(InfoCommand, ErrorsEndWithExitTwoAndNoOutput) {
  write("book.xlsx", XlsxWriter().sheet("S", {num("A1", 1)}).build());
  write("data.csv", "a,b\n");
  // A valid zip without a DataMashup: the extension is accepted, so the failure comes from opening
  // the package and not from the extension check.
  write("plain.pbix", testing::ZipWriter().add("readme.txt", "hello").finish());
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"info", "data.csv"}, "Error: Unsupported input extension: data.csv\n"},
      {{"info", "missing.xlsx"}, "Error: Failed to open input file: missing.xlsx: No such file or directory\n"},
      {{"info", "plain.pbix"},
       "Error: Failed to parse input PBIX/PBIT: plain.pbix: [CSIGHT_PKG_009] unsupported format: missing DataMashup at "
       "ZIP root. Suggestion: verify the workbook is a standard .xlsx saved by Excel.\n"},
  };
  for (const Case& c : cases) {
    // In each case args[1] is the file name, which tells the cases apart.
    SCOPED_TRACE(c.args[1]);
    const RunResult run = run_gridlark(c.args, dir_);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// The extension counts in any case; the package gets one line.
TEST_F(InfoCommand, PowerBiPackageGivesThePackageLine) {
  // The package holds one query, yet the output stays at one line because `--queries` is not
  // given.
  write("Report.PBIT", testing::ZipWriter().add("DataMashup", testing::one_query_mashup_stream()).finish());
  const RunResult run = run_gridlark({"info", "Report.PBIT"}, dir_);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "PBIX/PBIT: Report.PBIT\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(InfoCommand, ClosedOutputEndsSilentlyNotByASignal) {
  write("book.xlsx", XlsxWriter().sheet("S", {num("A1", 1)}).build());
  const RunResult run = run_gridlark({"info", "book.xlsx"}, dir_, StdoutTarget::ClosedPipe);
  // An ordinary exit code shows that the process ended by itself: the write to the closed pipe
  // came back as an error instead of SIGPIPE killing it. The empty error stream shows that this
  // one failure is not reported as a message.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "");
}

// Wraps a DataMashup stream the way a workbook carries it: base64 text inside a custom XML item.
std::string workbook_with_mashup(const std::string& stream) {
  return XlsxWriter()
      .sheet("S", {num("A1", 1)})
      .part("customXml/item1.xml", testing::custom_xml_item(testing::base64_of(stream)))
      .build();
}

// A listing reads the workbook part and its relationships, and the
// DataMashup only with --queries: a fault in a part it does not show ends a
// diff but not the listing.
TEST_F(InfoCommand, ReadsNoPartItDoesNotShow) {
  // A lambda, so that each case starts from a fresh writer and spoils one part only. Sheet S uses
  // a shared string, which gives the shared-strings case a reader in the diff below; sheet T is
  // the second sheet, whose part the worksheet cases replace or omit.
  const auto book = [] { return XlsxWriter().sheet("S", {testing::shared("A1", "x")}).sheet("T", {num("B2", 2)}); };
  // The cases keep pointers from listing.c_str(), so this string must outlive the table.
  const std::string listing = "Sheets: 2\n- S (worksheet)\n- T (worksheet)\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;  // the file is "book.xlsx"
    int exit_code;
    const char* shown;  // in the output, or in the error when the exit code is 2
  };
  const Case cases[] = {
      {"shared strings", book().part("xl/sharedStrings.xml", "<sst><si><t>x</sst>").build(), {"info"}, 0,
       listing.c_str()},
      {"worksheet", book().part("xl/worksheets/sheet2.xml", "garbage").build(), {"info"}, 0, listing.c_str()},
      {"mashup", book().part("customXml/item1.xml", testing::custom_xml_item(testing::base64_of("short"))).build(),
       {"info"}, 0, listing.c_str()},
      {"mashup listed", book().part("customXml/item1.xml", testing::custom_xml_item(testing::base64_of("short"))).build(),
       {"info", "--queries"}, 2, "Error: Failed to parse input workbook: book.xlsx: "},
      // A sheet whose part is not there is not listed as if it were.
      {"missing worksheet", book().omit("xl/worksheets/sheet2.xml").build(), {"info"}, 2,
       "Error: Failed to parse input workbook: book.xlsx: [CSIGHT_PKG_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("book.xlsx", c.bytes);
    std::vector<std::string> args = c.args;
    // The path goes last, after any option, giving for example "info --queries book.xlsx".
    args.push_back("book.xlsx");
    const RunResult run = run_gridlark(args, dir_);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 2) {
      // Only the start is compared, so the table need not fix the wording of the detail that
      // follows.
      EXPECT_TRUE(run.err.starts_with(c.shown)) << run.err;
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out, "Workbook: book.xlsx\n" + std::string(c.shown));
      EXPECT_EQ(run.err, "");
      // The fault is real: a diff reads the part and stops at it.
      EXPECT_EQ(run_gridlark({"diff", "book.xlsx", "book.xlsx"}, dir_).exit_code, 2);
    }
  }
}

// The size of a shared-string table a listing does not read may not show
// in its peak.
TEST_F(InfoCommand, PeakDoesNotFollowTheSharedStrings) {
  long peaks[2] = {0, 0};
  // 1 MiB and 64 MiB, as shifts by 20 bits multiply by 1,048,576.
  const std::size_t sizes[2] = {std::size_t{1} << 20, std::size_t{64} << 20};
  for (int k = 0; k < 2; ++k) {
    std::string table = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>x</t></si>";
    // Appends numbered entries until the target is reached, so the table overshoots by less than
    // one entry. The only cell refers to the first entry, "x"; the rest is ballast.
    for (std::size_t n = 0; table.size() < sizes[k]; ++n) table += "<si><t>unused text " + std::to_string(n) + "</t></si>";
    table += "</sst>";
    write("big.xlsx", XlsxWriter().sheet("S", {testing::shared("A1", "x")}).part("xl/sharedStrings.xml", table).build());
    const RunResult run = run_gridlark({"info", "big.xlsx"}, dir_);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Workbook: big.xlsx\nSheets: 1\n- S (worksheet)\n");
    peaks[k] = run.peak_kib;
  }
  // A peak of 0 would mean that nothing was measured, and the comparison below would then pass
  // without proving anything.
  EXPECT_GT(peaks[1], 0);
  // The table grows by 63 MiB; the peak may not follow it.
  EXPECT_LT(peaks[1], peaks[0] + 8 * 1024) << "peak KiB with a 1 MiB table: " << peaks[0];
}

TEST_F(InfoCommand, QueriesListsTopLevelThenEmbeddedInByteOrder) {
  // B has both load flags set and prints [sheet,model]; c has its only flag off and prints
  // [connection-only]. A has no item at all, which must also give [connection-only], with the
  // group shown as (none).
  const std::string items =
      testing::metadata_item("Section1/B", {{"FillEnabled", "l1"},
                                            {"FillToDataModelEnabled", "l1"},
                                            {"QueryGroupID", "sG1"}}) +
      testing::metadata_item("Section1/c", {{"FillEnabled", "l0"}, {"QueryGroupID", "sG2"}});
  // Declared as c, B, A and expected as A, B, c. In bytes "A" is 0x41, "B" 0x42 and "c" 0x63, so
  // neither the declared order nor a reversed sort would pass.
  write("two.xlsx", workbook_with_mashup(testing::query_mashup_stream(
                        "section Section1;\nshared c = 3;\nshared B = 2;\nshared A = 1;", items)));
  write("none.xlsx", XlsxWriter().sheet("S", {num("A1", 1)}).build());
  // The text has no "section" line, so the parse error must appear inside the block while the exit
  // code stays 0.
  write("headless.xlsx", workbook_with_mashup(testing::query_mashup_stream("shared A = 1;")));
  // A section without members is valid and gives a count of 0, unlike the workbook without a
  // mashup, which gives "none".
  write("empty.pbit",
        testing::ZipWriter().add("DataMashup", testing::query_mashup_stream("section S;")).finish());
  struct Case {
    const char* file;
    const char* block;
  };
  const Case cases[] = {
      {"two.xlsx",
       "\nPower Query:\n"
       "  Top-level: 3\n"
       "  - Section1/A  [connection-only]  [group=(none)]\n"
       "  - Section1/B  [sheet,model]  [group=G1]\n"
       "  - Section1/c  [connection-only]  [group=G2]\n"
       "  Embedded: 0\n"},
      {"none.xlsx", "\nPower Query: none\n"},
      {"headless.xlsx",
       "\nPower Query:\n  Top-level: error parsing queries: missing section header\n  Embedded: 0\n"},
      {"empty.pbit", "\nPower Query:\n  Top-level: 0\n  Embedded: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult run = run_gridlark({"info", c.file, "--queries"}, dir_);
    EXPECT_EQ(run.exit_code, 0);
    // Only the end is compared, because the lines before the block differ between a workbook and a
    // Power BI package.
    EXPECT_TRUE(run.out.ends_with(c.block)) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(InfoCorpus, QueriesOfRealFiles) {
  const fs::path dir = testing::corpus_dir();
  // The corpus is optional: without it the test is skipped, not failed.
  if (!fs::exists(dir / "pq")) GTEST_SKIP() << "corpus not present: " << dir;
  const RunResult pbit =
      run_gridlark({"info", (dir / "pbit/DatasetsSchema_HEAD.pbit").string(), "--queries"});
  EXPECT_EQ(pbit.exit_code, 0);
  // Fixes the count of 19 without listing the names; the next check ties down the end of the
  // block.
  EXPECT_NE(pbit.out.find("\nPower Query:\n  Top-level: 19\n"), std::string::npos) << pbit.out;
  EXPECT_TRUE(pbit.out.ends_with("  Embedded: 0\n")) << pbit.out;

  const RunResult book =
      run_gridlark({"info", (dir / "pq/ewc3__test_fixtures_complex.xlsm").string(), "--queries"});
  EXPECT_EQ(book.exit_code, 0);
  // Three neighbouring lines show byte order on a real file: "F" (0x46), "R" (0x52), then "f"
  // (0x66). Searching for them leaves the rest of the list open.
  EXPECT_NE(book.out.find("  - Section1/FinalTable  [sheet]  [group=(none)]\n"
                          "  - Section1/RawInput  [sheet]  [group=(none)]\n"
                          "  - Section1/fGetNamedRange  [connection-only]  [group=(none)]\n"),
            std::string::npos)
      << book.out;
}

TEST(InfoCorpus, ExcelWorkbookWithHiddenAndChartSheets) {
  const fs::path path = testing::corpus_dir() / "calamine" / "any_sheets.xlsx";
  if (!fs::exists(path)) GTEST_SKIP() << "corpus not present: " << path;
  const RunResult run = run_gridlark({"info", path.string()});
  EXPECT_EQ(run.exit_code, 0);
  // Compared whole: hidden and very hidden sheets are listed and counted like visible ones, with
  // nothing to mark them, and only the chart sheet shows another kind.
  EXPECT_EQ(run.out,
            "Workbook: any_sheets.xlsx\n"
            "Sheets: 4\n"
            "- Visible (worksheet)\n"
            "- Hidden (worksheet)\n"
            "- VeryHidden (worksheet)\n"
            "- Chart (chart)\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace gridlark
