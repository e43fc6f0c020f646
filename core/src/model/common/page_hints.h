// Large buffers (dense grids, whole parts) are written once from start to
// end, and on this kind of machine the first touch of fresh memory costs more
// than the writing. Two hints move that cost: huge pages turn hundreds of
// thousands of page faults into a few hundred, and a prefault thread takes
// the faults (and the kernel's zeroing) ahead of the writer on another core.
// Only hints: on systems without them nothing changes.
#pragma once

#include <cstddef>
#include <thread>

namespace gridlark {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes).
void advise_huge_pages(void* data, std::size_t bytes);

// Faults in [data, data + bytes) for writing from another thread, front to
// back, without changing a byte: the owner may write the range meanwhile.
// The range must stay allocated until the prefault is destroyed, which stops
// it where it is.
class Prefault {
 public:
  Prefault() = default;
  Prefault(void* data, std::size_t bytes);

 private:
  std::jthread thread_;
};

}  // namespace gridlark
