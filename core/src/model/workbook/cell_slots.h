// The slots of a dense grid: a row-major array of cells whose room grows at
// its end without copying a cell already placed, and whose spare room can be
// given back once the grid is complete. Room of kMappedBytes and more that
// reserve asks for is a mapping of its own (huge_mapping.h): growing moves
// its pages to a larger mapping, the cells stay resident at the same
// offsets, only the array's address changes. Smaller room, and an array
// made at its size or copied, lives on the heap, where a copy costs less
// than a mapping and freed memory is taken again.
//
// Slots past size() are room, not cells; construct them with resize.
//
// Example:
//   CellSlots slots;
//   slots.reserve(rows * ncols);    // room, nothing written
//   slots.resize(band * ncols);     // empty cells, written as they come
//   slots.reserve(2 * rows * ncols);  // more room; no cell copied
//   slots.shrink_to_fit();            // the room past the cells goes
#pragma once

#include <cstddef>
#include <span>

#include "core/src/model/common/huge_mapping.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark {

class CellSlots {
 public:
  // Arrays of this many bytes and more are mappings of their own.
  static constexpr std::size_t kMappedBytes = kHugePageBytes;

  CellSlots() = default;
  // `size` empty cells.
  explicit CellSlots(std::size_t size);
  CellSlots(const CellSlots& other);
  CellSlots& operator=(const CellSlots& other);
  CellSlots(CellSlots&& other) noexcept;
  CellSlots& operator=(CellSlots&& other) noexcept;
  ~CellSlots();

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  Cell* data() { return data_; }
  const Cell* data() const { return data_; }
  Cell& operator[](std::size_t i) { return data_[i]; }
  const Cell& operator[](std::size_t i) const { return data_[i]; }
  Cell* begin() { return data_; }
  Cell* end() { return data_ + size_; }
  const Cell* begin() const { return data_; }
  const Cell* end() const { return data_ + size_; }
  operator std::span<const Cell>() const { return {data_, size_}; }

  // Room for at least `capacity` cells; the cells keep their offsets, and a
  // mapped array keeps its pages (the array may move as a whole: pointers
  // into it are stale afterwards). Throws std::bad_alloc when refused.
  void reserve(std::size_t capacity);
  // `size` cells: the new ones empty, within the room, which grows as
  // reserve would when it is short.
  void resize(std::size_t size);
  // Gives back the room past the cells: a mapped array keeps its address.
  void shrink_to_fit();

 private:
  bool mapped() const { return mapping_.bytes != 0; }
  // Points the array at fresh heap room for `capacity` cells, none
  // constructed, without freeing the room it had.
  void take_heap(std::size_t capacity);
  void release();

  Cell* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  HugeMapping mapping_;  // none for a heap array
};

}  // namespace gridlark
