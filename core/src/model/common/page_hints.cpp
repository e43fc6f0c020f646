#include "core/src/model/common/page_hints.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace gridlark {
namespace {

// Prefaulted per call, so that a stop request is seen soon.
constexpr std::uintptr_t kPrefaultStep = std::uintptr_t{4} << 20;

#if defined(__linux__)
// Gives `advice` for the whole pages of `page` bytes inside [data, data +
// bytes): the pages the range shares with its neighbours are left alone.
void advise_whole_pages(const void* data, std::size_t bytes, std::uintptr_t page, int advice) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + bytes) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice);
}
#endif

// Anonymous pages go back to the system; a private file mapping's unwritten
// pages are the file's, and only leave the resident set.
void drop_whole_pages(const void* data, std::size_t bytes) {
#if defined(MADV_DONTNEED)
  advise_whole_pages(data, bytes, 4096, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

void release_pages(void* data, std::size_t bytes) { drop_whole_pages(data, bytes); }

void drop_file_pages(const void* data, std::size_t bytes) { drop_whole_pages(data, bytes); }

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes >= 2 * kHuge) advise_whole_pages(data, bytes, kHuge, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

Prefault::Prefault(void* data, std::size_t bytes, std::size_t lead) : lead_(lead) {
#if defined(MADV_POPULATE_WRITE)
  // madvise needs page-aligned starts; the pages around the range belong to
  // the same allocation's pages, and populating never changes their bytes.
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = start & ~(kPage - 1);
  const std::uintptr_t end = start + bytes;
  frontier_ = std::make_unique<Frontier>();
  frontier_->end = lead;
  try {
    thread_ = std::jthread([begin, start, end, frontier = frontier_.get()](std::stop_token stop) {
      std::uintptr_t at = begin;
      while (at < end) {
        std::uintptr_t until = 0;
        {
          std::unique_lock lock(frontier->mutex);
          if (!frontier->moved.wait(lock, stop, [&] { return start + frontier->end > at; })) return;
          // Whole pages up to the frontier and no further, so that the lead
          // bounds what is faulted past the writer; `at` stays page-aligned.
          until = std::min(end, (start + frontier->end + kPage - 1) & ~(kPage - 1));
        }
        while (at < until && !stop.stop_requested()) {
          const std::uintptr_t length = std::min(kPrefaultStep, until - at);
          if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
          at += length;
        }
        if (stop.stop_requested()) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the writer takes the faults itself.
  }
#else
  (void)data;
  (void)bytes;
#endif
}

void Prefault::reach(std::size_t bytes) {
  if (!frontier_) return;
  {
    std::lock_guard lock(frontier_->mutex);
    if (bytes + lead_ <= frontier_->end) return;
    frontier_->end = bytes + lead_;
  }
  frontier_->moved.notify_one();
}

}  // namespace gridlark
