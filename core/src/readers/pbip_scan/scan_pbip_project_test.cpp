/*
 * Builds small project folders on disk, scans them, and checks which documents come back, in what
 * order, and with what type, text, hash and error. The fixture gives each test a fresh folder, a
 * writer that stores exact bytes, and shorthands that scan and reduce the project to its paths or
 * to paths with types. Expected lists are written in sorted order, so comparing them checks the
 * order of the documents as well. Checks that depend on denied permissions look at the effective
 * user first, because root is not held back by mode bits.
 */
#include "core/src/readers/pbip_scan/scan_pbip_project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/model/pbip_project/pbip_hash.h"
#include "core/src/output/pbip_normalize/normalize_pbip_text.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;

class PbipScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps the tests of one process
    // apart, so no two of them share a folder.
    root_ = fs::path(::testing::TempDir()) /
            ("gridlark_pbip_scan_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that ended before TearDown could otherwise turn up as extra documents
    // when a process id is reused.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders are created on the way, so a nested path needs no preparation by the test.
  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    // Binary mode keeps line ends as given. The temporary stream closes at the end of the
    // statement, so the bytes are written out before a scan starts.
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }

  // The scan as the commands run it.
  std::expected<PbipProject, PbipScanError> scan(const fs::path& root) const {
    return scan_pbip_project(root, default_pbip_scan_config(), pbip_text_normalizer(PbipProfile::Balanced));
  }

  // A failed scan is reported by the expectation and yields an empty list, because an expected
  // that holds an error has no value to read.
  std::vector<std::string> paths(PbipProfile profile = PbipProfile::Balanced) {
    auto project = scan_pbip_project(root_, default_pbip_scan_config(), pbip_text_normalizer(profile));
    EXPECT_TRUE(project.has_value());
    std::vector<std::string> out;
    if (project) {
      for (const PbipDocument& doc : project->documents) out.push_back(doc.path);
    }
    return out;
  }

  // "{path} ({type})" of every document, in the project's order.
  std::vector<std::string> listing() {
    auto project = scan(root_);
    EXPECT_TRUE(project.has_value());
    std::vector<std::string> out;
    if (project) {
      for (const PbipDocument& doc : project->documents) {
        out.push_back(doc.path + " (" + std::string(pbip_doc_type_name(doc.doc_type)) + ")");
      }
    }
    return out;
  }

  // The returned reference points into project_, so it is good only until the next call replaces
  // the project. The folder must hold a file the scan lists, since front() needs a non-empty list.
  const PbipDocument& only_document() {
    project_ = *scan(root_);
    EXPECT_EQ(project_.documents.size(), 1u);
    return project_.documents.front();
  }

  fs::path root_;
  // Owns the documents that only_document() hands out by reference; a local project would be gone
  // when the helper returns.
  PbipProject project_;
};

// Extensions match in any case, while ignored folder names match exactly: ".git" is skipped but
// ".GIT" is scanned. A name such as ".pbir" is a stem without an extension and so counts as other,
// whereas "..tmdl" is the stem "." with the extension ".tmdl". Holding both "b.tmdl" and "B.tmdl"
// needs a case-sensitive file system.
TEST_F(PbipScan, TypesFilesByExtensionAndSkipsIgnoredFolders) {
  for (const char* name : {"b.tmdl", "B.tmdl", "Report/Definition.PBIR", "m/model.tmdl.bak", "m/x.", "m/.pbir",
                           "m/..tmdl", ".git/a.tmdl", "deep/node_modules/a.tmdl", "deep/er/.pbi/a.tmdl",
                           ".GIT/a.tmdl", "Target/a.tmdl", "readme.md", "loose.json"}) {
    write(name, "table T\n");
  }
  // The order is by byte value, so capitals come before small letters and "." before both.
  EXPECT_EQ(listing(), (std::vector<std::string>{".GIT/a.tmdl (tmdl)", "B.tmdl (tmdl)", "Report/Definition.PBIR (pbir)",
                                                 "Target/a.tmdl (tmdl)", "b.tmdl (tmdl)", "loose.json (other)",
                                                 "m/..tmdl (tmdl)", "m/.pbir (other)", "m/model.tmdl.bak (other)",
                                                 "m/x. (other)", "readme.md (other)"}));
}

