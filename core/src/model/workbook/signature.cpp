/*
 * Hashes the non-empty cells of one row or column into a 128-bit XXH3 value. row_signature and
 * col_signature share line_signature, which takes cells and formula forms from the grid and feeds
 * them to a SignatureStream in ascending index order. The index itself is not fed, so lines with
 * the same cells in the same order but different gaps hash alike.
 */
#include "core/src/model/workbook/signature.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/src/model/workbook/grid.h"

namespace gridlark {
namespace {

// Small rows are sorted by insertion sort; above this a general sort.
constexpr std::size_t kInsertionSortMax = 20;

template <class Entry>
void sort_by_index(std::vector<Entry>& entries) {
  if (entries.size() <= kInsertionSortMax) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
      for (std::size_t j = i; j > 0 && entries[j].first < entries[j - 1].first; --j) {
        std::swap(entries[j], entries[j - 1]);
      }
    }
  } else {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.first < b.first; });
  }
}

// One walk over a line of cells: `along_row` true for a row (index = column).
u128 line_signature(const Grid& grid, std::uint32_t fixed, bool along_row) {
  SignatureStream stream;
  const std::uint32_t length = along_row ? grid.ncols() : grid.nrows();
  auto at = [&](std::uint32_t i) {
    return along_row ? grid.placed_cell(fixed, i) : grid.placed_cell(i, fixed);
  };
  // With 3 cells stored in a grid of 1000 columns, this visits 3 map entries where the other
  // branch makes 1000 lookups.
  if (!grid.is_dense() && grid.cell_count() < length) {
    // Bound the work by the smaller of the map and the line.
    std::vector<std::pair<std::uint32_t, const Cell*>> entries;
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      if (along_row ? row == fixed : col == fixed) entries.emplace_back(along_row ? col : row, &cell);
    });
    // The map's order is unspecified, while the hash depends on order; sorting gives the same
    // digest as the slot-by-slot walk. Indices within a line are unique, so an unstable sort will
    // do.
    sort_by_index(entries);
    for (const auto& [i, cell] : entries) {
      stream.feed_cell(*cell, along_row ? grid.formula_form(fixed, i, *cell) : grid.formula_form(i, fixed, *cell));
    }
  } else {
    for (std::uint32_t i = 0; i < length; ++i) {
      const PlacedCell placed = at(i);
      if (placed.cell != nullptr) stream.feed_cell(*placed.cell, placed.form);
    }
  }
  return stream.digest();
}

}  // namespace

SignatureStream::SignatureStream() { XXH3_128bits_reset(&state_); }

void SignatureStream::feed_cell(const Cell& cell, std::uint64_t form) {
  unsigned char bytes[kMaxCellSignatureBytes];
  // The inner call fills the buffer and returns the length used, before the hash reads it.
  XXH3_128bits_update(&state_, bytes, cell_signature_bytes(cell, form, bytes));
}

u128 SignatureStream::digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(&state_);
  return make_u128(h.high64, h.low64);
}

u128 row_signature(const Grid& grid, std::uint32_t row) { return line_signature(grid, row, true); }
u128 col_signature(const Grid& grid, std::uint32_t col) { return line_signature(grid, col, false); }

u128 empty_signature() {
  // Equals the digest of a stream that was fed nothing, and so the signature of a line without
  // cells.
  const XXH128_hash_t h = XXH3_128bits(nullptr, 0);
  return make_u128(h.high64, h.low64);
}

}  // namespace gridlark
