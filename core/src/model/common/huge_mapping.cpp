/*
 * Reserves one huge page more than asked, so that a 2 MiB boundary with enough room behind it
 * falls inside, then unmaps the slack on both sides. Growing reserves the larger range first and
 * moves the old pages onto its aligned start. One process-wide counter follows the kept bytes
 * without the slack; its updates are relaxed because they order no other memory.
 */
#include "core/src/model/common/huge_mapping.h"

#include <sys/mman.h>

#include <atomic>

namespace gridlark {
namespace {

std::atomic<std::size_t> mapped_bytes{0};

// `unit` must be a power of two, or the mask would not clear the remainder.
std::uintptr_t round_up(std::uintptr_t at, std::size_t unit) { return (at + unit - 1) & ~(unit - 1); }

// A range of `bytes` at a huge-page boundary inside a reservation one huge
// page larger; what lies around it goes.
HugeMapping aligned_range(void* reserved, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(reserved);
  // With `start` at 3 MiB and 4 MiB asked, `begin` is 4 MiB: 1 MiB goes in front and, the
  // reservation ending at 9 MiB, 1 MiB behind.
  const std::uintptr_t begin = round_up(start, kHugePageBytes);
  if (begin > start) munmap(reserved, begin - start);
  const std::uintptr_t end = begin + bytes;
  const std::uintptr_t reserved_end = start + bytes + kHugePageBytes;
  if (reserved_end > end) munmap(reinterpret_cast<void*>(end), reserved_end - end);
  return {begin, bytes};
}

}  // namespace

HugeMapping map_huge_aligned(std::size_t bytes) {
  void* const reserved =
      mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return {};
  mapped_bytes.fetch_add(bytes, std::memory_order_relaxed);
  return aligned_range(reserved, bytes);
}

HugeMapping grow_huge_aligned(const HugeMapping& from, std::size_t bytes) {
  // Only the address range is reserved: the moved pages and the fresh ones
  // past them replace it.
  const std::size_t span = bytes + kHugePageBytes;
  void* const reserved = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return {};
  const std::uintptr_t begin = round_up(reinterpret_cast<std::uintptr_t>(reserved), kHugePageBytes);
  // MREMAP_FIXED puts the pages over the reservation, which until then keeps other mappings out of
  // the range.
  void* const moved = mremap(reinterpret_cast<void*>(from.begin), from.bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED,
                             reinterpret_cast<void*>(begin));
  if (moved == MAP_FAILED) {
    munmap(reserved, span);
    return {};
  }
  // The old bytes are already counted: growing 64 MiB to 128 adds 64.
  mapped_bytes.fetch_add(bytes - from.bytes, std::memory_order_relaxed);
  return aligned_range(reserved, bytes);
}

HugeMapping trim_huge(const HugeMapping& mapping, std::size_t bytes) {
  const std::size_t kept = round_up(bytes, kPageBytes);
  if (kept >= mapping.bytes) return mapping;
  munmap(reinterpret_cast<void*>(mapping.begin + kept), mapping.bytes - kept);
  mapped_bytes.fetch_sub(mapping.bytes - kept, std::memory_order_relaxed);
  return {kept == 0 ? 0 : mapping.begin, kept};
}

void unmap_huge(const HugeMapping& mapping) {
  if (mapping.bytes == 0) return;
  munmap(reinterpret_cast<void*>(mapping.begin), mapping.bytes);
  mapped_bytes.fetch_sub(mapping.bytes, std::memory_order_relaxed);
}

std::size_t huge_mapped_bytes() { return mapped_bytes.load(std::memory_order_relaxed); }

}  // namespace gridlark
