/*
 * Tests the VBA module reader at three levels: through the workbook opener on a temporary file,
 * through the package part in memory, and directly on compound-file bytes. Fixtures build the
 * project, workbook_with wraps it in a small workbook, and the tests compare names, code, reasons
 * and error texts. The later tests turn to limits and damage, where the point is which faults
 * reject the whole project and which cost one module its code.
 */
#include "core/src/readers/excel_open_xml/vba_part.h"
#include "core/src/readers/vba/vba_project.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/src/readers/excel_open_xml/workbook_opener.h"
#include "core/src/testing/vba_project_fixture.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark {
namespace {

namespace fs = std::filesystem;
using testing::VbaFixtureModule;
using testing::VbaProjectFixture;

// Puts a workbook on disk for the tests that need a path, and removes it at scope end. The name
// depends on the process id alone, so two of these alive at once in one process would share and
// overwrite the same file.
struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& bytes)
      : path(fs::temp_directory_path() /
             ("gridlark_vba_" + std::to_string(::getpid()) + "_book.xlsm")) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { fs::remove(path); }
};

// With nullopt the workbook has no project part at all, which is a different case from a part
// holding an empty project.
std::string workbook_with(const std::optional<std::string>& vba_project) {
  testing::XlsxWriter writer;
  writer.sheet("Data", {testing::num("A1", 1)});
  if (vba_project) writer.part("xl/vbaProject.bin", *vba_project);
  return writer.build();
}

// More than three chunks of source that compresses, so the copy tokens of
// every chunk restart their offsets.
std::string long_source() {
  std::string source = "Attribute VB_Name = \"Module1\"\r\n";
  // Each round adds some 37 bytes, so 600 rounds give over 20,000, several chunks of 4096. The
  // repeated text gives the compressor matches, while the changing numbers (round 4 writes 124 %
  // 97 = 27) keep the rounds from being identical.
  for (int line = 0; line < 600; ++line) {
    source += "Sub S" + std::to_string(line) + "()\r\n    MsgBox \"" +
              std::to_string(line * 31 % 97) + "\"\r\nEnd Sub\r\n";
  }
  return source;
}

// Each module stands for a different case: a code-page byte above 0x7F, a long source behind 777
// bytes of cache, a stream left out, and a source of 5002 bytes, which is one full chunk of 4096
// and a rest of 906.
VbaProjectFixture four_module_project() {
  VbaProjectFixture project;
  project.modules.push_back({.name = "Sheet1",
                             .procedural = false,
                             .source = "Attribute VB_Name = \"Sheet1\"\r\n' caf\xE9\r\n"});
  project.modules.push_back({.name = "Module1", .source = long_source(), .cache_bytes = 777});
  project.modules.push_back({.name = "Class1", .procedural = false, .omit_stream = true});
  project.modules.push_back(
      {.name = "Module2",
       .source = std::string(5000, 'x') + "\r\n",
       .cache_bytes = 3,
       .compression = {.raw_full_chunks = true}});
  return project;
}

// Reads the modules without the opener or a file on disk. The result has three outcomes: an error,
// an empty optional when the workbook has no project part, and a list, which may itself be empty.
std::expected<std::optional<std::vector<VbaModule>>, PackageError> read_from_package(
    const std::string& package, StringPool& pool, ContainerLimits limits = {}) {
  auto zip = open_zip_container(std::string_view(package), limits);
  if (!zip) return std::unexpected(PackageError(zip.error()));
  return read_vba_modules(*zip, pool);
}

TEST(VbaModules, OpenThroughTheOpenerInProjectOrder) {
  const VbaProjectFixture project = four_module_project();
  TempFile file(workbook_with(testing::vba_project_bin(project)));
  auto package = open_workbook_package(file.path.string(), "old");
  ASSERT_TRUE(package) << package.error().message();
  ASSERT_TRUE(package->vba_modules);
  const std::vector<VbaModule>& modules = *package->vba_modules;
  ASSERT_EQ(modules.size(), 4u);

  PoolBorrow borrow;
  const StringPool& pool = borrow.pool();
  const char* names[] = {"Sheet1", "Module1", "Class1", "Module2"};
  const std::uint8_t kinds[] = {3, 0, 3, 0};
  for (std::size_t index = 0; index < modules.size(); ++index) {
    SCOPED_TRACE(names[index]);
    // The ids were handed out while the package was opened, so this also shows that the borrowed
    // pool is the one the opener interned into.
    EXPECT_EQ(pool.resolve(modules[index].name), names[index]);
    EXPECT_EQ(modules[index].module_type, kinds[index]);
    // Module names come after every text of the workbook.
    EXPECT_GT(modules[index].name, package->workbook.sheets[0].name);
  }
  // The single code-page byte E9 comes back as the UTF-8 pair C3 A9.
  EXPECT_EQ(modules[0].code, "Attribute VB_Name = \"Sheet1\"\r\n' caf\xC3\xA9\r\n");
  EXPECT_EQ(modules[1].code, long_source());
  // The missing stream costs this module its code, yet the module after it is still read.
  EXPECT_EQ(modules[2].code, "");
  EXPECT_EQ(modules[3].code, std::string(5000, 'x') + "\r\n");
}

