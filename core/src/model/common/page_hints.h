// Large buffers (dense grids, whole parts) are written once from start to
// end, and on this kind of machine the first touch of fresh memory costs more
// than the writing. Two hints move that cost: huge pages turn hundreds of
// thousands of page faults into a few hundred (for buffers of their own; the
// shared large blocks and mappings stay in small pages, see
// huge_mapping.h), and a prefault thread takes the faults (and the kernel's
// zeroing) ahead of the writer on another core. Only hints: on systems
// without them nothing changes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace gridlark {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes).
void advise_huge_pages(void* data, std::size_t bytes);

// Gives the whole pages inside [data, data + bytes) back to the system, for
// memory that is never written again: they read as zero should they be
// touched, and the range stays allocated.
void release_pages(void* data, std::size_t bytes);

// Drops the whole pages inside [data, data + bytes) of a read-only file
// mapping from the resident memory, for bytes already read: they are read
// from the file again should they be touched.
void drop_file_pages(const void* data, std::size_t bytes);

// Faults in [data, data + bytes) for writing from another thread, front to
// back, without changing a byte: the owner may write the range meanwhile.
// It stays at most `lead` bytes past the end the owner last said it is
// about to write (reach), so that the tail of a range allocated for more
// than is used is never faulted (nor zeroed by the kernel). The range must
// stay allocated until the prefault is destroyed, which stops it where it
// is.
class Prefault {
 public:
  Prefault() = default;
  Prefault(void* data, std::size_t bytes, std::size_t lead);
  Prefault(Prefault&&) = default;
  // Stops the thread it had before its frontier goes.
  Prefault& operator=(Prefault&& other) noexcept {
    thread_ = std::move(other.thread_);
    frontier_ = std::move(other.frontier_);
    lead_ = other.lead_;
    return *this;
  }

  // The owner is about to write the range's first `bytes`.
  void reach(std::size_t bytes);

 private:
  struct Frontier {
    std::mutex mutex;
    std::condition_variable_any moved;
    std::size_t end = 0;  // bytes from the range's start that may be faulted
  };
  std::size_t lead_ = 0;
  std::unique_ptr<Frontier> frontier_;
  std::jthread thread_;  // last: stops before the frontier goes
};

}  // namespace gridlark
