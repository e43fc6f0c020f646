// The executable's global operator new: blocks of 2 MiB and more (grid
// views, signature lists, alignment tables, whole archives) come from
// LargeBlocks, aligned to huge pages, and are kept for the next stage when
// freed (see large_blocks.h). Fresh memory is first touched page by page,
// and on virtual machines each fault costs more than writing the page;
// blocks taken again cost none. Everything else is plain malloc and free,
// as the default operator new.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "cli/src/large_blocks.h"

namespace {

// Never destroyed: an operator new or delete may run after this file's
// statics are destroyed (other files' statics, the pool's threads at exit).
union Kept {
  constexpr Kept() : blocks() {}
  ~Kept() {}
  gridlark::LargeBlocks blocks;
};
constinit Kept kept;
constinit gridlark::LargeBlocks& large_blocks = kept.blocks;

// Under AddressSanitizer every block stays malloc's, so that an overrun or
// a use after free of a large table is caught as of any other.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepLargeBlocks = false;
#else
constexpr bool kKeepLargeBlocks = true;
#endif

void* allocate(std::size_t bytes) {
  if (kKeepLargeBlocks && bytes >= gridlark::LargeBlocks::kHugePage) {
    if (void* data = large_blocks.allocate(bytes)) return data;
  }
  void* data = std::malloc(bytes == 0 ? 1 : bytes);
  if (data == nullptr) throw std::bad_alloc();
  return data;
}

void deallocate(void* data) noexcept {
  if (!large_blocks.release(data)) std::free(data);
}

void* allocate_nothrow(std::size_t bytes) noexcept {
  try {
    return allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// What malloc itself is asked for at 2 MiB and more is mapped on its own
// and goes back to the system when freed, and a heap gives back what lies
// free at its top past 1 MiB: what the read of the inputs frees is not kept
// through the diff. Four arenas at most: each thread of the pool would else
// hold an arena of its own, and the free memory scattered over a dozen of
// them made a tenth of a small diff's resident memory.
struct AllocatorTuning {
  AllocatorTuning() {
    mallopt(M_MMAP_THRESHOLD, 2 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    mallopt(M_ARENA_MAX, 4);
  }
} const kAllocatorTuning;

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_nothrow(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_nothrow(bytes); }
void operator delete(void* data) noexcept { deallocate(data); }
void operator delete[](void* data) noexcept { deallocate(data); }
void operator delete(void* data, std::size_t) noexcept { deallocate(data); }
void operator delete[](void* data, std::size_t) noexcept { deallocate(data); }
void operator delete(void* data, const std::nothrow_t&) noexcept { deallocate(data); }
void operator delete[](void* data, const std::nothrow_t&) noexcept { deallocate(data); }