TEST(VbaModules, ProfileLineCountsTheModules) {
  TempFile file(workbook_with(testing::vba_project_bin(four_module_project())));
  ::setenv("CELLSIGHT_PROFILE_OPEN", "1", 1);
  ::testing::internal::CaptureStdout();
  auto package = open_workbook_package(file.path.string(), "old");
  // Capture and environment are both restored before the first ASSERT, since a failing ASSERT
  // returns at once and would leave them set for later tests.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::unsetenv("CELLSIGHT_PROFILE_OPEN");
  ASSERT_TRUE(package) << package.error().message();
  const std::size_t line = out.find("PERF_OPEN_PACKAGE ");
  ASSERT_NE(line, std::string::npos) << out;
  EXPECT_NE(out.find(" vba_ms=", line), std::string::npos) << out;
  // The newline in the searched text makes the count the last field of its line and rules out a
  // longer number such as 40.
  EXPECT_NE(out.find(" vba_modules=4\n", line), std::string::npos) << out;
}

TEST(VbaModules, NoProjectGivesNoListAndAnEmptyProjectAnEmptyOne) {
  PoolBorrow borrow;
  auto none = read_from_package(workbook_with(std::nullopt), borrow.pool());
  ASSERT_TRUE(none) << none.error().message();
  // `none` itself holds a value; the optional inside it is what must be empty.
  EXPECT_FALSE(*none);
  auto empty = read_from_package(workbook_with(testing::vba_project_bin({})), borrow.pool());
  ASSERT_TRUE(empty) << empty.error().message();
  ASSERT_TRUE(*empty);
  EXPECT_TRUE((*empty)->empty());
}

