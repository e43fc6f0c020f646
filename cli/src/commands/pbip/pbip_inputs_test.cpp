// What `gridlark pbip diff` and `gridlark pbip normalize` take from their
// inputs, through the binary: every project file, compared by its bytes when
// it is no PBIP document; names that are not UTF-8; report parts handed over
// as bare ".json" files; inputs over the size cap.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;

// Each test builds a small tree in its own temporary folder, runs the gridlark binary there and
// checks exit code, standard output and standard error, mostly as whole strings, so wording, order
// and blank lines are all pinned. SetUp has to prepare dir_ before write and run, which both
// resolve relative paths against it. The diff tests lay the old side under a/ and the new side
// under b/; the normalize tests hand over single files. Expected counts follow from the files
// written, so adding one to a tree means updating both the totals and the list.
class PbipInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests apart when several run at once.
    dir_ = fs::path(::testing::TempDir()) /
           ("gridlark_pbip_inputs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left; a missing folder is no error
    // here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps "\r\n" and zero bytes exactly as given, which the line-end and encoding
  // tests depend on. Missing parent folders are made first, since opening a stream does not create
  // them.
  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Arguments stay relative, so the expected output can say "a" or "cp1252.tmdl" without the
  // temporary path.
  RunResult run(const std::vector<std::string>& args) { return run_gridlark(args, dir_); }

  fs::path dir_;
};

// Holds only for folders typed exactly as "a" and "b" under the default profile; a test that
// passes "b/" has to spell its heading out.
std::string header(const std::string& docs) {
  return "PBIP Diff\nOld: a\nNew: b\nProfile: balanced\nDocs: " + docs + "\n";
}

// Four of the files written on both sides must be listed as modified: P.pbip, definition.pbism,
// model.bin and Sales.tmdl. The logo exists only in b and makes the one addition.
TEST_F(PbipInputs, EveryChangedProjectFileIsListed) {
  const std::string model = "table Sales\n\tmeasure '# Sales' = COUNTROWS('Sales')\n\tcolumn Amount\n";
  // The cap is 10 * 1024 * 1024 = 10485760 bytes, so this is one byte more. The sides differ only
  // in the byte appended after it, so a comparison that stopped at the cap would miss the change.
  const std::string big(10485761, '\x80');  // over the text cap, not UTF-8
  for (const char* side : {"a", "b"}) {
    const bool is_new = side[0] == 'b';
    const std::string root = std::string(side) + "/";
    write(root + "P.pbip", is_new ? "{\"version\": \"1.1\"}" : "{\"version\": \"1.0\"}");
    // Line ends and the value both change here, so this file counts, unlike the next one.
    write(root + "P.SemanticModel/definition.pbism", is_new ? "{\r\n  \"v\": 2\r\n}" : "{\n  \"v\": 1\n}");
    write(root + "P.SemanticModel/diagramLayout.json", is_new ? "{\r\n}" : "{\n}");  // line ends alone do not count
    write(root + "P.SemanticModel/.platform", "same");
    // Differs between the sides yet is missing from the expected list: settings under .pbi are
    // left out of the diff.
    write(root + "P.SemanticModel/.pbi/localSettings.json", is_new ? "{\"x\": 2}" : "{\"x\": 1}");
    // Also differs and also must not appear, as node_modules is not part of the comparison.
    write(root + "node_modules/pkg/index.js", is_new ? "2" : "1");
    write(root + "P.SemanticModel/model.bin", big + (is_new ? "2" : "1"));
    // The expression moves below the measure line: the same measure, changed.
    write(root + "P.SemanticModel/definition/tables/Sales.tmdl",
          is_new ? "table Sales\n\tmeasure '# Sales' =\n\t\tCOUNTROWS('Sales')\n\tcolumn Amount\n" : model);
  }
  write("b/P.SemanticModel/StaticResources/logo.png", "\x89PNG");
  const RunResult result = run({"pbip", "diff", "a", "b"});
  EXPECT_EQ(result.exit_code, 0);
  // Paths are in byte order: "StaticResources" comes before "definition" because capitals sort
  // first, and "definition.pbism" before "definition/" because '.' is below '/'. The column Amount
  // is untouched, so the rollup has no column line.
  EXPECT_EQ(result.out, header("added=1 removed=0 modified=4") +
                            "\nEntity rollup:\n  - measure: +0 -0 ~1\n  - table: +0 -0 ~1\n"
                            "\nChanged documents:\n"
                            "- P.SemanticModel/StaticResources/logo.png (other, added)\n"
                            "- P.SemanticModel/definition.pbism (other, modified)\n"
                            "- P.SemanticModel/definition/tables/Sales.tmdl (tmdl, modified)\n"
                            "- P.SemanticModel/model.bin (other, modified)\n"
                            "- P.pbip (other, modified)\n");
  EXPECT_EQ(result.err, "");
  // Comparing a folder with itself must give zeros even for the file that is over the cap and not
  // UTF-8.
  const RunResult self = run({"pbip", "diff", "b", "b"});
  EXPECT_EQ(self.exit_code, 0);
  EXPECT_NE(self.out.find("Docs: added=0 removed=0 modified=0\n"), std::string::npos) << self.out;
}

