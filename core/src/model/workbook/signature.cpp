#include "core/src/model/workbook/signature.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "core/src/model/workbook/grid.h"

namespace gridlark {
namespace {

// Small rows are sorted by insertion sort; above this a general sort.
constexpr std::size_t kInsertionSortMax = 20;

void put_u32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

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
  if (!grid.is_dense() && grid.cell_count() < length) {
    // Bound the work by the smaller of the map and the line.
    std::vector<std::pair<std::uint32_t, const Cell*>> entries;
    grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
      if (along_row ? row == fixed : col == fixed) entries.emplace_back(along_row ? col : row, &cell);
    });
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

namespace {

std::size_t value_bytes(const std::optional<CellValue>& value, unsigned char* bytes) {
  if (!value) {
    bytes[0] = 0x03;
    return 1;
  }
  switch (value->kind) {
    case ValueKind::Number: {
      bytes[0] = 0x00;
      const auto bits = std::bit_cast<std::uint64_t>(round_to_15_significant(value->number));
      std::memcpy(bytes + 1, &bits, 8);
      return 9;
    }
    case ValueKind::Text:
      bytes[0] = 0x01;
      put_u32(bytes + 1, value->id);
      return 5;
    case ValueKind::Bool:
      bytes[0] = 0x02;
      bytes[1] = value->boolean ? 0x01 : 0x00;
      return 2;
    case ValueKind::Blank: bytes[0] = 0x04; return 1;
    case ValueKind::Error:
      bytes[0] = 0x05;
      put_u32(bytes + 1, value->id);
      return 5;
  }
  return 1;
}

}  // namespace

std::size_t cell_signature_bytes(const Cell& cell, std::uint64_t form, unsigned char* out) {
  std::size_t n = value_bytes(cell.value(), out);
  std::memset(out + n, 0, 8);
  if (cell.formula()) {
    out[n] = 1;
    std::memcpy(out + n + 8, &form, 8);
    return n + 16;
  }
  return n + 8;
}

void SignatureStream::feed_cell(const Cell& cell, std::uint64_t form) {
  unsigned char bytes[kMaxCellSignatureBytes];
  XXH3_128bits_update(&state_, bytes, cell_signature_bytes(cell, form, bytes));
}

u128 SignatureStream::digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(&state_);
  return make_u128(h.high64, h.low64);
}

u128 row_signature(const Grid& grid, std::uint32_t row) { return line_signature(grid, row, true); }
u128 col_signature(const Grid& grid, std::uint32_t col) { return line_signature(grid, col, false); }

u128 empty_signature() {
  const XXH128_hash_t h = XXH3_128bits(nullptr, 0);
  return make_u128(h.high64, h.low64);
}

}  // namespace gridlark
