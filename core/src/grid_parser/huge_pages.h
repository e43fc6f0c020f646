// Large buffers (dense grids, whole parts) are written once from start to
// end; asking the kernel for huge pages before they are first touched turns
// hundreds of thousands of page faults into a few hundred. Only a hint: on
// systems without it nothing changes.
#pragma once

#include <cstddef>

namespace gridlark {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes).
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace gridlark