// Two routes make a JSON file a report document: a place under a "definition" folder that has a
// definition.pbir beside it, matched here in capitals, or a telling file name, as with the two
// files under "changed".
TEST_F(PbipScan, JsonInsideAReportDefinitionIsAReportDocument) {
  write("R.Report/DEFINITION.pbir", "{}");
  write("R.Report/definition/report.json", "{\"b\":1,\"a\":2}");
  write("R.Report/definition/pages/p1/visuals/v1/visual.json", "{}");
  write("R.Report/StaticResources/theme.json", "{}");            // not under the definition
  write("M.SemanticModel/definition.pbism", "{}");
  write("M.SemanticModel/definition/extra.json", "{}");          // no definition.pbir beside it
  write("M.SemanticModel/diagramLayout.json", "{}");
  // Object files of a definition whose other parts are not there.
  write("changed/pages/p2/page.json", "{}");
  write("changed/bookmarks/b.bookmark.json", "{}");
  EXPECT_EQ(listing(), (std::vector<std::string>{"M.SemanticModel/definition.pbism (other)",
                                                 "M.SemanticModel/definition/extra.json (other)",
                                                 "M.SemanticModel/diagramLayout.json (other)",
                                                 "R.Report/DEFINITION.pbir (pbir)",
                                                 "R.Report/StaticResources/theme.json (other)",
                                                 "R.Report/definition/pages/p1/visuals/v1/visual.json (pbir)",
                                                 "R.Report/definition/report.json (pbir)",
                                                 "changed/bookmarks/b.bookmark.json (pbir)",
                                                 "changed/pages/p2/page.json (pbir)"}));
  auto project = scan(root_);
  // Index 6 is R.Report/definition/report.json in the sorted list above; adding a file that sorts
  // earlier shifts it.
  const PbipDocument& report = project->documents[6];
  EXPECT_EQ(report.doc_type, PbipDocType::Report);
  // The input has b before a on one line, so this shows the keys sorted, the indent of two blanks
  // and the final line feed.
  EXPECT_EQ(report.text, "{\n  \"a\": 2,\n  \"b\": 1\n}\n");
  EXPECT_EQ(report.hash, pbip_text_hash(report.text));
}

TEST_F(PbipScan, LinksAreNeverFollowed) {
  // This folder is a sibling of root_, which TearDown does not reach, so the test removes it
  // itself at the end.
  const fs::path outside = root_.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(outside / "x.tmdl") << "table X\n";
  fs::create_directory_symlink(outside, root_ / "linked_dir");
  fs::create_symlink(outside / "x.tmdl", root_ / "linked.tmdl");
  write("real/y.tmdl", "table Y\n");
  fs::create_directory_symlink(root_ / "real", root_ / "again");
  fs::create_directory_symlink(outside, root_ / "real" / "node_modules");  // ignored, as a folder would be
  fs::create_symlink(root_ / "missing", root_ / "real" / "dangling.pbir");
  const auto project = scan(root_);
  ASSERT_TRUE(project.has_value());
  ASSERT_EQ(project->documents.size(), 1u);
  EXPECT_EQ(project->documents[0].path, "real/y.tmdl");
  // Links to files, links to folders and dangling links are all listed, but the one named
  // node_modules is absent because ignored names apply to links too. "linked.tmdl" precedes
  // "linked_dir" because "." sorts before "_".
  EXPECT_EQ(project->skipped_links,
            (std::vector<std::string>{"again", "linked.tmdl", "linked_dir", "real/dangling.pbir"}));
  fs::remove_all(outside);
}

