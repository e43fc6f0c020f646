/*
 * Turns a formula's text into a 64-bit form by copying it with each unprefixed reference replaced
 * by tagged coordinates, then hashing the bytes. A formula whose references are all fixed is
 * hashed once when its shape is built; the others are hashed again for each cell. The grid pass
 * shares one shape among cells with the same text id.
 */
#include "core/src/workbook/formula_form.h"

#include <cstring>
#include <string>
#include <unordered_map>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/common/fx_hash.h"
#include "core/src/workbook/grid.h"

namespace gridlark {
namespace {

// Opens a moved reference in the form bytes: a byte no formula text holds.
constexpr char kRefMark = '\0';

// The tags keep an absolute index 5 apart from an offset of 5. A relative row 2 seen from row 5 is
// written as 'r' and -3, hence the signed 64-bit type.
void put_coord(std::string& out, const RefCoord& coord, std::uint32_t at) {
  if (!coord.present) {
    out.push_back('-');
    return;
  }
  if (coord.absolute) {
    out.push_back('a');
    out.append(reinterpret_cast<const char*>(&coord.index), 4);
    return;
  }
  const std::int64_t offset = static_cast<std::int64_t>(coord.index) - static_cast<std::int64_t>(at);
  out.push_back('r');
  out.append(reinterpret_cast<const char*>(&offset), 8);
}

std::uint64_t hash_form(std::string_view text, std::span<const FormulaRef> refs, std::uint32_t row,
                        std::uint32_t col) {
  // One buffer per thread: forms are computed for every formula cell.
  thread_local std::string bytes;
  bytes.clear();
  std::size_t copied = 0;
  for (const FormulaRef& ref : refs) {
    // Leaving `copied` where it is lets the next append carry this reference over as plain text.
    if (ref.prefixed) continue;
    bytes.append(text.substr(copied, ref.begin - copied));
    copied = ref.end;
    bytes.push_back(kRefMark);
    put_coord(bytes, ref.row, row);
    put_coord(bytes, ref.col, col);
  }
  bytes.append(text.substr(copied));
  const std::uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  return h == 0 ? 1 : h;  // 0 marks "no form" in the grid's storage
}

}  // namespace

FormulaShape::FormulaShape(std::string_view text) : text_(text), refs_(find_formula_refs(text)) {
  for (const FormulaRef& ref : refs_) {
    if (ref.prefixed) continue;
    moves_ = moves_ || (ref.row.present && !ref.row.absolute) || (ref.col.present && !ref.col.absolute);
  }
  // No relative coordinate exists here, so the 0, 0 position has no effect on the hash.
  if (!moves_) fixed_form_ = hash_form(text_, refs_, 0, 0);
}

std::uint64_t FormulaShape::form_at(std::uint32_t row, std::uint32_t col) const {
  return moves_ ? hash_form(text_, refs_, row, col) : fixed_form_;
}

void compute_formula_forms(Grid& grid, const StringPool& pool) {
  std::unordered_map<StringId, FormulaShape, FxKeyHash> shapes;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> forms;  // (row << 32 | col, form)
  grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    const auto id = cell.formula();
    if (!id) return;
    auto it = shapes.find(*id);
    if (it == shapes.end()) it = shapes.emplace(*id, FormulaShape(pool.resolve(*id))).first;
    forms.emplace_back((static_cast<std::uint64_t>(row) << 32) | col, it->second.form_at(row, col));
  });
  // Stored after the walk, so the grid is not modified while for_each_cell is running.
  for (const auto& [key, form] : forms) {
    grid.set_formula_form(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key), form);
  }
}

}  // namespace gridlark