// Six documents change, but the rollup counts just the objects of the page, visual, bookmark and
// table files. The culture and script files also contain "table Sales" and must add nothing to it.
TEST_F(PbipInputs, ObjectsCountWhereTheirFilesLie) {
  const std::string report = "R.Report/definition/";
  const std::string model = "M.SemanticModel/";
  for (const char* side : {"a", "b"}) {
    const bool is_new = side[0] == 'b';
    const std::string root = std::string(side) + "/";
    write(root + "R.Report/definition.pbir", "{}");
    write(root + report + "pages/p1/page.json",
          is_new ? R"({"name": "p1", "displayName": "Revenue"})" : R"({"name": "p1", "displayName": "Sales"})");
    // Only the "///" description above the measure differs, " Orders" against " Orders counted".
    // That is enough to count the measure as changed, and its table with it.
    write(root + model + "definition/tables/Sales.tmdl",
          std::string("table Sales\n\t/// Orders") + (is_new ? " counted" : "") +
              "\n\tmeasure Orders = 1\n\tcolumn Amount\n");
    // Captions and a script: documents that changed, but no model objects.
    write(root + model + "definition/cultures/pt-BR.tmdl",
          std::string("cultureInfo pt-BR\n\ttranslations\n\t\tmodel Model\n\t\t\ttable Sales\n\t\t\t\tcaption: ") +
              (is_new ? "Receita" : "Vendas") + "\n");
    // The script swaps column X for Y, so a rollup that read scripts as model objects would show a
    // column line.
    write(root + model + "TMDLScripts/Script 1.tmdl",
          std::string("createOrReplace\n\ttable Sales\n\t\tcolumn ") + (is_new ? "Y" : "X") + "\n");
  }
  // Present on the old side only, hence "bookmark: +0 -1 ~0"; the visual written next is the
  // opposite case.
  write("a/" + report + "bookmarks/bm.bookmark.json", R"({"name": "bm"})");
  write("b/" + report + "pages/p1/visuals/v1/visual.json", R"({"name": "v1"})");
  const RunResult result = run({"pbip", "diff", "a", "b"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, header("added=1 removed=1 modified=4") +
                            "\nEntity rollup:\n  - bookmark: +0 -1 ~0\n  - measure: +0 -0 ~1\n  - page: +0 -0 ~1\n"
                            "  - table: +0 -0 ~1\n  - visual: +1 -0 ~0\n"
                            "\nChanged documents:\n"
                            "- M.SemanticModel/TMDLScripts/Script 1.tmdl (tmdl, modified)\n"
                            "- M.SemanticModel/definition/cultures/pt-BR.tmdl (tmdl, modified)\n"
                            "- M.SemanticModel/definition/tables/Sales.tmdl (tmdl, modified)\n"
                            "- R.Report/definition/bookmarks/bm.bookmark.json (pbir, removed)\n"
                            "- R.Report/definition/pages/p1/page.json (pbir, modified)\n"
                            "- R.Report/definition/pages/p1/visuals/v1/visual.json (pbir, added)\n");
  // Markdown repeats the entity counts below each document. The culture file is followed directly
  // by the next document, which shows that it has no counts of its own.
  const RunResult markdown = run({"pbip", "diff", "a", "b", "--markdown"});
  EXPECT_NE(markdown.out.find("- `M.SemanticModel/definition/cultures/pt-BR.tmdl` (tmdl, modified)\n"
                              "- `M.SemanticModel/definition/tables/Sales.tmdl` (tmdl, modified)\n"
                              "  Entities: measure: +0 -0 ~1; table: +0 -0 ~1\n"
                              "- `R.Report/definition/bookmarks/bm.bookmark.json` (pbir, removed)\n"
                              "  Entities: bookmark: +0 -1 ~0\n"),
            std::string::npos)
      << markdown.out;
}

// Covers text files of several kinds, so that a checkout with other line ends does not show up as
// a change in any of them.
TEST_F(PbipInputs, ACopyWithOtherLineEndsIsUnchanged) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"P.pbip", "{\n  \"version\": \"1.0\"\n}"},
      {"P.SemanticModel/.platform", "{\n  \"metadata\": {}\n}\n"},
      {"P.SemanticModel/definition.pbism", "{\n}\n"},
      {"P.SemanticModel/diagramLayout.json", "{\n  \"x\": 1\n}\n"},
      {"P.SemanticModel/definition/model.tmdl", "model Model\n\tculture: en-US\n"},
      {"P.Report/definition.pbir", "{\n  \"version\": \"4.0\"\n}\n"},
      {"P.Report/definition/report.json", "{\n  \"a\": 1\n}\n"},
      {"P.Report/definition/pages/p/page.json", "{\n  \"name\": \"p\"\n}\n"},
  };
  for (const auto& [path, text] : texts) {
    write("a/" + path, text);
    std::string crlf;
    // Each "\n" becomes a space plus "\r\n", so "{\n}" turns into "{ \r\n}". Trailing blanks are
    // thereby tested along with the line ends.
    for (const char c : text) crlf += c == '\n' ? std::string(" \r\n") : std::string(1, c);
    write("b/" + path, crlf);
  }
  // Bytes that are no text are compared as they are.
  write("a/P.Report/StaticResources/logo.png", std::string("\x89PNG\r\n\0", 7));
  // The explicit lengths, 7 above and 6 here, keep the final zero byte, which a string built from
  // the bare literal would lose. The only difference is "\r\n" against "\n", and in binary data
  // that is a change.
  write("b/P.Report/StaticResources/logo.png", std::string("\x89PNG\n\0", 6));
  const RunResult result = run({"pbip", "diff", "a", "b"});
  EXPECT_EQ(result.exit_code, 0);
  // No entity rollup section is printed when no model or report object changed.
  EXPECT_EQ(result.out, header("added=0 removed=0 modified=1") +
                            "\nChanged documents:\n- P.Report/StaticResources/logo.png (other, modified)\n");
}

