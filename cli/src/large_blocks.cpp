#include "cli/src/large_blocks.h"

#include <algorithm>

#include "core/src/model/common/huge_mapping.h"

namespace gridlark {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) & ~(unit - 1); }

}  // namespace

LargeBlocks::~LargeBlocks() {
  std::lock_guard lock(mutex_);
  for (std::size_t k = 0; k < kept_count_; ++k) unmap(kept_[k]);
  kept_count_ = 0;
  kept_bytes_ = 0;
}

LargeBlocks::Block LargeBlocks::map_aligned(std::size_t bytes, const Block* from) {
  const HugeMapping mapped =
      from != nullptr ? grow_huge_aligned({from->begin, from->bytes}, bytes) : map_huge_aligned(bytes);
  return {mapped.begin, mapped.bytes};
}

void LargeBlocks::unmap(const Block& block) { unmap_huge({block.begin, block.bytes}); }

void* LargeBlocks::allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t wanted = round_up(bytes, kPage);
  std::lock_guard lock(mutex_);
  if (in_use_count_ == kMaxInUse) return nullptr;
  Block block;
  // The smallest kept block that holds it, else the largest one, grown.
  std::size_t best = kept_count_;
  std::size_t largest = kept_count_;
  for (std::size_t k = 0; k < kept_count_; ++k) {
    if (kept_[k].bytes >= wanted && (best == kept_count_ || kept_[k].bytes < kept_[best].bytes)) best = k;
    if (largest == kept_count_ || kept_[k].bytes > kept_[largest].bytes) largest = k;
  }
  const std::size_t taken = best != kept_count_ ? best : largest;
  if (taken != kept_count_) {
    block = kept_[taken];
    std::copy(kept_ + taken + 1, kept_ + kept_count_, kept_ + taken);
    --kept_count_;
    kept_bytes_ -= block.bytes;
    if (block.bytes >= wanted) {
      // Larger than asked by huge pages: the rest is kept on its own, at a
      // huge-page boundary.
      const std::size_t head = round_up(wanted, kHugePage);
      if (block.bytes > head) {
        kept_[kept_count_++] = {block.begin + head, block.bytes - head};
        kept_bytes_ += block.bytes - head;
        block.bytes = head;
      }
    } else if (const Block grown = map_aligned(wanted, &block); grown.bytes != 0) {
      block = grown;
    } else {
      unmap(block);
      block = map_aligned(wanted, nullptr);
    }
  } else {
    block = map_aligned(wanted, nullptr);
  }
  if (block.bytes == 0) return nullptr;
  in_use_[in_use_count_++] = block;
  in_use_bytes_ += block.bytes;
  return reinterpret_cast<void*>(block.begin);
}

bool LargeBlocks::release(void* data) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Every block starts at a huge-page boundary; most other pointers do not,
  // and are told apart without the lock.
  if ((begin & (kHugePage - 1)) != 0 || data == nullptr) return false;
  std::lock_guard lock(mutex_);
  std::size_t at = 0;
  while (at < in_use_count_ && in_use_[at].begin != begin) ++at;
  if (at == in_use_count_) return false;
  const Block block = in_use_[at];
  in_use_[at] = in_use_[--in_use_count_];
  in_use_bytes_ -= block.bytes;
  if (kept_count_ == kMaxKept) {
    unmap(kept_[0]);
    kept_bytes_ -= kept_[0].bytes;
    std::copy(kept_ + 1, kept_ + kept_count_, kept_);
    --kept_count_;
  }
  kept_[kept_count_++] = block;
  kept_bytes_ += block.bytes;
  trim_kept();
  return true;
}

void LargeBlocks::trim_kept() {
  // What the program holds in mappings of its own (a sheet's slots) counts
  // as in use: the stages of a diff beside two large grids free tables that
  // the next stage takes again.
  const std::size_t mine = in_use_bytes_ + kept_bytes_;
  const std::size_t mapped = huge_mapped_bytes();
  const std::size_t in_use = in_use_bytes_ + (mapped > mine ? mapped - mine : 0);
  const std::size_t bound = std::max(kMinKeptBytes, in_use / 4);
  std::size_t gone = 0;
  while (gone < kept_count_ && kept_bytes_ > bound) {
    unmap(kept_[gone]);
    kept_bytes_ -= kept_[gone].bytes;
    ++gone;
  }
  std::copy(kept_ + gone, kept_ + kept_count_, kept_);
  kept_count_ -= gone;
}

std::size_t LargeBlocks::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

}  // namespace gridlark
