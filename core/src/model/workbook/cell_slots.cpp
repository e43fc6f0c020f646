/*
 * Owns one array of cells that lives either on the heap or in a page mapping; a nonzero
 * mapping_.bytes tells which, and with it how the room is freed. Growth runs from resize through
 * reserve, which stays on the heap below kMappedBytes, moves into a mapping at that size and grows
 * the mapping from then on. Slots between size_ and capacity_ hold no constructed cells until
 * resize fills them.
 */
#include "core/src/model/workbook/cell_slots.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace gridlark {
namespace {

static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_destructible_v<Cell>,
              "cells move with their pages and are copied as bytes");

// The limit sits kHugePageBytes below SIZE_MAX, so rounding the result up to whole pages cannot
// wrap to a small size.
std::size_t bytes_for(std::size_t cells) {
  if (cells > (SIZE_MAX - kHugePageBytes) / sizeof(Cell)) throw std::bad_alloc();
  return cells * sizeof(Cell);
}

std::size_t whole_pages(std::size_t bytes) { return (bytes + kPageBytes - 1) & ~(kPageBytes - 1); }

}  // namespace

CellSlots::CellSlots(std::size_t size) {
  take_heap(size);
  std::uninitialized_fill(data_, data_ + size, Cell{});
  size_ = size;
}

CellSlots::CellSlots(const CellSlots& other) {
  take_heap(other.size_);
  // memcpy must not be given a null pointer even for zero bytes, and an empty array may have one.
  if (other.size_ != 0) std::memcpy(static_cast<void*>(data_), other.data_, other.size_ * sizeof(Cell));
  size_ = other.size_;
}

void CellSlots::take_heap(std::size_t capacity) {
  if (capacity == 0) return;
  data_ = static_cast<Cell*>(::operator new(bytes_for(capacity)));
  capacity_ = capacity;
}

CellSlots& CellSlots::operator=(const CellSlots& other) {
  // The copy is complete before anything is released, so a failed allocation leaves this array as
  // it was.
  if (this != &other) *this = CellSlots(other);
  return *this;
}

CellSlots::CellSlots(CellSlots&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapping_(std::exchange(other.mapping_, {})) {}

CellSlots& CellSlots::operator=(CellSlots&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapping_ = std::exchange(other.mapping_, {});
  }
  return *this;
}

CellSlots::~CellSlots() { release(); }

void CellSlots::release() {
  if (mapped()) {
    unmap_huge(mapping_);
  } else {
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapping_ = {};
}

void CellSlots::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const std::size_t bytes = bytes_for(capacity);
  if (mapped()) {
    // mapping_ is replaced only after success; data_ and capacity_ follow at the end.
    const HugeMapping grown = grow_huge_aligned(mapping_, whole_pages(bytes));
    if (grown.bytes == 0) throw std::bad_alloc();
    mapping_ = grown;
  } else if (bytes >= kMappedBytes) {
    const HugeMapping fresh = map_huge_aligned(whole_pages(bytes));
    if (fresh.bytes == 0) throw std::bad_alloc();
    // Small, unless the array was made at its size, as a grid's that is
    // complete from the start.
    if (size_ != 0) std::memcpy(reinterpret_cast<void*>(fresh.begin), data_, size_ * sizeof(Cell));
    ::operator delete(data_);
    mapping_ = fresh;
  } else {
    // take_heap overwrites data_, so the old pointer is kept to copy from and free.
    Cell* const old = data_;
    take_heap(capacity);
    if (size_ != 0) std::memcpy(static_cast<void*>(data_), old, size_ * sizeof(Cell));
    ::operator delete(old);
    return;
  }
  data_ = reinterpret_cast<Cell*>(mapping_.begin);
  capacity_ = mapping_.bytes / sizeof(Cell);
}

void CellSlots::resize(std::size_t size) {
  // Growing by at least half keeps repeated small resizes cheap: at capacity 100, asking for 101
  // reserves 150.
  if (size > capacity_) reserve(std::max(size, capacity_ + capacity_ / 2));
  if (size > size_) std::uninitialized_fill(data_ + size_, data_ + size, Cell{});
  size_ = size;
}

void CellSlots::shrink_to_fit() {
  if (!mapped() || capacity_ == size_) return;
  if (size_ == 0) {
    release();
    return;
  }
  mapping_ = trim_huge(mapping_, size_ * sizeof(Cell));
  capacity_ = mapping_.bytes / sizeof(Cell);
}

}  // namespace gridlark
