// `gridlark pbip normalize` and `gridlark pbip diff` run through the binary,
// on folders built here and on real PBIP projects.
#include "cli/src/commands/pbip/run_pbip_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/src/testing/run_gridlark.h"
#include "core/src/testing/corpus_dir.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::run_gridlark;
using testing::RunResult;


// Checks the exact text, exit codes and error messages of both commands, from profiles and
// fallbacks to unreadable documents and odd file names. PbipCommand gives each test an empty
// folder, where write builds the inputs and run starts the binary. PbipCorpus adds an old and a
// new project folder on top of that and skips its tests when either is absent. The two ids here
// serve the normalize test, where the profile decides which of them is replaced by a numbered
// placeholder.
constexpr const char* kGuid1 = "0a1b2c3d-0000-1111-2222-333344445555";
constexpr const char* kGuid2 = "aaaaaaaa-0000-1111-2222-333344445555";

class PbipCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name make the folder unique, so parallel runs do not delete each other's
    // files.
    dir_ = fs::path(::testing::TempDir()) /
           ("gridlark_pbip_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opening the stream for output empties an existing file, and binary mode leaves the "\r"
  // characters of the inputs alone.
  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << bytes;
  }

  RunResult run(const std::vector<std::string>& args) { return run_gridlark(args, dir_); }

  fs::path dir_;
};

