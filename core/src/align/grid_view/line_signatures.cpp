#include "core/src/align/grid_view/line_signatures.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include <tbb/parallel_for.h>

#include "core/src/model/common/check.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// Cells per task of the row pass, and cells whose bytes wait for the
// column pass at once (about 17 bytes each).
constexpr std::uint64_t kBlockCells = 16384;
constexpr std::uint64_t kBandCells = std::uint64_t{1} << 18;
// Below this many stored cells the pool costs more than it saves.
constexpr std::uint64_t kParallelMinCells = 65536;

template <class Body>
void for_each_index(std::size_t n, bool parallel, Body&& body) {
  if (!parallel) {
    for (std::size_t k = 0; k < n; ++k) body(k);
    return;
  }
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) { body(k); });
}

}  // namespace

LineSignatures dense_line_signatures(const Grid& grid) {
  GL_CHECK(grid.is_dense(), "line signatures in one pass read dense slots");
  const std::uint32_t nrows = grid.nrows();
  const std::uint32_t ncols = grid.ncols();
  LineSignatures out{std::vector<u128>(nrows), std::vector<u128>(ncols), std::vector<std::uint32_t>(nrows),
                     std::vector<std::uint32_t>(ncols), std::vector<std::uint32_t>(ncols, kNoCellInLine)};
  if (ncols == 0) {
    std::ranges::fill(out.rows, empty_signature());
    return out;
  }
  const bool parallel = grid.cell_count() >= kParallelMinCells;
  const std::uint32_t block_rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBlockCells / ncols, 1, nrows == 0 ? 1 : nrows));
  // No more blocks to a band than the grid has: the regions below are held
  // for a whole band, and a small grid's diff should not map (and unmap,
  // with every pool thread's mappings flushed) a band's worth of them.
  const std::uint64_t grid_blocks = (std::uint64_t{nrows} + block_rows - 1) / block_rows;
  const std::uint64_t band_blocks =
      std::clamp<std::uint64_t>(kBandCells / (std::uint64_t{block_rows} * ncols), 1, std::max<std::uint64_t>(1, grid_blocks));
  const std::uint64_t band_rows = band_blocks * block_rows;
  // The bytes of one block's cells, a region per column that holds the
  // bytes of all its rows: [(block * ncols + col) * region], with the bytes
  // used of each. Never read before written, so never zeroed.
  const std::size_t region = std::size_t{block_rows} * kMaxCellSignatureBytes;
  const std::size_t regions = static_cast<std::size_t>(band_blocks) * ncols;
  const std::unique_ptr<unsigned char[]> bytes(new unsigned char[regions * region]);
  std::vector<std::size_t> used_bytes(regions);
  // Each block's cells and first row per column, merged after each band.
  std::vector<std::uint32_t> block_cells(regions), block_first(regions);
  std::vector<XXH3_state_t> states(ncols);
  std::atomic<bool> holds_formulas{false};
  for (XXH3_state_t& state : states) XXH3_128bits_reset(&state);

  for (std::uint64_t band = 0; band < nrows; band += band_rows) {
    const std::uint64_t band_end = std::min<std::uint64_t>(nrows, band + band_rows);
    const std::size_t blocks = static_cast<std::size_t>((band_end - band + block_rows - 1) / block_rows);
    for_each_index(blocks, parallel, [&](std::size_t block) {
      const auto first = static_cast<std::uint32_t>(band + block * block_rows);
      const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(band_end, std::uint64_t{first} + block_rows));
      std::vector<unsigned char> line(std::size_t{ncols} * kMaxCellSignatureBytes);
      unsigned char* const columns = bytes.get() + block * ncols * region;
      // Counted here and stored once: the counts of neighbouring blocks
      // share cache lines, and other threads write them meanwhile.
      std::vector<std::size_t> used_of(ncols, 0);
      std::vector<std::uint32_t> cells_of(ncols, 0), first_of(ncols, kNoCellInLine);
      bool formulas = false;
      for (std::uint32_t row = first; row < last; ++row) {
        const std::span<const Cell> slots = grid.row_slots(row);
        std::size_t used = 0;
        std::uint32_t cells = 0;
        for (std::uint32_t col = 0; col < ncols; ++col) {
          const Cell& cell = slots[col];
          if (cell.is_empty()) continue;
          const CellSignatureParts parts = cell_signature_parts(cell, grid.formula_form(row, col, cell));
          formulas |= parts.formula;
          used += parts.store(line.data() + used);
          used_of[col] += parts.store(columns + col * region + used_of[col]);
          ++cells;
          if (cells_of[col]++ == 0) first_of[col] = row;
        }
        const XXH128_hash_t h = XXH3_128bits(line.data(), used);
        out.rows[row] = make_u128(h.high64, h.low64);
        out.row_counts[row] = cells;
      }
      if (formulas) holds_formulas.store(true, std::memory_order_relaxed);
      const auto at = static_cast<std::ptrdiff_t>(block * ncols);
      std::ranges::copy(used_of, used_bytes.begin() + at);
      std::ranges::copy(cells_of, block_cells.begin() + at);
      std::ranges::copy(first_of, block_first.begin() + at);
    });
    for_each_index(ncols, parallel, [&](std::size_t col) {
      for (std::size_t block = 0; block < blocks; ++block) {
        const std::size_t k = block * ncols + col;
        XXH3_128bits_update(&states[col], bytes.get() + k * region, used_bytes[k]);
        // Counts past 2^32 - 1 cells stick at the top, as a view counts them.
        out.col_counts[col] = saturating_add(out.col_counts[col], block_cells[k]);
        if (out.col_firsts[col] == kNoCellInLine) out.col_firsts[col] = block_first[k];
      }
    });
  }
  for (std::uint32_t col = 0; col < ncols; ++col) {
    const XXH128_hash_t h = XXH3_128bits_digest(&states[col]);
    out.cols[col] = make_u128(h.high64, h.low64);
  }
  out.holds_formulas = holds_formulas.load(std::memory_order_relaxed);
  return out;
}

}  // namespace gridlark