TEST(VbaModules, UnreadableProjectsFailWithTheirReason) {
  VbaProjectFixture one;
  one.modules.push_back({.name = "Module1", .source = "x"});
  const std::string dir = testing::vba_dir_stream(one);
  struct Case {
    const char* name;
    std::string bin;
    const char* reason;
  };
  // The cases go from the outside in: the compound file, its storage, the `dir` stream, its
  // compression, then its records. The last one drops 12 bytes, two empty records of 6 bytes each,
  // so the module's own terminator is gone as well as the stream's.
  const Case cases[] = {
      {"random bytes", std::string(2048, '\x5C'), "not an OLE compound file"},
      {"no VBA storage", testing::compound_file({{"Other/dir", "x"}}),
       "no stream or storage named 'VBA'"},
      {"VBA is a stream", testing::compound_file({{"VBA", "x"}}),
       "'VBA' is not of the expected kind (stream or storage)"},
      {"no dir stream", testing::compound_file({{"VBA/Module1", "x"}}),
       "no stream or storage named 'dir'"},
      // The stream's first record id starts with the byte 0x01: the chunk
      // header after it is what fails.
      {"dir not compressed", testing::vba_project_bin(one, dir),
       "dir stream: bad compressed chunk signature at offset 1"},
      {"dir of text", testing::vba_project_bin(one, "plain"),
       "dir stream: compressed container does not start with signature byte 0x01"},
      {"dir cut inside a module", testing::vba_project_bin(one, testing::vba_compress(dir.substr(0, dir.size() - 12))),
       "dir stream module not terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolBorrow borrow;
    auto modules = read_from_package(workbook_with(c.bin), borrow.pool());
    ASSERT_FALSE(modules);
    EXPECT_EQ(modules.error().kind, PackageError::Kind::UnsupportedFormat);
    // Only the start is compared, as a reason may go on with details such as the offset at which
    // the stream ended.
    EXPECT_TRUE(modules.error().text.starts_with(std::string("failed to parse xl/vbaProject.bin: ") +
                                                 c.reason))
        << modules.error().text;
  }
  // Through the opener the reason reaches the user in one chain.
  TempFile file(workbook_with(std::string(2048, '\x5C')));
  auto package = open_workbook_package(file.path.string(), "new");
  ASSERT_FALSE(package);
  EXPECT_NE(package.error().message().find(
                "[CSIGHT_PKG_009] unsupported format: failed to parse xl/vbaProject.bin: not an "
                "OLE compound file"),
            std::string::npos)
      << package.error().message();
}

// Sources that cannot be read leave their module's code empty; a stream is
// found by its name ignoring case, and a name the project keeps only in its
// code page is decoded before the lookup.
TEST(VbaModules, UnreadableSourcesCarryTheirReasonAndNamesMatchLikeTheFormat) {
  VbaProjectFixture project;
  // The text offset of 5000 lies far beyond the end of this module's short stream below.
  project.modules.push_back({.name = "Past", .cache_bytes = 5000});
  project.modules.push_back({.name = "Damaged"});
  project.modules.push_back({.name = "Storage"});
  project.modules.push_back({.name = "CASE"});
  // The literal is split because "d" is a hex digit and would otherwise be taken into the \xF6
  // escape.
  project.modules.push_back({.name = "M\xF6" "d", .unicode_names = false});
  const std::string source = "Sub A()\r\nEnd Sub\r\n";
  // The first three modules fail in different ways: an offset past the end, a wrong signature
  // byte, and a storage where a stream is expected. The last two must be found, "CASE" under a
  // lower-case name and the code-page byte F6 under its UTF-8 form C3 B6.
  const std::string bin = testing::compound_file({
      {"VBA/dir", testing::vba_compress(testing::vba_dir_stream(project))},
      {"VBA/Past", std::string(10, '\0') + testing::vba_compress(source)},
      {"VBA/Damaged", "\x02garbage"},
      {"VBA/Storage/x", "x"},
      {"VBA/case", testing::vba_compress(source)},
      {"VBA/M\xC3\xB6" "d", testing::vba_compress(source)},
  });
  PoolBorrow borrow;
  auto modules = read_from_package(workbook_with(bin), borrow.pool());
  ASSERT_TRUE(modules) << modules.error().message();
  ASSERT_TRUE(*modules);
  ASSERT_EQ((*modules)->size(), 5u);
  const std::string codes[] = {"", "", "", source, source};
  for (std::size_t index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ((**modules)[index].code, codes[index]);
    const auto& reason = (**modules)[index].unreadable;
    EXPECT_EQ(reason.has_value(), index < 3);
    if (reason) {
      EXPECT_FALSE(reason->empty());
    }
  }
  EXPECT_EQ(borrow.pool().resolve((**modules)[4].name), "M\xC3\xB6" "d");
}

TEST(VbaModules, PartOverTheLimitIsAContainerError) {
  PoolBorrow borrow;
  // The project part is larger than 4096 bytes, so the container refuses it and the error keeps
  // the Container kind instead of becoming an unsupported format.
  auto modules = read_from_package(workbook_with(testing::vba_project_bin(four_module_project())),
                                   borrow.pool(),
                                   ContainerLimits{.max_part_uncompressed_bytes = 4096});
  ASSERT_FALSE(modules);
  ASSERT_EQ(modules.error().kind, PackageError::Kind::Container);
  EXPECT_EQ(modules.error().container->kind, ContainerError::Kind::PartTooLarge);
  EXPECT_EQ(modules.error().container->path, "xl/vbaProject.bin");
}

// A dir stream may name one stream from many modules: the work bound stops
// the reader instead of decompressing its source for each of them. A source
// over its own cap is unreadable, not an error.
TEST(VbaModules, SourcesAndWorkAreBounded) {
  VbaProjectFixture project;
  // All 100 modules share one stream of 65536 source bytes. Sixteen of them already make 1048576,
  // the whole lowered budget, and the compressed bytes are charged on top, so the reader gives up
  // by the sixteenth. The full 6.5 million or so fit the default budget easily.
  for (int n = 0; n < 100; ++n) {
    project.modules.push_back({.name = "M" + std::to_string(n), .stream_name = "Big"});
  }
  const std::string bin = testing::compound_file({
      {"VBA/dir", testing::vba_compress(testing::vba_dir_stream(project))},
      {"VBA/Big", testing::vba_compress(std::string(std::size_t{64} << 10, 'z'))},
  });
  PoolBorrow borrow;
  auto refused = read_vba_project(bin, borrow.pool(), VbaProjectLimits{.max_work_bytes = 1 << 20});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the project's module streams exceed 1048576 bytes of work");
  // At the defaults the same project reads whole.
  auto whole = read_vba_project(bin, borrow.pool());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->back().code.size(), std::size_t{64} << 10);
  // One byte below the source's size, so each module loses its code while the project itself still
  // reads.
  auto capped = read_vba_project(bin, borrow.pool(), VbaProjectLimits{.max_source_bytes = 65535});
  ASSERT_TRUE(capped) << capped.error();
  EXPECT_EQ(capped->front().code, "");
}

// Damage anywhere in the compound file gives a project or a reason, never a
// crash, a leak (the sanitizer build runs this) or a message from the
// libraries underneath.
TEST(VbaModules, DamagedCompoundFilesGiveAProjectOrAReason) {
  const std::string bin = testing::vba_project_bin(four_module_project());
  PoolBorrow borrow;
  std::size_t opened = 0;
  std::size_t refused = 0;
  ::testing::internal::CaptureStderr();
  // The step of 29 shares no factor with the power-of-two sector size, so the damage falls at
  // changing places within the sectors. Each place is tried with one bit flipped and with all
  // eight.
  for (std::size_t at = 0; at < bin.size(); at += 29) {
    for (const unsigned char flip : {0x01, 0xFF}) {
      std::string damaged = bin;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      auto modules = read_vba_project(damaged, borrow.pool());
      if (modules) {
        ++opened;
      } else {
        ++refused;
        EXPECT_FALSE(modules.error().empty());
      }
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Both counts must be above zero, or the loop would have exercised just one of the two outcomes.
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace gridlark
