#include "core/src/readers/vba/compound_file.h"

#include <gtest/gtest.h>

#include "core/src/testing/vba_project_fixture.h"

namespace gridlark {
namespace {

using Kind = CompoundFileError::Kind;

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int n = 0; n < 4; ++n) bytes[at + n] = static_cast<char>((value >> (8 * n)) & 0xFF);
}

// A compound file of 512-byte sectors whose directory is a chain of
// `directory_sectors` sectors (four entries each; only the root is used).
// With `looping`, the directory's one sector links to itself.
std::string compound_file_with_directory(std::uint32_t directory_sectors, bool looping = false) {
  const std::uint32_t fat_sectors = (directory_sectors + 127 + 1) / 128;
  const std::uint32_t first_directory = fat_sectors;
  const std::uint32_t total = fat_sectors + directory_sectors;
  std::string bytes(512 * (1 + std::size_t{total}), '\0');
  bytes.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  bytes[0x18] = 0x3E;
  bytes[0x1A] = 3;
  bytes[0x1C] = '\xFE';
  bytes[0x1D] = '\xFF';
  bytes[0x1E] = 9;
  bytes[0x20] = 6;
  put_u32(bytes, 0x2C, fat_sectors);
  put_u32(bytes, 0x30, first_directory);
  put_u32(bytes, 0x38, 4096);
  put_u32(bytes, 0x3C, 0xFFFFFFFE);
  put_u32(bytes, 0x44, 0xFFFFFFFE);
  for (std::uint32_t index = 0; index < 109; ++index) {
    put_u32(bytes, 0x4C + index * 4, index < fat_sectors ? index : 0xFFFFFFFF);
  }
  auto fat_entry = [&](std::uint32_t sector) { return 512 * (1 + sector / 128) + (sector % 128) * 4; };
  for (std::uint32_t sector = 0; sector < fat_sectors * 128; ++sector) {
    std::uint32_t value = 0xFFFFFFFF;
    if (sector < fat_sectors) value = 0xFFFFFFFD;
    if (sector >= first_directory && sector < total) {
      value = sector + 1 == total ? 0xFFFFFFFE : sector + 1;
      if (looping) value = sector;
    }
    put_u32(bytes, fat_entry(sector), value);
  }
  const std::size_t root = 512 * (1 + std::size_t{first_directory});
  const std::string name("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0\0\0", 22);
  bytes.replace(root, name.size(), name);
  bytes[root + 0x40] = 22;
  bytes[root + 0x42] = 5;
  for (std::size_t field : {0x44, 0x48, 0x4C}) put_u32(bytes, root + field, 0xFFFFFFFF);
  put_u32(bytes, root + 0x74, 0xFFFFFFFE);
  return bytes;
}

// The library would read such a directory in quadratic time, and overflow
// its stack on a chain of siblings that long: it never gets to see it.
TEST(CompoundFile, DirectoryIsMeasuredBeforeTheLibraryReadsIt) {
  auto at_bound = CompoundStorage::open_root(compound_file_with_directory(4096));
  ASSERT_TRUE(at_bound) << at_bound.error().message();
  EXPECT_EQ(at_bound->storage("VBA").error().kind, Kind::NotFound);
  for (const bool looping : {false, true}) {
    SCOPED_TRACE(looping ? "looping chain" : "long chain");
    auto refused = CompoundStorage::open_root(compound_file_with_directory(looping ? 1 : 4097, looping));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "not an OLE compound file: the directory holds more than 16384 entries");
  }
}

TEST(CompoundFile, FindsChildrenIgnoringCaseAndChecksTheirKind) {
  const std::string bin = testing::compound_file({{"VBA/dir", "abc"}, {"VBA/Sub/x", "y"}});
  auto root = CompoundStorage::open_root(bin);
  ASSERT_TRUE(root) << root.error().message();
  auto vba = root->storage("vba");
  ASSERT_TRUE(vba) << vba.error().message();
  EXPECT_EQ(vba->read_stream("DIR", 3), "abc");
  EXPECT_EQ(vba->read_stream("dir", 2).error().kind, Kind::TooLarge);
  EXPECT_EQ(vba->read_stream("Sub", 100).error().kind, Kind::WrongType);
  EXPECT_EQ(vba->storage("dir").error().kind, Kind::WrongType);
  EXPECT_EQ(vba->read_stream("none", 100).error().kind, Kind::NotFound);
}

// The root has no siblings; where its sibling fields name entries of the
// tree anyway (as in a damaged file), the tree is read as if they named none:
// the entries stay where the tree puts them, and nothing read is lost.
TEST(CompoundFile, SiblingsOfTheRootAreNotRead) {
  std::string bin = testing::compound_file({{"VBA/dir", "abc"}});
  const auto u32_at = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int n = 3; n >= 0; --n) value = (value << 8) | static_cast<unsigned char>(bin[at + n]);
    return value;
  };
  const std::size_t root = (std::size_t{u32_at(0x30)} + 1) << bin[0x1E];
  const std::string vba_name("V\0B\0A\0\0\0", 8);
  std::uint32_t vba = 0;
  while (bin.compare(root + 128 * std::size_t{vba}, vba_name.size(), vba_name) != 0) ASSERT_LT(++vba, 4u);
  for (const std::size_t field : {0x44, 0x48}) {
    SCOPED_TRACE(field);
    std::string damaged = bin;
    put_u32(damaged, root + field, vba);
    auto opened = CompoundStorage::open_root(damaged);
    ASSERT_TRUE(opened) << opened.error().message();
    auto storage = opened->storage("VBA");
    ASSERT_TRUE(storage) << storage.error().message();
    EXPECT_EQ(storage->read_stream("dir", 3), "abc");
  }
}

}  // namespace
}  // namespace gridlark
