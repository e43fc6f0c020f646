/*
 * Checks the `dir` stream parser against whole streams from the shared project fixture and against
 * small ones put together by hand from record() and u16(). The fixture streams show that fields
 * land in the right module; the handmade ones reach the terminator, the default code page, the
 * module limit and each kind of damage, where the exact offset matters as much as the error kind.
 */
#include "core/src/readers/vba/dir_stream.h"

#include <gtest/gtest.h>

#include "core/src/testing/vba_project_fixture.h"

namespace gridlark {
namespace {

using Kind = VbaDirError::Kind;
using testing::VbaFixtureModule;
using testing::VbaProjectFixture;

std::string u16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Writes the size as two u16 halves, low half first, which gives a little-endian u32. The header
// is thus 6 bytes, and record(0x0019, "A") is 7 bytes long.
std::string record(unsigned id, const std::string& data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  return u16(id) + u16(size & 0xFFFF) + u16(size >> 16) + data;
}

// The project records and the version record with its odd size field come
// first in the fixture's stream: a reader that trusts that size reads a
// module that does not exist.
TEST(VbaDirStream, ReadsCodePageAndModulesInOrder) {
  VbaProjectFixture project;
  project.code_page = 932;
  // The cache length comes back below as the module's text offset, 1234.
  project.modules.push_back({.name = "Sheet1", .procedural = false, .cache_bytes = 1234});
  project.modules.push_back({.name = "Module1", .unicode_names = false, .stream_name = "Mod1"});
  project.modules.push_back({.name = "Class1", .procedural = false});
  auto info = parse_vba_dir_stream(testing::vba_dir_stream(project));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->code_page, 932);
  ASSERT_EQ(info->modules.size(), 3u);
  const VbaDirModule& sheet = info->modules[0];
  EXPECT_EQ(sheet.name, "Sheet1");
  // The literal is split before "1" because "\01" would read as one octal escape. The explicit
  // length of 12, six characters of two bytes, keeps the embedded zeros.
  EXPECT_EQ(sheet.name_unicode, std::string("S\0h\0e\0e\0t\0" "1\0", 12));
  EXPECT_EQ(sheet.stream_name, "Sheet1");
  EXPECT_EQ(sheet.text_offset, 1234u);
  EXPECT_FALSE(sheet.procedural);
  const VbaDirModule& module = info->modules[1];
  EXPECT_EQ(module.name, "Module1");
  EXPECT_FALSE(module.name_unicode);
  EXPECT_EQ(module.stream_name, "Mod1");
  EXPECT_FALSE(module.stream_name_unicode);
  EXPECT_EQ(module.text_offset, 0u);
  EXPECT_TRUE(module.procedural);
  EXPECT_EQ(info->modules[2].name, "Class1");
  EXPECT_FALSE(info->modules[2].procedural);
}

TEST(VbaDirStream, StopsAtTheTerminatorAndDefaultsTheCodePage) {
  const std::string modules = record(0x0019, "A") + record(0x0021, "") + record(0x002B, "");
  auto info = parse_vba_dir_stream(modules + record(0x0010, "") + "junk after the end");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->code_page, 1252);
  ASSERT_EQ(info->modules.size(), 1u);
  auto empty = parse_vba_dir_stream(record(0x0003, u16(1251)) + record(0x0010, ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->code_page, 1251);
  EXPECT_TRUE(empty->modules.empty());
}

TEST(VbaDirStream, DamagedStreamsGiveCodedErrors) {
  const std::string module_a = record(0x0019, "A") + record(0x0021, "");
  const std::string end_a = record(0x002B, "");
  struct Case {
    const char* name;
    std::string dir;
    Kind kind;
    std::uint64_t offset;
  };
  // Offsets follow from the record lengths: the name record "A" fills bytes 0 to 6, so the next
  // record starts at 7, and an empty type record there moves the one after to 13. In the first
  // case a 6-byte header and 4 data bytes put the stray byte at 10.
  const Case cases[] = {
      {"record header cut short", record(0x0001, "abcd") + "\x03", Kind::Truncated, 10},
      {"record running past the end", record(0x0004, "VBAProject").substr(0, 12),
       Kind::RecordOverrun, 0},
      {"code page of three bytes", record(0x0003, "abc"), Kind::BadRecordSize, 0},
      {"text offset of two bytes", record(0x0019, "A") + record(0x0031, "ab"),
       Kind::BadRecordSize, 7},
      {"module without a type", record(0x0019, "A") + end_a, Kind::ModuleWithoutType, 7},
      {"stream ending inside a module", module_a, Kind::UnterminatedModule, 13},
      {"module starting inside a module", module_a + record(0x0019, "B"),
       Kind::UnterminatedModule, 13},
      {"stream terminator inside a module", module_a + record(0x0010, ""),
       Kind::UnterminatedModule, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = parse_vba_dir_stream(c.dir);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().kind, c.kind) << info.error().message();
    EXPECT_EQ(info.error().offset, c.offset);
  }
}

TEST(VbaDirStream, RefusesMoreModulesThanTheCountCanHold) {
  const std::string one = record(0x0019, "") + record(0x0021, "") + record(0x002B, "");
  std::string dir;
  // One module more than the limit of 65535, so the last name record is the one refused.
  for (int n = 0; n < 65536; ++n) dir += one;
  auto info = parse_vba_dir_stream(dir);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind, Kind::TooManyModules);
}

}  // namespace
}  // namespace gridlark
