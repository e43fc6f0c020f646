#include "core/src/engine/row_signature_list.h"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/align/grid_view/line_signatures.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// Rows per task; one task's rows share one byte buffer.
constexpr std::uint32_t kRowBatch = 1024;
// Below this many stored cells the pool costs more than it saves.
constexpr std::uint64_t kParallelMinCells = 65536;

struct SortedCell {
  std::uint32_t col;
  const Cell* cell;
};

// XXH3-128 of a row's concatenated cell signature bytes, which equals the
// streaming row signature over the same cells.
u128 signature_digest(const std::vector<unsigned char>& buffer, std::size_t used) {
  const XXH128_hash_t h = XXH3_128bits(buffer.data(), used);
  return make_u128(h.high64, h.low64);
}

u128 hash_cells(const Grid& grid, std::uint32_t row, std::span<const SortedCell> cells,
                std::vector<unsigned char>& buffer) {
  buffer.resize(cells.size() * kMaxCellSignatureBytes);
  std::size_t used = 0;
  for (const SortedCell& sc : cells) {
    used += cell_signature_bytes(*sc.cell, grid.formula_form(row, sc.col, *sc.cell), buffer.data() + used);
  }
  return signature_digest(buffer, used);
}

template <class Body>
void for_each_row_batch(std::uint32_t nrows, bool parallel, Body&& body) {
  if (!parallel) {
    body(0u, nrows);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, nrows, kRowBatch),
                    [&](const tbb::blocked_range<std::uint32_t>& r) { body(r.begin(), r.end()); });
}

// Buckets the map's cells by row (a counting sort), then orders each row by
// column before hashing: the map's own order is not positional.
void hash_sparse_rows(const Grid& grid, std::vector<u128>& out) {
  const std::uint32_t nrows = grid.nrows();
  std::vector<std::size_t> offsets(static_cast<std::size_t>(nrows) + 1, 0);
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t, const Cell&) {
    if (row < nrows) ++offsets[row + 1];
  });
  for (std::uint32_t row = 0; row < nrows; ++row) offsets[row + 1] += offsets[row];
  std::vector<SortedCell> cells(offsets[nrows]);
  std::vector<std::size_t> cursor(offsets.begin(), offsets.end() - 1);
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (row < nrows) cells[cursor[row]++] = SortedCell{col, &cell};
  });
  const bool parallel = grid.cell_count() >= kParallelMinCells;
  for_each_row_batch(nrows, parallel, [&](std::uint32_t begin, std::uint32_t end) {
    std::vector<unsigned char> buffer;
    for (std::uint32_t row = begin; row < end; ++row) {
      const std::span<SortedCell> list(cells.data() + offsets[row], offsets[row + 1] - offsets[row]);
      std::sort(list.begin(), list.end(),
                [](const SortedCell& a, const SortedCell& b) { return a.col < b.col; });
      out[row] = hash_cells(grid, row, list, buffer);
    }
  });
}

}  // namespace

std::vector<u128> all_row_signatures(const Grid& grid) {
  const auto& cached = grid.row_signatures();
  if (cached && cached->size() == grid.nrows()) return *cached;
  if (grid.is_dense()) return dense_line_signatures(grid).rows;
  std::vector<u128> out(grid.nrows());
  hash_sparse_rows(grid, out);
  return out;
}

std::vector<std::uint32_t> changed_signature_rows(std::span<const u128> old_sigs,
                                                  std::span<const u128> new_sigs) {
  std::vector<std::uint32_t> rows;
  const std::size_t n = std::min(old_sigs.size(), new_sigs.size());
  for (std::size_t row = 0; row < n; ++row) {
    if (old_sigs[row] != new_sigs[row]) rows.push_back(static_cast<std::uint32_t>(row));
  }
  return rows;
}

}  // namespace gridlark