// A link is not followed, so its document counts as removed; the warning tells the reader why.
TEST_F(PbipInputs, SkippedLinksAreSaid) {
  // As git difftool -d lays out the working tree's side: links to its files.
  write("a/M.SemanticModel/definition/m.tmdl", "table T\n");
  fs::create_directories(dir_ / "b" / "M.SemanticModel" / "definition");
  // The link leads to the old file itself. Had it been followed, both sides would be equal and the
  // diff empty.
  fs::create_symlink(dir_ / "a" / "M.SemanticModel" / "definition" / "m.tmdl",
                     dir_ / "b" / "M.SemanticModel" / "definition" / "m.tmdl");
  // The slash typed after "b" stays in the heading, but must not be doubled in the path of the
  // warning.
  const RunResult text = run({"pbip", "diff", "a", "b/"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "PBIP Diff\nOld: a\nNew: b/\nProfile: balanced\nDocs: added=0 removed=1 modified=0\n"
                      "Warning: skipped symbolic link: b/M.SemanticModel/definition/m.tmdl\n"
                      "\nEntity rollup:\n  - table: +0 -1 ~0\n"
                      "\nChanged documents:\n- M.SemanticModel/definition/m.tmdl (tmdl, removed)\n");
  // With --docs-only the entity rollup goes away while the warning stays, because it explains the
  // removed count.
  const RunResult markdown = run({"pbip", "diff", "a", "b", "--markdown", "--docs-only"});
  EXPECT_EQ(markdown.exit_code, 0);
  EXPECT_EQ(markdown.out,
            "# PBIP Diff\n\n- Old: `a`\n- New: `b`\n- Profile: `balanced`\n\n"
            "## Document changes (added/removed/modified)\n\n- added: 0\n- removed: 1\n- modified: 0\n"
            "\n## Warnings\n\n- skipped symbolic link: `b/M.SemanticModel/definition/m.tmdl`\n"
            "\n## Changed documents\n\n- `M.SemanticModel/definition/m.tmdl` (tmdl, removed)\n");
}

// Names are shown with bad bytes as "\xNN". Two different files must never end up as one entry or
// with the same label.
TEST_F(PbipInputs, NamesThatAreNotUtf8StayApart) {
  struct Case {
    const char* name;
    std::vector<std::string> new_files;
    std::string docs;
    std::string listed;
  };
  // In the second case one name holds the byte 0xFF and the other the four characters \xff.
  // Doubling a real backslash keeps their labels different. In the third, 0xC3 opens a two-byte
  // sequence that "/" cannot complete, so the folder name is escaped.
  const Case cases[] = {
      {"two_bad_names",
       {"\xFF.tmdl", "\xFE.tmdl"},
       "added=2 removed=0 modified=0",
       "- \\xfe.tmdl (tmdl, added)\n- \\xff.tmdl (tmdl, added)\n"},
      {"escape_spelled_out",
       {"\xFF.tmdl", "\\xff.tmdl"},
       "added=2 removed=0 modified=0",
       "- \\\\xff.tmdl (tmdl, added)\n- \\xff.tmdl (tmdl, added)\n"},
      {"bad_folder", {"d\xC3/x.json"}, "added=1 removed=0 modified=0", "- d\\xc3/x.json (other, added)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left from the previous case would add to the counts. The old side is made again as an
    // empty folder, because diff refuses a path that is no folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "a");
    for (const std::string& file : c.new_files) write("b/" + file, "table T\n");
    const RunResult result = run({"pbip", "diff", "a", "b", "--docs-only"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, header(c.docs) + "\nChanged documents:\n" + c.listed);
    EXPECT_EQ(result.err, "");
  }
}

// Both files hold the same values with their keys in different order, and both must give the one
// sorted, indented text. The upper-case ".JSON" works because the extension is lower-cased before
// it is compared.
TEST_F(PbipInputs, NormalizeTakesReportJsonByItsExtension) {
  const std::string canonical = "{\n  \"name\": \"v\",\n  \"position\": {\n    \"x\": 1,\n    \"y\": 2\n  }\n}\n";
  write("visual.json", "{\"position\": {\"y\": 2, \"x\": 1}, \"name\": \"v\"}");
  write("reordered/visual.JSON", "{\"name\": \"v\", \"position\": {\"x\": 1, \"y\": 2}}");
  for (const char* file : {"visual.json", "reordered/visual.JSON"}) {
    SCOPED_TRACE(file);
    const RunResult result = run({"pbip", "normalize", file, "--fail-on-error"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, canonical);
    EXPECT_EQ(result.err, "");
  }
  write("broken.json", "{\"a\": ");
  // With --fail-on-error a parse failure gives exit code 2, but the header and the fallback text
  // are still written.
  const RunResult broken = run({"pbip", "normalize", "broken.json", "--header", "--fail-on-error"});
  EXPECT_EQ(broken.exit_code, 2);
  // Only the start is compared, since the parser's own message follows it.
  EXPECT_TRUE(broken.out.starts_with("# Gridlark PBIP normalize\n# Path: broken.json\n# Profile: balanced\n"
                                     "# Error: PBIR JSON parse error: "))
      << broken.out;
  // The fallback drops the blank after the colon and ends the line; the empty line before it
  // closes the header.
  EXPECT_TRUE(broken.out.ends_with("\n\n{\"a\":\n")) << broken.out;
}

// UTF-16 with a byte order mark is converted and normalised. Text in a code page passes through
// byte for byte, with a warning on standard error.
TEST_F(PbipInputs, NormalizeNeverStopsOnTheEncoding) {
  std::string utf16 = "\xFF\xFE";
  // Builds little-endian UTF-16: each ASCII character is followed by a zero byte, after the mark
  // FF FE.
  for (const char c : std::string("table T \r\n")) utf16 += std::string{c, '\0'};
  write("utf16.tmdl", utf16);
  // 0x93 and 0x94 cannot start a UTF-8 character. The blank and "\r\n" at the end show that such a
  // file is not even trimmed.
  const std::string cp1252 = "table \x93T\x94 \r\n";
  write("cp1252.tmdl", cp1252);
  write("cp1252.json", "{\"name\": \"\xE9\"}");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The flag decides the exit code alone: the .json case has it and returns 2, the .tmdl cases
  // without it return 0. The warning appears with or without --header.
  const Case cases[] = {
      {{"pbip", "normalize", "utf16.tmdl", "--fail-on-error"}, 0, "table T\n", ""},
      {{"pbip", "normalize", "cp1252.tmdl"}, 0, cp1252, "Warning: cp1252.tmdl: not UTF-8 text; written as it is\n"},
      {{"pbip", "normalize", "cp1252.json", "--fail-on-error"}, 2, "{\"name\": \"\xE9\"}",
       "Warning: cp1252.json: not UTF-8 text; written as it is\n"},
      {{"pbip", "normalize", "cp1252.tmdl", "--header", "--profile", "strict"}, 0,
       "# Gridlark PBIP normalize\n# Path: cp1252.tmdl\n# Profile: strict\n"
       "# Error: not UTF-8 text; written as it is\n\n" + cp1252,
       "Warning: cp1252.tmdl: not UTF-8 text; written as it is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(PbipInputs, NormalizeRefusesFilesOverTheCapBeforeReadingThem) {
  // 10485759 letters plus the line end make exactly 10485760 bytes, the largest size accepted.
  write("exact.tmdl", std::string(10485759, 'a') + "\n");
  write("over.tmdl", std::string(10485761, 'a'));
  // A sparse file: reading it whole would cost a gigabyte.
  {
    std::ofstream(dir_ / "huge.pbir", std::ios::binary) << "{";
  }
  // Growing the one-byte file to 1 << 30 = 1073741824 bytes leaves a hole, so the test needs
  // hardly any disk space where the file system supports it.
  fs::resize_file(dir_ / "huge.pbir", std::uintmax_t{1} << 30);
  struct Case {
    const char* file;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"exact.tmdl", 0, ""},
      {"over.tmdl", 2,
       "Error: Failed to read input: over.tmdl: File too large to read (10485761 bytes > 10485760 bytes cap).\n"},
      {"huge.pbir", 2,
       "Error: Failed to read input: huge.pbir: File too large to read (1073741824 bytes > 10485760 bytes cap).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult result = run({"pbip", "normalize", c.file});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    // The accepted file is already in normal form, so its output is as long as its input; a
    // refused file writes nothing.
    EXPECT_EQ(result.out.size(), c.exit_code == 0 ? 10485760u : 0u);
    // A refusal costs the same for 10 MiB and 1 GiB.
    if (c.exit_code != 0) {
      // The limit is 100 MiB, far below the 1 GiB file, so reading that file into memory before
      // refusing it would fail here.
      EXPECT_LT(result.peak_kib, 100 * 1024) << "peak KiB of the child";
    }
  }
}

}  // namespace
}  // namespace gridlark
