/*
 * Guesses which columns identify the rows of a grid: one column, a pair, or none when the choice
 * is ambiguous. detect_key_columns counts the distinct key values of each column and sorts the
 * columns into id-named, unique and candidate lists. A single column that is both unique and
 * id-named wins at once. Otherwise pairs of candidates are tested, and the order of preference is
 * a sole pair with an id-named column, a sole unique column, then a sole pair.
 */
#include "core/src/keyed/key_detection.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/src/keyed/key_value.h"
#include "core/src/workbook/name_order.h"

namespace gridlark {
namespace {

// Pair search bound: six candidates give at most 15 pairs, each one pass.
constexpr std::size_t kMaxPairCandidates = 6;
// A candidate needs at least this share of distinct values among data rows.
constexpr double kCandidateDistinctRatio = 0.5;

// Hashes the value as a key of one part, so single values and pairs share hash_key.
struct KeyValueHash {
  std::size_t operator()(const KeyValue& v) const {
    return hash_key(std::span<const KeyValue>(&v, 1));
  }
};
struct KeyPairHash {
  std::size_t operator()(const std::pair<KeyValue, KeyValue>& p) const {
    const KeyValue parts[2] = {p.first, p.second};
    return hash_key(parts);
  }
};

// The rows [first, first + count). detect_key_columns keeps count at 1 or more, so it can divide
// by it.
struct DataRows {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Per column: filled in every data row, and its number of distinct values.
struct ColumnStats {
  bool populated = false;
  std::size_t distinct = 0;
};

// A missing cell, a cell without a value and a Blank value all count as not filled.
bool filled(const Cell* cell) {
  if (cell == nullptr) return false;
  const std::optional<CellValue> value = cell->value();
  return value && value->kind != ValueKind::Blank;
}

ColumnStats column_stats(const Grid& grid, DataRows rows, std::uint32_t col) {
  std::unordered_set<KeyValue, KeyValueHash> seen;
  for (std::uint32_t row = rows.first; row < rows.first + rows.count; ++row) {
    const Cell* cell = grid.get_cell(row, col);
    // One gap ends the scan with populated false, which bars the column from every list, the
    // id-named one included.
    if (!filled(cell)) return {};
    seen.insert(key_value_of(cell));
  }
  return {true, seen.size()};
}

// Candidates are populated, so only uniqueness of the pair is left to test.
bool pair_is_unique(const Grid& grid, DataRows rows, std::uint32_t a, std::uint32_t b) {
  std::unordered_set<std::pair<KeyValue, KeyValue>, KeyPairHash> seen;
  for (std::uint32_t row = rows.first; row < rows.first + rows.count; ++row) {
    if (!seen.emplace(key_value_of(grid.get_cell(row, a)), key_value_of(grid.get_cell(row, b)))
             .second) {
      return false;
    }
  }
  return true;
}

bool contains(const std::vector<std::uint32_t>& cols, std::uint32_t col) {
  return std::ranges::find(cols, col) != cols.end();
}

// An id-named column may always serve; a unique column without an id-like
// name may not once some id-named column exists.
bool key_column_allowed(const std::vector<std::uint32_t>& id_named,
                        const std::vector<std::uint32_t>& unique, std::uint32_t col) {
  return contains(id_named, col) || !contains(unique, col);
}

}  // namespace

// Returns a view into `text`, so the result must not outlive those bytes. Text of white space only
// gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT sets c negative on ill-formed bytes; trimming stops there and keeps them.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(bytes, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Reads row 0 even when the grid has a single row, which then serves as header and data at once.
bool header_looks_like_id(const Grid& grid, const StringPool& pool, std::uint32_t col) {
  const Cell* header = grid.get_cell(0, col);
  if (header == nullptr) return false;
  const std::optional<CellValue> value = header->value();
  if (!value || value->kind != ValueKind::Text) return false;
  const std::string name = unicode_lower(trim_unicode_space(pool.resolve(value->id)));
  return name == "key" || name == "sku" || name.find("_id") != std::string::npos ||
         name.ends_with("id");
}

std::vector<std::uint32_t> detect_key_columns(const Grid& grid, const StringPool& pool) {
  if (grid.nrows() == 0 || grid.ncols() == 0) return {};
  // Row 0 is left out as a header once there are two rows. A lone row is data, so each of its
  // filled columns is unique.
  const DataRows rows = grid.nrows() >= 2 ? DataRows{1, grid.nrows() - 1} : DataRows{0, 1};

  std::vector<std::uint32_t> id_named, unique, unique_id_named, candidates;
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) {
    const ColumnStats stats = column_stats(grid, rows, col);
    if (!stats.populated) continue;
    const bool id_like = header_looks_like_id(grid, pool, col);
    if (id_like) id_named.push_back(col);
    if (stats.distinct == rows.count) {
      unique.push_back(col);
      if (id_like) unique_id_named.push_back(col);
    }
    // With 10 data rows, 5 distinct values are enough. A unique column has ratio 1 and is
    // therefore a candidate too.
    if (static_cast<double>(stats.distinct) / rows.count >= kCandidateDistinctRatio)
      candidates.push_back(col);
  }

  if (unique_id_named.size() == 1) return unique_id_named;
  // Several equally good columns give no key instead of an arbitrary pick.
  if (unique_id_named.size() >= 2) return {};
  // No candidates also means no unique columns, so nothing below could match.
  if (candidates.empty()) return {};
  if (!id_named.empty()) {
    // With id_named {0}, unique {2} and candidates {0, 1, 2} this leaves {0, 1}: column 1 is in
    // neither list and may still pair with 0.
    std::erase_if(candidates,
                  [&](std::uint32_t col) { return !key_column_allowed(id_named, unique, col); });
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  // Only the first six candidates in column order are paired; later ones are not tried.
  const std::size_t searched = std::min(candidates.size(), kMaxPairCandidates);
  for (std::size_t a = 0; a < searched; ++a) {
    for (std::size_t b = a + 1; b < searched; ++b) {
      if (pair_is_unique(grid, rows, candidates[a], candidates[b]))
        pairs.emplace_back(candidates[a], candidates[b]);
    }
  }

  if (!id_named.empty()) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;
    for (const auto& pair : pairs) {
      if (contains(id_named, pair.first) || contains(id_named, pair.second))
        selected.push_back(pair);
    }
    // With no such pair, control falls through to the unique columns.
    if (selected.size() == 1) return {selected[0].first, selected[0].second};
    if (selected.size() >= 2) return {};
  }
  if (unique.size() == 1) return unique;
  if (unique.size() >= 2) return {};
  // No single column is unique at this point, so only a combination can tell the rows apart.
  if (pairs.size() == 1) return {pairs[0].first, pairs[0].second};
  return {};
}

}  // namespace gridlark
