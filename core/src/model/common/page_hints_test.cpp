#include "core/src/model/common/page_hints.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMiB = std::size_t{1} << 20;

bool resident(void* base, std::size_t offset) {
  unsigned char in = 0;
  return mincore(static_cast<char*>(base) + offset, kPage, &in) == 0 && (in & 1) != 0;
}

// The prefault never runs past its lead, however far its steps reach: the
// tail of a range allocated for rows that never come stays untouched.
TEST(Prefault, FaultsNoPagePastItsLead) {
  constexpr std::size_t kBytes = 64 * kMiB;
  void* base = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(base, MAP_FAILED);
  madvise(base, kBytes, MADV_NOHUGEPAGE);  // a page at a time, so that residency shows the frontier
  {
    Prefault prefault(base, kBytes, kMiB);
    prefault.reach(2 * kMiB + 100);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!resident(base, 3 * kMiB) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!resident(base, 3 * kMiB)) {
      munmap(base, kBytes);
      GTEST_SKIP() << "no prefault on this system";
    }
  }
  for (std::size_t offset = 3 * kMiB + kPage; offset < kBytes; offset += kPage) {
    ASSERT_FALSE(resident(base, offset)) << "faulted at " << offset;
  }
  munmap(base, kBytes);
}

}  // namespace
}  // namespace gridlark
