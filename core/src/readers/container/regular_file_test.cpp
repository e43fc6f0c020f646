#include "core/src/readers/container/regular_file.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(RegularFile, ReadsNoMoreThanTheSizeSeenAtTheOpen) {
  // /proc files state the size 0 and yield text all the same; a process's
  // pagemap yields eight bytes for every page of its address space, which
  // under the sanitizers' shadow memory is read for hours.
  const std::filesystem::path status = "/proc/self/status";
  const std::filesystem::path pagemap = "/proc/self/pagemap";
  if (!std::filesystem::exists(status) || !std::filesystem::exists(pagemap)) GTEST_SKIP() << "no /proc";
  const auto bytes = read_regular_file(status, std::nullopt);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(*bytes, "");
  const auto hash = hash_regular_file(pagemap);
  ASSERT_TRUE(hash.has_value()) << hash.error().message();
  EXPECT_EQ(*hash, 0u);
}

}  // namespace
}  // namespace gridlark
