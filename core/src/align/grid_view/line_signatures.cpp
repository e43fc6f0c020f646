#include "core/src/align/grid_view/line_signatures.h"

#include <algorithm>
#include <cstdint>

#include <tbb/parallel_for.h>

#include "core/src/model/common/check.h"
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
  LineSignatures out{std::vector<u128>(nrows), std::vector<u128>(ncols)};
  if (ncols == 0) {
    std::ranges::fill(out.rows, empty_signature());
    return out;
  }
  const bool parallel = grid.cell_count() >= kParallelMinCells;
  const std::uint32_t block_rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBlockCells / ncols, 1, nrows == 0 ? 1 : nrows));
  const std::uint64_t band_blocks = std::max<std::uint64_t>(1, kBandCells / (std::uint64_t{block_rows} * ncols));
  const std::uint64_t band_rows = band_blocks * block_rows;
  // The bytes of one block's cells, a list per column: [block * ncols + col].
  std::vector<std::vector<unsigned char>> bytes(static_cast<std::size_t>(band_blocks) * ncols);
  std::vector<XXH3_state_t> states(ncols);
  for (XXH3_state_t& state : states) XXH3_128bits_reset(&state);

  for (std::uint64_t band = 0; band < nrows; band += band_rows) {
    const std::uint64_t band_end = std::min<std::uint64_t>(nrows, band + band_rows);
    const std::size_t blocks = static_cast<std::size_t>((band_end - band + block_rows - 1) / block_rows);
    for_each_index(blocks, parallel, [&](std::size_t block) {
      const auto first = static_cast<std::uint32_t>(band + block * block_rows);
      const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(band_end, std::uint64_t{first} + block_rows));
      std::vector<unsigned char> line(std::size_t{ncols} * kMaxCellSignatureBytes);
      std::vector<unsigned char>* columns = bytes.data() + block * ncols;
      for (std::uint32_t row = first; row < last; ++row) {
        const std::span<const Cell> slots = grid.row_slots(row);
        std::size_t used = 0;
        for (std::uint32_t col = 0; col < ncols; ++col) {
          const Cell& cell = slots[col];
          if (cell.is_empty()) continue;
          unsigned char* at = line.data() + used;
          const std::size_t n = cell_signature_bytes(cell, grid.formula_form(row, col, cell), at);
          columns[col].insert(columns[col].end(), at, at + n);
          used += n;
        }
        const XXH128_hash_t h = XXH3_128bits(line.data(), used);
        out.rows[row] = make_u128(h.high64, h.low64);
      }
    });
    for_each_index(ncols, parallel, [&](std::size_t col) {
      for (std::size_t block = 0; block < blocks; ++block) {
        std::vector<unsigned char>& list = bytes[block * ncols + col];
        XXH3_128bits_update(&states[col], list.data(), list.size());
        list.clear();
      }
    });
  }
  for (std::uint32_t col = 0; col < ncols; ++col) {
    const XXH128_hash_t h = XXH3_128bits_digest(&states[col]);
    out.cols[col] = make_u128(h.high64, h.low64);
  }
  return out;
}

}  // namespace gridlark