TEST_F(PbipScan, FileProblemsStayWithTheirDocument) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // "{path}" stands for the full path
  };
  // The first bad byte of cp1252 follows the six bytes of "table ", hence index 6. The odd case
  // has three bytes after its mark, which is no whole number of UTF-16 units, and the surrogate
  // case is a lone low surrogate, DC00. The last two cases sit on either side of the cap: 10485760
  // bytes are read, one more is refused.
  const Case cases[] = {
      {"cp1252.tmdl", "table \x93T\x94\n",
       "Failed to read {path} as UTF-8 text: invalid utf-8 sequence of 1 bytes from index 6"},
      {"odd.tmdl", std::string("\xFF\xFEt\0a", 5),
       "Failed to read {path} as UTF-8 text: invalid UTF-16 text after a byte-order mark"},
      {"surrogate.tmdl", std::string("\xFE\xFF\xDC\x00", 4),
       "Failed to read {path} as UTF-8 text: invalid UTF-16 text after a byte-order mark"},
      {"exact.tmdl", std::string(10485760, 'a'), ""},
      {"over.tmdl", std::string(10485761, 'a'), "File too large to read (10485761 bytes > 10485760 bytes cap)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    write(c.name, c.bytes);
    const PbipDocument& doc = only_document();
    if (c.error.empty()) {
      EXPECT_FALSE(doc.error.has_value());
      // Normalising ends the text with a line feed the input lacks, so 10485760 bytes become
      // 10485761 characters; the cap applies to the file, not to the result.
      EXPECT_EQ(doc.text.size(), c.bytes.size() + 1);
      continue;
    }
    std::string expected = c.error;
    if (const auto at = expected.find("{path}"); at != std::string::npos) {
      expected.replace(at, 6, (root_ / c.name).string());
    }
    EXPECT_EQ(doc.error, expected);
    EXPECT_EQ(doc.text, "");
    // A document that could not be read has hash 0, not the hash of its empty text.
    EXPECT_EQ(doc.hash, 0u);
    EXPECT_FALSE(doc.note.has_value());
  }
}

TEST_F(PbipScan, Utf16DocumentsReadAsTheirText) {
  // "table Tä" with a CR LF: as PowerShell's ">" writes it, and big-endian.
  const std::string little("\xFF\xFEt\0a\0b\0l\0e\0 \0T\0\xE4\0\r\0\n\0", 22);
  std::string big = "\xFE\xFF";
  // Starts after the mark and swaps the two bytes of each unit, which turns the same text
  // big-endian.
  for (std::size_t at = 2; at < little.size(); at += 2) big += std::string{little[at + 1], little[at]};
  write("R.Report/definition.pbir", std::string("\xFF\xFE{\0}\0", 6));
  for (const auto& [name, bytes] : {std::pair{"le.tmdl", little}, std::pair{"be.tmdl", big}}) {
    SCOPED_TRACE(name);
    write(name, bytes);
  }
  const auto project = scan(root_);
  ASSERT_EQ(project->documents.size(), 3u);
  for (const PbipDocument& doc : project->documents) {
    SCOPED_TRACE(doc.path);
    EXPECT_FALSE(doc.error.has_value()) << *doc.error;
    EXPECT_EQ(doc.text, doc.doc_type == PbipDocType::Report ? "{}\n" : "table T\xC3\xA4\n");
    EXPECT_EQ(doc.hash, pbip_text_hash(doc.text));
  }
}

TEST_F(PbipScan, FifoAndBrokenJsonAreRecordedNotFatal) {
  // Opening a FIFO for reading normally blocks until a writer appears, so the scan has to reject
  // it by its file type to return at all.
  ASSERT_EQ(::mkfifo((root_ / "x.tmdl").c_str(), 0600), 0);
  write("bad.pbir", "{\"a\": \r\n");
  auto project = scan(root_);
  ASSERT_TRUE(project.has_value());
  ASSERT_EQ(project->documents.size(), 2u);
  const PbipDocument& bad = project->documents[0];
  EXPECT_TRUE(bad.error->starts_with("PBIR JSON parse error: ")) << *bad.error;
  // Only the JSON step failed: the blank and the CR at the line end are gone, and the hash is
  // taken of this text, unlike for an unreadable file.
  EXPECT_EQ(bad.text, "{\"a\":\n");
  EXPECT_EQ(bad.hash, pbip_text_hash(bad.text));
  const PbipDocument& fifo = project->documents[1];
  EXPECT_EQ(fifo.error, "Failed to read " + (root_ / "x.tmdl").string() + " as UTF-8 text: not a regular file");
}

