// Anonymous mappings that start at a huge-page boundary and that grow by
// moving their pages to a larger mapping: the page tables move and no byte
// is copied, so what was written stays resident where it is in the array
// and only the pages past it are new. For the large arrays that are written
// once, front to back, where a fresh page costs more than its writing.
//
// They are left in small pages, without the huge-page hint: on a virtual
// machine that hands free memory back to its host, a fresh huge page is
// taken from the large free blocks the host has already taken back, and is
// faulted in by the host as well as zeroed, where small pages mostly come
// from memory freed lately and still backed. Measured on such a machine,
// faulting a huge page costs several times as much per byte as small pages;
// the faults it saves do not pay for that, even for a grid's slots, whose
// faults a prefault thread takes. Small pages cost more to unmap (about
// 15 ms for 160 MiB against 1), which the cheaper faults outweigh many times.
// The alignment stays: it lets the owner of many blocks tell its own
// pointers apart without a lookup.
//
// Example:
//   HugeMapping block = map_huge_aligned(64 << 20);
//   if (block.bytes == 0) ...                        // refused
//   if (HugeMapping grown = grow_huge_aligned(block, 128 << 20); grown.bytes != 0) block = grown;
//   unmap_huge(block);
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridlark {

struct HugeMapping {
  std::uintptr_t begin = 0;
  std::size_t bytes = 0;  // a multiple of the page size; 0 for none
};

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kPageBytes = 4096;

// A fresh zeroed mapping of `bytes` (> 0, a multiple of kPageBytes); none
// when the system refuses.
HugeMapping map_huge_aligned(std::size_t bytes);

// A mapping of `bytes` (larger than `from`'s, a multiple of kPageBytes)
// that holds `from`'s pages at its start, zeroed past them; `from` is gone
// then. None, with `from` as it was, when the system refuses.
HugeMapping grow_huge_aligned(const HugeMapping& from, std::size_t bytes);

// The mapping cut to its first `bytes` (rounded up to whole pages, at most
// its size): the pages past them go back to the system, the rest stays put.
HugeMapping trim_huge(const HugeMapping& mapping, std::size_t bytes);

void unmap_huge(const HugeMapping& mapping);

// The bytes of every mapping these functions hold at present, for a cache
// of freed memory that bounds itself by what the program holds.
std::size_t huge_mapped_bytes();

}  // namespace gridlark
