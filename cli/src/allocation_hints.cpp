// The executable's global operator new: blocks of 2 MiB and more (grid
// views, signature lists, alignment tables, whole archives) are aligned to
// huge pages and their whole huge pages take the huge-page hint, before
// anything touches them. Fresh memory is first touched page by page, and on
// virtual machines each 4 KiB fault costs more than writing the page; huge
// pages make it a few hundred faults per gigabyte. Everything else is plain
// malloc and free, as the default operator new.
#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* allocate(std::size_t bytes) {
  if (bytes < kHugePage) {
    void* data = std::malloc(bytes == 0 ? 1 : bytes);
    if (data == nullptr) throw std::bad_alloc();
    return data;
  }
  // The whole huge pages of the block take the hint; the rest of its last
  // one stays in small pages, so that a block never holds more memory than
  // it spans.
  const std::size_t rounded = (bytes + 4095) & ~std::size_t{4095};
  if (rounded < bytes) throw std::bad_alloc();
  // posix_memalign, not aligned_alloc: the size need not be a multiple of
  // the alignment.
  void* data = nullptr;
  if (posix_memalign(&data, kHugePage, rounded) != 0) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(data, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);  // only a hint: a failure changes nothing
#endif
  return data;
}

void* allocate_nothrow(std::size_t bytes) noexcept {
  try {
    return allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Blocks of 2 MiB and more are mapped on their own and go back to the
// system when freed (their huge pages cost few faults when mapped again),
// and the heap gives back what lies free at its top past 8 MiB: what the
// read of the inputs frees is not kept through the diff.
struct AllocatorTuning {
  AllocatorTuning() {
    mallopt(M_MMAP_THRESHOLD, 2 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
  }
} const kAllocatorTuning;

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_nothrow(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_nothrow(bytes); }
void operator delete(void* data) noexcept { std::free(data); }
void operator delete[](void* data) noexcept { std::free(data); }
void operator delete(void* data, std::size_t) noexcept { std::free(data); }
void operator delete[](void* data, std::size_t) noexcept { std::free(data); }
void operator delete(void* data, const std::nothrow_t&) noexcept { std::free(data); }
void operator delete[](void* data, const std::nothrow_t&) noexcept { std::free(data); }
