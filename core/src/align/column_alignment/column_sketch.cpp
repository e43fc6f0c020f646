/*
 * Reduces each column of a view to a sorted list of content hashes with counts, and estimates from
 * two such lists how many cells the columns share. The view is read twice: the first pass counts
 * the cells of each column, which fixes its sampling stride, and the second feeds every counted
 * cell's hash to that column's builder. A builder starts with exact counts and changes over to
 * sampling once, when the distinct contents become too many. The comparison relies on the
 * ascending hashes and the power-of-two strides that the builders leave behind.
 */
#include "core/src/align/column_alignment/column_sketch.h"

#include <algorithm>
#include <bit>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/model/common/signature_map.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// A column of at most this many distinct contents is kept whole.
constexpr std::size_t kMaxWholeContents = 4096;
// About this many cells of a column are sampled...
constexpr std::uint64_t kSampleCells = 4096;
// ...but at least 64 contents of a column too varied to be kept whole.
constexpr std::uint64_t kMaxStride = kMaxWholeContents / 64;

// Sampling looks at this hash alone, so equal signature bytes are kept or dropped alike in both
// grids' sketches.
std::uint64_t cell_hash(const Grid& grid, std::uint32_t row, const ViewCell& vc) {
  unsigned char bytes[kMaxCellSignatureBytes];
  const std::size_t n = cell_signature_bytes(*vc.cell, grid.formula_form(row, vc.col, *vc.cell), bytes);
  return XXH3_64bits(bytes, n);
}

// One column's sketch, built cell by cell: its contents are counted until
// they are too many, and from then on sampled.
class SketchBuilder {
 public:
  // The stride is the cell count over 4096, rounded down to a power of two and held between 1 and
  // 64: 100000 cells give 24 and so 16, and 8190 cells give 1. The inner maximum keeps short
  // columns from a stride of zero, by which the hashes would then be divided.
  explicit SketchBuilder(std::uint64_t cells)
      : stride_(std::min(kMaxStride, std::bit_floor(std::max<std::uint64_t>(1, cells / kSampleCells)))) {}

  void add(std::uint64_t hash) {
    if (!whole_) {
      if (hash % stride_ == 0) sample_.push_back({hash, 1});
      return;
    }
    ++counts_[make_u128(0, hash)];
    // The 4097th distinct content ends the exact counting. The counts so far pass through the same
    // stride test as later cells, so the sample does not depend on when the change happened.
    if (counts_.size() <= kMaxWholeContents) return;
    whole_ = false;
    counts_.for_each([&](u128 key, std::uint32_t count) {
      if (low64(key) % stride_ == 0) sample_.push_back({low64(key), count});
    });
    counts_ = SignatureMap();
  }

  ColumnSketch finish() && {
    ColumnSketch sketch;
    // A column kept whole leaves the sketch's stride at 1, however long it is: 100000 cells of ten
    // texts become ten entries with full counts.
    if (whole_) {
      counts_.for_each([&](u128 key, std::uint32_t count) { sketch.contents.push_back({low64(key), count}); });
    } else {
      sketch.stride = stride_;
      sketch.contents = std::move(sample_);
    }
    auto by_hash = [](const ColumnSketch::Content& a, const ColumnSketch::Content& b) { return a.hash < b.hash; };
    // Both the merging below and the parallel walk in similarity need equal hashes side by side
    // and in ascending order.
    std::sort(sketch.contents.begin(), sketch.contents.end(), by_hash);
    // A sample holds one entry per cell taken after the counting stopped.
    std::vector<ColumnSketch::Content> merged;
    for (const ColumnSketch::Content& c : sketch.contents) {
      if (!merged.empty() && merged.back().hash == c.hash) {
        merged.back().count += c.count;
      } else {
        merged.push_back(c);
      }
    }
    sketch.contents = std::move(merged);
    return sketch;
  }

 private:
  std::uint64_t stride_;
  bool whole_ = true;
  SignatureMap counts_;
  std::vector<ColumnSketch::Content> sample_;
};

}  // namespace

std::vector<ColumnSketch> column_sketches(const GridView& view) {
  const Grid& grid = *view.grid;
  std::vector<std::uint64_t> cells(grid.ncols(), 0);
  for (std::uint32_t row = 0; row < view.row_meta.size(); ++row) {
    for (const ViewCell vc : view.row_cells[row]) {
      // Cells beyond the grid's width are passed over, here and in the second pass.
      if (vc.col < cells.size()) ++cells[vc.col];
    }
  }
  std::vector<SketchBuilder> builders;
  builders.reserve(cells.size());
  for (const std::uint64_t n : cells) builders.emplace_back(n);
  for (std::uint32_t row = 0; row < view.row_meta.size(); ++row) {
    for (const ViewCell vc : view.row_cells[row]) {
      if (vc.col < builders.size()) builders[vc.col].add(cell_hash(grid, row, vc));
    }
  }
  std::vector<ColumnSketch> sketches;
  sketches.reserve(builders.size());
  for (SketchBuilder& b : builders) sketches.push_back(std::move(b).finish());
  return sketches;
}

double similarity(const ColumnSketch& a, const ColumnSketch& b) {
  if (a.contents.empty() || b.contents.empty()) return a.contents.empty() && b.contents.empty() ? 1.0 : 0.0;
  // At strides 1 and 16 only multiples of 16 count on either side; counting the finer sketch in
  // full would swell the total with cells the other never sampled.
  const std::uint64_t stride = std::max(a.stride, b.stride);
  auto kept = [&](const ColumnSketch::Content& c) { return c.hash % stride == 0; };
  std::uint64_t total = 0, common = 0;
  for (const ColumnSketch::Content& c : a.contents) total += kept(c) ? c.count : 0;
  for (const ColumnSketch::Content& c : b.contents) total += kept(c) ? c.count : 0;
  std::size_t ia = 0, ib = 0;
  while (ia < a.contents.size() && ib < b.contents.size()) {
    const ColumnSketch::Content& x = a.contents[ia];
    const ColumnSketch::Content& y = b.contents[ib];
    if (x.hash < y.hash) {
      ++ia;
    } else if (y.hash < x.hash) {
      ++ib;
    } else {
      // A content found 3 times in one column and 5 times in the other gives 3 common cells.
      if (kept(x)) common += std::min(x.count, y.count);
      ++ia, ++ib;
    }
  }
  // A column of 1000 unique cells against the same one less 3 rows, both kept whole, gives 2 * 997
  // / 1997, about 0.998.
  return total == 0 ? 0.0 : 2.0 * static_cast<double>(common) / static_cast<double>(total);
}

}  // namespace gridlark
