// Giving the used-up front of a long buffer back to the system while the
// rest of it is still read: a long query's tokens and the children of its
// tree are read front to back, once, and would else be held whole until the
// last is read. The pages given back read as zero should they be touched, and
// the address sanitizer reports any read of them.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>

#include "core/src/model/common/page_hints.h"

namespace gridlark {

// The pages given back from a buffer, a whole number of `kChunk` bytes at a
// time, front to back.
template <std::uintptr_t kChunk>
class PageRelease {
 public:
  static_assert((kChunk & (kChunk - 1)) == 0 && kChunk >= 4096);

  explicit PageRelease(const void* buffer) : first_(align_up(reinterpret_cast<std::uintptr_t>(buffer))), released_(first_) {}
  // Readable again before the buffer is freed.
  ~PageRelease() {
    if (released_ > first_) ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(first_), released_ - first_);
  }
  PageRelease(const PageRelease&) = delete;
  PageRelease& operator=(const PageRelease&) = delete;

  // Gives back the whole chunks below `end` not given back yet; the bytes
  // below `end` are never read again.
  void release_before(const void* end) {
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(kChunk - 1);
    if (last <= released_) return;
    release_pages(reinterpret_cast<void*>(released_), last - released_);
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(released_), last - released_);
    released_ = last;
  }

 private:
  static std::uintptr_t align_up(std::uintptr_t at) { return (at + kChunk - 1) & ~(kChunk - 1); }

  std::uintptr_t first_;
  std::uintptr_t released_;
};

}  // namespace gridlark
