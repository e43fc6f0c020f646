// The large blocks of the executable's operator new (2 MiB and more: grid
// slots, views, signature lists, hash tables), each a mapping of its own,
// aligned to huge pages, in small pages (huge_mapping.h says why).
//
// The diff's stages allocate tables of like sizes one after another and free
// them as they go. A fresh mapping costs a page fault and the kernel's
// zeroing of every page it touches, which on virtual machines costs more
// than writing the table. So a freed block is kept mapped, its pages
// resident, and handed out again: whole, or split when it is larger than
// asked, or grown in place of a fresh mapping (its pages move to the larger
// mapping, and only the pages past them are new). What is kept is bounded
// by a quarter of what is in use (the blocks in use and the program's
// other mappings of huge_mapping.h), at least kMinKeptBytes, so that
// resident memory stays close to what the program holds.
//
// Example:
//   constinit LargeBlocks blocks;
//   void* data = blocks.allocate(64 << 20);  // null: take another allocator
//   ...
//   blocks.release(data);                    // false: not one of these blocks
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace gridlark {

class LargeBlocks {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kMinKeptBytes = std::size_t{4} << 20;

  constexpr LargeBlocks() = default;
  LargeBlocks(const LargeBlocks&) = delete;
  LargeBlocks& operator=(const LargeBlocks&) = delete;
  // Unmaps the blocks it keeps; those in use stay mapped.
  ~LargeBlocks();

  // A block of at least `bytes` (> 0), aligned to kHugePage, its contents
  // unspecified; null when the system refuses a mapping or too many blocks
  // are in use at once.
  void* allocate(std::size_t bytes);

  // Takes back a block `allocate` gave; false, touching nothing, for any
  // other pointer.
  bool release(void* data);

  // The bytes of the blocks kept for reuse.
  std::size_t kept_bytes() const;

 private:
  struct Block {
    std::uintptr_t begin = 0;
    std::size_t bytes = 0;  // a multiple of the page size
  };
  static constexpr std::size_t kMaxInUse = 4096;
  static constexpr std::size_t kMaxKept = 64;

  // A new mapping of `bytes` at a kHugePage boundary, with `from`'s pages
  // moved to its start when `from` is given (it is gone then); none when
  // the system refuses.
  static Block map_aligned(std::size_t bytes, const Block* from);
  static void unmap(const Block& block);
  // Gives back kept blocks, oldest first, beyond the bound.
  void trim_kept();

  mutable std::mutex mutex_;
  Block in_use_[kMaxInUse]{};
  std::size_t in_use_count_ = 0;
  std::size_t in_use_bytes_ = 0;
  Block kept_[kMaxKept]{};  // oldest first
  std::size_t kept_count_ = 0;
  std::size_t kept_bytes_ = 0;
};

}  // namespace gridlark
