#include "core/src/model/workbook/cell_slots.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace gridlark {
namespace {

Cell number(double x) { return Cell(CellValue::of_number(x), std::nullopt); }

constexpr std::size_t kMappedCells = CellSlots::kMappedBytes / sizeof(Cell);

std::size_t misplaced(const CellSlots& slots) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) wrong += slots[i] == number(static_cast<double>(i)) ? 0 : 1;
  return wrong;
}

// Room grows under cells already placed, within the heap, from the heap into
// a mapping and from one mapping to a larger one; the cells keep their
// offsets and new ones start empty.
TEST(CellSlots, GrowingKeepsThePlacedCells) {
  struct Case {
    const char* name;
    bool made_at_size;  // else reserved, then resized
    std::size_t placed, room;
  };
  const Case cases[] = {
      {"within the heap", false, 100, 1000},
      {"from the heap into a mapping", false, kMappedCells / 2, 3 * kMappedCells},
      {"to a larger mapping", false, 3 * kMappedCells + 5, 9 * kMappedCells},
      {"a mapping by one cell", false, 2 * kMappedCells, 2 * kMappedCells + 1},
      {"made at its size, into a mapping", true, 3 * kMappedCells, 4 * kMappedCells},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellSlots slots;
    if (c.made_at_size) {
      slots = CellSlots(c.placed);
    } else {
      slots.reserve(c.placed);
      slots.resize(c.placed);
    }
    for (std::size_t i = 0; i < c.placed; ++i) slots[i] = number(static_cast<double>(i));
    slots.reserve(c.room);
    EXPECT_GE(slots.capacity(), c.room);
    EXPECT_EQ(slots.size(), c.placed);
    EXPECT_EQ(misplaced(slots), 0u);
    slots.resize(c.room);
    for (std::size_t i = c.placed; i < c.room; ++i) ASSERT_TRUE(slots[i].is_empty()) << i;
    for (std::size_t i = c.placed; i < c.room; ++i) slots[i] = number(static_cast<double>(i));
    EXPECT_EQ(misplaced(slots), 0u);
  }
}

// The room past the cells goes at the end, the cells staying where they are;
// a copy is the cells alone, apart from the original.
TEST(CellSlots, TrimmingAndCopyingKeepTheCells) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{37}, kMappedCells + 3, 5 * kMappedCells}) {
    SCOPED_TRACE(size);
    CellSlots slots;
    slots.reserve(8 * kMappedCells);
    slots.resize(size);
    for (std::size_t i = 0; i < size; ++i) slots[i] = number(static_cast<double>(i));
    const Cell* before = slots.data();
    slots.shrink_to_fit();
    EXPECT_LT(slots.capacity(), size + kPageBytes / sizeof(Cell));  // whole pages
    if (size != 0) {
      EXPECT_EQ(slots.data(), before);
    }
    EXPECT_EQ(misplaced(slots), 0u);

    CellSlots copy = slots;
    EXPECT_EQ(copy.size(), size);
    EXPECT_EQ(misplaced(copy), 0u);
    if (size != 0) {
      copy[0] = number(-1);
      EXPECT_EQ(slots[0], number(0));
    }
    const CellSlots moved = std::move(copy);
    EXPECT_EQ(moved.size(), size);
    EXPECT_EQ(misplaced(moved), size == 0 ? 0u : 1u);
  }
}

}  // namespace
}  // namespace gridlark