TEST_F(PbipScan, OtherFilesAreComparedAsTextOrByTheirBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string compared;  // what the hash is taken of
  };
  // Text within the cap loses its line ends and trailing blanks; bytes that
  // are not UTF-8, hold a NUL or exceed the cap are taken as they are.
  const Case cases[] = {
      {"model.pbism", "{\r\n  \"version\": \"4.0\" \r\n}", "{\n  \"version\": \"4.0\"\n}\n"},
      {"empty.pbip", "", "\n"},
      {"binary.bin", std::string("\xFF\xFE\0\x01", 4), std::string("\xFF\xFE\0\x01", 4)},
      {"nul.txt", std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},
      {"large.txt", std::string(10485761, 'a') + "\r\n", std::string(10485761, 'a') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    write(c.name, c.bytes);
    const PbipDocument& doc = only_document();
    EXPECT_EQ(doc.doc_type, PbipDocType::Other);
    EXPECT_FALSE(doc.error.has_value());
    EXPECT_FALSE(doc.note.has_value());
    // The text of an other file is not kept, so its hash is the only trace of its content.
    EXPECT_EQ(doc.text, "");
    EXPECT_EQ(doc.hash, pbip_text_hash(c.compared));
  }
}

TEST_F(PbipScan, UnreadableOtherFilesCarryAnError) {
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  write("locked.json", "{}");
  fs::permissions(root_ / "locked.json", fs::perms::none);
  auto project = scan(root_);
  ASSERT_TRUE(project.has_value());
  ASSERT_EQ(project->documents.size(), 2u);
  // Root may read the file despite its mode, so the message is checked for ordinary users only.
  if (::geteuid() != 0) {
    EXPECT_EQ(project->documents[0].error, "Failed to read " + (root_ / "locked.json").string() + ": Permission denied");
  }
  EXPECT_EQ(project->documents[1].error, "Failed to read " + (root_ / "pipe").string() + ": not a regular file");
  fs::permissions(root_ / "locked.json", fs::perms::owner_all);
}

TEST_F(PbipScan, NamesThatAreNotUtf8KeepTheirBytesAsIdentity) {
  // Two names of invalid bytes, the escape spelled out literally, a backslash.
  for (const char* name : {"\xFF.tmdl", "\xFE.tmdl", "\\xff.tmdl", "a\\b.tmdl", "d\xC3/x.tmdl", "\xC3\xA9.tmdl",
                           "cut\xE2\x82"}) {
    write(name, "table T\n");
  }
  // Invalid bytes are written as \x and two hex digits, and a real backslash is doubled. Without
  // the doubling, the file named with byte FF and the file spelled \xff would share one path.
  // Sorting uses the escaped form, which puts \xfe before "a".
  EXPECT_EQ(paths(), (std::vector<std::string>{"\\\\xff.tmdl", "\\xfe.tmdl", "\\xff.tmdl", "a\\\\b.tmdl",
                                               "cut\\xe2\\x82", "d\\xc3/x.tmdl", "\xC3\xA9.tmdl"}));
}

TEST_F(PbipScan, DeepTreesAreWalkedWithoutRecursion) {
  fs::path dir = root_;
  std::string relative;
  for (int level = 0; level < 100; ++level) {
    dir /= "d";
    relative += "d/";
  }
  fs::create_directories(dir);
  std::ofstream(dir / "z.tmdl") << "table Z\n";
  // The expected path is "d/" a hundred times and then "z.tmdl", 206 characters relative to the
  // root.
  EXPECT_EQ(paths(), (std::vector<std::string>{relative + "z.tmdl"}));
}

TEST_F(PbipScan, RootErrors) {
  write("file.tmdl", "x");
  const auto missing = scan(root_ / "missing");
  EXPECT_EQ(missing.error().message, "PBIP root not found: " + (root_ / "missing").string());
  const auto file = scan(root_ / "file.tmdl");
  EXPECT_EQ(pbip_scan_error_display(file.error()), "PBIP root must be a directory: " + (root_ / "file.tmdl").string());
  EXPECT_EQ(pbip_scan_error_debug(PbipScanError{"a \"b\""}), "PbipScanError { message: \"a \\\"b\\\"\" }");
  if (::geteuid() != 0) {
    fs::create_directories(root_ / "locked");
    fs::permissions(root_ / "locked", fs::perms::none);
    // A folder below the root that cannot be listed ends the whole scan, whereas an unreadable
    // file only marks its own document.
    const auto locked = scan(root_);
    EXPECT_EQ(locked.error().message,
              "Failed to read directory " + (root_ / "locked").string() + ": Permission denied");
    // Access is restored so that remove_all in TearDown can open the folder.
    fs::permissions(root_ / "locked", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace gridlark