TEST_F(PbipCommand, NormalizeWritesTheStableText) {
  write("m.TMDL", "table T \r\n\tcolumn a\t\r\n");
  // The keys are deliberately out of order, and 1e2 stands beside 10 to show that a number written
  // with an exponent becomes 100.0 while an integer stays as it is.
  const std::string json = std::string(R"({"pageId":")") + kGuid1 + R"(","name":")" + kGuid2 +
                           R"(","Zeta":1,"alpha":[1e2,10]})";
  write("p.pbir", json);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The opening lines that balanced and aggressive share. "Zeta" precedes "alpha" because keys
  // sort by byte value, capitals first.
  const std::string tail = "{\n  \"Zeta\": 1,\n  \"alpha\": [\n    100.0,\n    10\n  ],\n";
  // Balanced replaces the id in pageId but keeps the one in name; aggressive replaces both.
  // Numbers follow the sorted keys, so name gets GUID_0001 although pageId comes first in the
  // input. Strict keeps the order and the ids and only adds the final line end.
  const Case cases[] = {
      {"tmdl_header",
       {"pbip", "normalize", "m.TMDL", "--header", "--fail-on-error"},
       "# Gridlark PBIP normalize\n# Path: m.TMDL\n# Profile: balanced\n"
       "# Applied: TMDL: lexical normalization (line endings + trailing whitespace), profile=balanced\n\n"
       "table T\n\tcolumn a\n"},
      {"balanced", {"pbip", "normalize", "p.pbir"},
       tail + "  \"name\": \"" + kGuid2 + "\",\n  \"pageId\": \"GUID_0001\"\n}\n"},
      {"aggressive", {"pbip", "normalize", "p.pbir", "--profile", "aggressive"},
       tail + "  \"name\": \"GUID_0001\",\n  \"pageId\": \"GUID_0002\"\n}\n"},
      {"strict", {"pbip", "normalize", "p.pbir", "--profile", "strict"}, json + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

// Text that does not parse as JSON is still written in its strict form, so the command gives
// usable output; --fail-on-error only turns the exit code into 2.
TEST_F(PbipCommand, NormalizeFallsBackToStrictText) {
  // The comma before the brace breaks the JSON. The blank before "\r\n" and the lone "\r" at the
  // end show what the fallback still tidies: the result is "{\"a\":\n1,}\n".
  write("bad.pbir", "{\"a\": \r\n1,}\r");
  // A byte order mark in front of valid JSON is a parse error too, and the fallback keeps the mark
  // in its output.
  write("bom.pbir", "\xEF\xBB\xBF{}");
  for (const char* file : {"bad.pbir", "bom.pbir"}) {
    SCOPED_TRACE(file);
    const RunResult failing = run({"pbip", "normalize", file, "--header", "--fail-on-error", "--profile", "aggressive"});
    EXPECT_EQ(failing.exit_code, 2);
    // The parse error goes into the header on standard output, not to standard error.
    EXPECT_EQ(failing.err, "");
    // The header names the profile that was asked for, although the text below it is the strict
    // form.
    const std::string head = std::string("# Gridlark PBIP normalize\n# Path: ") + file +
                             "\n# Profile: aggressive\n# Error: PBIR JSON parse error: ";
    EXPECT_TRUE(failing.out.starts_with(head)) << failing.out;
    const RunResult lenient = run({"pbip", "normalize", file});
    EXPECT_EQ(lenient.exit_code, 0);
    EXPECT_EQ(lenient.out, std::string(file) == "bad.pbir" ? "{\"a\":\n1,}\n" : "\xEF\xBB\xBF{}\n");
    // The body is the same for aggressive and the default profile, so the fallback does not depend
    // on the profile requested.
    EXPECT_TRUE(failing.out.ends_with("\n\n" + lenient.out));
  }
}

TEST_F(PbipCommand, NormalizeErrors) {
  // A name whose only dot is the leading one has no extension, so this existing file is refused
  // with an empty extension in the message.
  write(".pbir", "{}");
  // A plain open of a pipe for reading waits until someone writes to it, and nobody does here. The
  // command has to refuse it instead of hanging.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.tmdl").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // page.xml is never created: the extension is checked before the file is touched, so the message
  // is about the type and not about a missing file.
  const Case cases[] = {
      {{"pbip", "normalize", "page.xml"}, "Error: Unsupported PBIP artifact extension 'xml'. Expected .pbir or .tmdl.\n"},
      {{"pbip", "normalize", ".pbir"}, "Error: Unsupported PBIP artifact extension ''. Expected .pbir or .tmdl.\n"},
      {{"pbip", "normalize", "missing.tmdl"}, "Error: Failed to read input: missing.tmdl: No such file or directory\n"},
      {{"pbip", "normalize", "pipe.tmdl"}, "Error: Failed to read input: pipe.tmdl: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const RunResult result = run(c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// Unlike a fixed heading, this one takes the folders as typed, because the tests use several pairs
// and absolute corpus paths.
std::string header(const std::string& old_dir, const std::string& new_dir, const std::string& docs) {
  return "PBIP Diff\nOld: " + old_dir + "\nNew: " + new_dir + "\nProfile: balanced\nDocs: " + docs + "\n";
}

TEST_F(PbipCommand, DiffOfFoldersBuiltHere) {
  const std::string model = "table Sales\n\tmeasure Total = 1\n\tcolumn Amount\n";
  // The leading slash lets the path be joined straight onto "same/a" and the other roots.
  const std::string file = "/M.SemanticModel/definition/m.tmdl";
  write("same/a" + file, model);
  write("same/b" + file, model);
  write("measure/a" + file, model);
  // The added measure follows the column, so Total and Amount stay equal. The table counts as
  // modified because its content grew.
  write("measure/b" + file, model + "\tmeasure Extra = 2\n");
  write("crlf/a" + file, model);
  // Every line gets "\r\n", and two also get a blank or a tab at the end; none of this may count
  // under the default profile.
  write("crlf/b" + file, "table Sales \r\n\tmeasure Total = 1\r\n\tcolumn Amount\t\r\n");
  struct Case {
    const char* name;
    std::string out;
  };
  // Without changes the "Changed documents:" heading is still printed, with nothing below it, and
  // the rollup is left out.
  const Case cases[] = {
      {"same", header("same/a", "same/b", "added=0 removed=0 modified=0") + "\nChanged documents:\n"},
      {"measure", header("measure/a", "measure/b", "added=0 removed=0 modified=1") +
                      "\nEntity rollup:\n  - measure: +1 -0 ~0\n  - table: +0 -0 ~1\n\nChanged documents:\n"
                      "- M.SemanticModel/definition/m.tmdl (tmdl, modified)\n"},
      {"crlf", header("crlf/a", "crlf/b", "added=0 removed=0 modified=0") + "\nChanged documents:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is also the name of the folder that holds its a and b.
    const RunResult result = run({"pbip", "diff", std::string(c.name) + "/a", std::string(c.name) + "/b"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
  const RunResult docs_only = run({"pbip", "diff", "measure/a", "measure/b", "--docs-only", "--markdown"});
  EXPECT_EQ(docs_only.out,
            "# PBIP Diff\n\n- Old: `measure/a`\n- New: `measure/b`\n- Profile: `balanced`\n\n"
            "## Document changes (added/removed/modified)\n\n- added: 0\n- removed: 0\n- modified: 1\n\n"
            "## Changed documents\n\n- `M.SemanticModel/definition/m.tmdl` (tmdl, modified)\n");
}

// Documents that cannot be read are still listed and counted, each with its reason. Exit code 1
// tells a script that the comparison is incomplete.
TEST_F(PbipCommand, DiffReportsUnreadableDocumentsWithoutHanging) {
  fs::create_directories(dir_ / "a");
  // One byte over the cap of 10485760, so the message must show both sizes.
  write("b/big.tmdl", std::string(10485761, 'x'));
  // Folder scans can meet a pipe as well; reading it would block the whole diff.
  ASSERT_EQ(::mkfifo((dir_ / "b" / "x.tmdl").c_str(), 0600), 0);
  const RunResult result = run({"pbip", "diff", "a", "b"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, header("a", "b", "added=2 removed=0 modified=0") +
                            "\nChanged documents:\n"
                            "- big.tmdl (tmdl, added)\n"
                            "  New error: File too large to read (10485761 bytes > 10485760 bytes cap).\n"
                            "- x.tmdl (tmdl, added)\n"
                            "  New error: Failed to read b/x.tmdl as UTF-8 text: not a regular file\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(PbipCommand, DiffShowsHostileNamesOnOneLine) {
  fs::create_directories(dir_ / "a");
  // The name contains a line break followed by text that looks like a list entry, and an escape
  // sequence that clears a terminal. Printed raw, it would fake a second document.
  write("b/x`y\n- forged (tmdl, added)\x1b[2J.tmdl", "table T\n");
  // The backtick makes the JSON invalid, and the parser quotes it in its message, so the error
  // text needs the same care as file names.
  write("b/bad.pbir", "{`}");
  const RunResult text = run({"pbip", "diff", "a", "b", "--docs-only"});
  // Line break and escape character appear in spelled-out form; the backtick stays, as it has no
  // meaning in plain text.
  EXPECT_NE(text.out.find("- x`y\\n- forged (tmdl, added)\\u{1b}[2J.tmdl (tmdl, added)\n"), std::string::npos)
      << text.out;
  const RunResult markdown = run({"pbip", "diff", "a", "b", "--markdown"});
  // In Markdown the name sits between backticks, so one inside it would end the code span early.
  // It is shown as an apostrophe.
  EXPECT_NE(markdown.out.find("- `x'y\\n- forged (tmdl, added)\\u{1b}[2J.tmdl` (tmdl, added)\n"), std::string::npos)
      << markdown.out;
  EXPECT_NE(markdown.out.find("  New error: `PBIR JSON parse error: "), std::string::npos);
  // The parser's message must not carry its raw backtick into the Markdown report either.
  EXPECT_EQ(markdown.out.find("last read: '{`'"), std::string::npos);
  EXPECT_EQ(markdown.exit_code, 1);
}

TEST_F(PbipCommand, DiffNeedsTwoFolders) {
  write("file.tmdl", "table T\n");
  fs::create_directories(dir_ / "dir");
  // A file on the old side and a missing path on the new side get the same message, since both
  // simply are not folders.
  for (const auto& [old_path, new_path] : {std::pair{"file.tmdl", "dir"}, std::pair{"dir", "missing"}}) {
    const RunResult result = run({"pbip", "diff", old_path, new_path});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: PBIP diff requires both OLD and NEW to be folders.\n");
  }
}

class PbipCorpus : public PbipCommand {
 protected:
  // The base SetUp runs first so that dir_ exists. Skipping here keeps the test body from running,
  // so machines without the corpus report a skip and not a failure.
  void SetUp() override {
    PbipCommand::SetUp();
    old_ = testing::corpus_dir() / "pbip" / "artefact_8e9f2ad";
    new_ = testing::corpus_dir() / "pbip" / "artefact_c7ecb28";
    if (!fs::exists(old_) || !fs::exists(new_)) GTEST_SKIP() << "no PBIP corpus at " << testing::corpus_dir();
  }
  fs::path old_;
  fs::path new_;
};

TEST_F(PbipCorpus, RealProjectPair) {
  const std::string model = "- src/Sample Artefact AE Case.SemanticModel/definition/";
  const RunResult result = run({"pbip", "diff", old_.string(), new_.string()});
  EXPECT_EQ(result.exit_code, 0);
  // The totals agree with the list: four removed tables give "table: -4", and the two Base tables
  // with dimDate give "~3". model.tmdl and relationships.tmdl bring the modified documents to
  // five.
  EXPECT_EQ(result.out,
            header(old_.string(), new_.string(), "added=0 removed=4 modified=5") +
                "\nEntity rollup:\n  - column: +0 -28 ~4\n  - relationship: +0 -3 ~0\n  - table: +0 -4 ~3\n"
                "\nChanged documents:\n" +
                model + "model.tmdl (tmdl, modified)\n" + model + "relationships.tmdl (tmdl, modified)\n" + model +
                "tables/Base_2013_2014.tmdl (tmdl, modified)\n" + model +
                "tables/Base_2015_2016.tmdl (tmdl, modified)\n" + model +
                "tables/DateTableTemplate_352ba790-5f11-4628-b3dd-fba4900b2066.tmdl (tmdl, removed)\n" + model +
                "tables/LocalDateTable_1bb4f252-2dbb-40de-b774-0e05650d473f.tmdl (tmdl, removed)\n" + model +
                "tables/LocalDateTable_907ad28a-3cb3-4962-8d00-75cc71a29096.tmdl (tmdl, removed)\n" + model +
                "tables/LocalDateTable_967e1e87-4ea1-4655-bf8d-9474b4d61d0a.tmdl (tmdl, removed)\n" + model +
                "tables/dimDate.tmdl (tmdl, modified)\n");
  const RunResult markdown = run({"pbip", "diff", old_.string(), new_.string(), "--markdown"});
  EXPECT_NE(markdown.out.find("/tables/dimDate.tmdl` (tmdl, modified)\n  Entities: column: +0 -0 ~2; table: +0 -0 ~1\n"),
            std::string::npos);
  // The profile may change how text is normalised, but not which of these documents count as
  // changed.
  for (const char* profile : {"strict", "aggressive"}) {
    SCOPED_TRACE(profile);
    const RunResult other = run({"pbip", "diff", old_.string(), new_.string(), "--profile", profile});
    EXPECT_EQ(other.exit_code, 0);
    EXPECT_NE(other.out.find("Docs: added=0 removed=4 modified=5\n"), std::string::npos);
  }
  for (const fs::path& side : {old_, new_}) {
    const RunResult self = run({"pbip", "diff", side.string(), side.string()});
    EXPECT_EQ(self.out, header(side.string(), side.string(), "added=0 removed=0 modified=0") + "\nChanged documents:\n");
  }
}

TEST_F(PbipCorpus, EditedVisualIsListed) {
  // Works on a copy, so the corpus stays as it is for other tests.
  fs::copy(new_, dir_ / "edited", fs::copy_options::recursive);
  fs::path visual;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "edited")) {
    // Any visual will do. The iteration order is not fixed, so the expected path is worked out
    // later from the file found.
    if (entry.path().filename() == "visual.json") {
      visual = entry.path();
      break;
    }
  }
  ASSERT_FALSE(visual.empty());
  std::string text = testing::read_file(visual);
  const std::size_t colon = text.find("\"name\": \"");
  ASSERT_NE(colon, std::string::npos);
  // The searched text "name": " with its quotes is 9 characters long, so the insertion lands just
  // inside the opening quote and the JSON stays valid.
  text.insert(colon + 9, "edited");
  std::ofstream(visual, std::ios::binary | std::ios::trunc) << text;
  // The project file is listed as it changed; user-local settings stay out.
  std::ofstream(dir_ / "edited" / "src" / "Sample Artefact AE Case.pbip", std::ios::binary | std::ios::app) << "x";
  std::ofstream(dir_ / "edited" / "src" / "Sample Artefact AE Case.SemanticModel" / ".pbi" / "editorSettings.json",
                std::ios::binary | std::ios::app)
      << " ";
  const RunResult result = run({"pbip", "diff", new_.string(), "edited"});
  // The report lists paths relative to the project root, so the temporary folder has to be removed
  // from the path.
  const std::string relative = fs::relative(visual, dir_ / "edited").string();
  EXPECT_EQ(result.exit_code, 0);
  // Two documents count, the visual and the .pbip file; a third would mean that the editor
  // settings were compared.
  EXPECT_NE(result.out.find("Docs: added=0 removed=0 modified=2\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("- " + relative + " (pbir, modified)\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("- src/Sample Artefact AE Case.pbip (other, modified)\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace gridlark
