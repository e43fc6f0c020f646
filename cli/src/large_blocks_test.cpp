#include "cli/src/large_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool huge_aligned(const void* data) { return (reinterpret_cast<std::uintptr_t>(data) & (LargeBlocks::kHugePage - 1)) == 0; }

// A freed block is what the next request that fits gets, with the bytes it
// held (nothing zeroed them again); a request larger than every kept block
// grows one, its pages moved along, so the bytes written before are there.
TEST(LargeBlocks, FreedBlocksServeTheNextRequests) {
  LargeBlocks blocks;
  auto* first = static_cast<unsigned char*>(blocks.allocate(4 * kMiB - 123));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(huge_aligned(first));
  std::memset(first, 0x5a, 4 * kMiB - 123);
  EXPECT_TRUE(blocks.release(first));
  EXPECT_EQ(blocks.kept_bytes(), 4 * kMiB);

  auto* again = static_cast<unsigned char*>(blocks.allocate(3 * kMiB));
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[3 * kMiB - 1], 0x5a);
  EXPECT_TRUE(blocks.release(again));

  auto* grown = static_cast<unsigned char*>(blocks.allocate(12 * kMiB));
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(huge_aligned(grown));
  EXPECT_EQ(grown[0], 0x5a);
  EXPECT_EQ(grown[4 * kMiB - 124], 0x5a);
  grown[12 * kMiB - 1] = 1;  // the new pages past them are writable
  EXPECT_EQ(blocks.kept_bytes(), 0u);
  EXPECT_TRUE(blocks.release(grown));
}

// A kept block larger than asked by whole huge pages is split: the request
// gets its start, and the rest serves another request while it is in use.
TEST(LargeBlocks, SplitsALargerKeptBlock) {
  LargeBlocks blocks;
  void* held = blocks.allocate(48 * kMiB);  // so that a quarter of what is in use keeps the block
  ASSERT_NE(held, nullptr);
  auto* whole = static_cast<unsigned char*>(blocks.allocate(12 * kMiB));
  ASSERT_NE(whole, nullptr);
  ASSERT_TRUE(blocks.release(whole));
  auto* head = static_cast<unsigned char*>(blocks.allocate(3 * kMiB));
  auto* tail = static_cast<unsigned char*>(blocks.allocate(8 * kMiB));
  EXPECT_EQ(head, whole);
  EXPECT_EQ(tail, whole + 4 * kMiB);
  std::memset(head, 1, 3 * kMiB);
  std::memset(tail, 2, 8 * kMiB);
  EXPECT_EQ(head[3 * kMiB - 1], 1);
  EXPECT_TRUE(blocks.release(tail));
  EXPECT_TRUE(blocks.release(head));
  EXPECT_TRUE(blocks.release(held));
}

// Pointers the blocks never gave are left to their own allocator, even one
// at a huge-page boundary; a block is taken back once.
TEST(LargeBlocks, ReleasesOnlyItsOwnBlocks) {
  LargeBlocks blocks;
  void* small = std::malloc(64);
  void* aligned = nullptr;
  ASSERT_EQ(posix_memalign(&aligned, LargeBlocks::kHugePage, 4 * kMiB), 0);
  EXPECT_FALSE(blocks.release(small));
  EXPECT_FALSE(blocks.release(aligned));
  EXPECT_FALSE(blocks.release(nullptr));
  std::free(small);
  std::free(aligned);

  void* block = blocks.allocate(4 * kMiB);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(blocks.release(block));
  EXPECT_FALSE(blocks.release(block));
}

// What is kept stays within a quarter of the blocks in use, or the least
// bound: a phase that frees much more than the next one takes gives it back.
TEST(LargeBlocks, KeepsBoundedMemory) {
  LargeBlocks blocks;
  void* held = blocks.allocate(200 * kMiB);
  ASSERT_NE(held, nullptr);
  std::vector<void*> freed;
  for (int k = 0; k < 20; ++k) freed.push_back(blocks.allocate(8 * kMiB));
  for (void* block : freed) ASSERT_TRUE(blocks.release(block));
  EXPECT_LE(blocks.kept_bytes(), 50 * kMiB);
  EXPECT_GE(blocks.kept_bytes(), 40 * kMiB);
  ASSERT_TRUE(blocks.release(held));
  EXPECT_LE(blocks.kept_bytes(), LargeBlocks::kMinKeptBytes);
}

}  // namespace
}  // namespace gridlark
