// A column's content sketch: the multiset of its cells' contents, whole for
// a column of few distinct contents, else a sample chosen by content, so
// that two columns holding the same cells keep the same sample whatever
// rows were inserted, deleted or moved. The share of common cells of two
// sketches estimates that of their columns.
//
// A column of few distinct values (a category, a region, a flag) is kept
// whole because a sample by content keeps all cells of a value or none,
// often none: such columns then looked alike to every other one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/align/grid_view/grid_view.h"

namespace gridlark {

struct ColumnSketch {
  struct Content {
    std::uint64_t hash = 0;
    std::uint32_t count = 0;  // cells of this content in the column
  };
  // A power of two: the contents kept are those whose hash is a multiple
  // of it, 1 for a column kept whole. Sketches of different strides
  // compare at the larger one, whose sample is part of the smaller one's.
  std::uint64_t stride = 1;
  std::vector<Content> contents;  // ascending by hash
};

// One sketch per column of `view`'s grid, in column order.
std::vector<ColumnSketch> column_sketches(const GridView& view);

// The share of common cells of two columns, estimated from their sketches:
// twice the common cells over both sketches' cells, 1 for two empty columns.
double similarity(const ColumnSketch& a, const ColumnSketch& b);

}  // namespace gridlark
