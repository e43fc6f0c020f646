#include "core/src/align/keyed/key_detection.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/src/align/keyed/key_value.h"
#include "core/src/model/common/large_array.h"
#include "core/src/model/workbook/name_order.h"

namespace gridlark {
namespace {

// Pair search bound: six candidates give at most 15 pairs, each one pass.
constexpr std::size_t kMaxPairCandidates = 6;
// A candidate needs at least this share of distinct values among data rows.
constexpr double kCandidateDistinctRatio = 0.5;

struct DataRows {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Per column: filled in every data row, and its number of distinct values.
struct ColumnStats {
  bool populated = false;
  std::size_t distinct = 0;
};

bool filled(const Cell* cell) {
  if (cell == nullptr) return false;
  const std::optional<CellValue> value = cell->value();
  return value && value->kind != ValueKind::Blank;
}

// The distinct keys among the data rows, one slot per row: a slot holds
// part of the key's hash and the first row that had it, so a probe reads
// that row's cells again only on a likely match. One flat table per column
// rather than a heap node per value: sheets of a million rows are the
// normal case.
template <std::size_t N>
class DistinctKeys {
 public:
  using Parts = std::array<KeyValue, N>;

  DistinctKeys(const Grid& grid, std::span<const std::uint32_t, N> cols, DataRows rows)
      : grid_(grid), cols_(cols), slots_(LargeArray<Slot>::zeroed(std::bit_ceil(2 * std::size_t{rows.count} + 1))),
        mask_(slots_.size() - 1), seed_(keyed_hash_seed()) {}

  Parts parts(std::uint32_t row) const {
    Parts out;
    for (std::size_t k = 0; k < N; ++k) out[k] = key_value_of(grid_.get_cell(row, cols_[k]));
    return out;
  }

  std::uint64_t hash(const Parts& key) const { return hash_key(key, seed_); }
  // Asks the memory ahead for the slot a key of `hash` probes first: the
  // table is far larger than the caches, so each insert would otherwise
  // wait for memory.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // Adds the key of `row`; false when an earlier row had the same key.
  bool insert(std::uint32_t row, const Parts& key, std::uint64_t hash) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32) | 1u;  // never 0, the empty tag
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      Slot& s = slots_[slot];
      if (s.tag == 0) {
        s = Slot{tag, row};
        return true;
      }
      if (s.tag == tag && parts(s.row) == key) return false;
    }
  }

  // Inserts the keys of `rows`, a batch at a time with its slots asked for
  // ahead; stops at the first row `keep` refuses, or the first repeated key
  // when `stop_at_repeat`. The number of distinct keys, or none when `keep`
  // refused a row.
  template <class Keep>
  std::optional<std::size_t> insert_all(DataRows rows, Keep keep, bool stop_at_repeat) {
    constexpr std::uint32_t kBatch = 16;
    std::array<Parts, kBatch> keys;
    std::array<std::uint64_t, kBatch> hashes;
    std::size_t distinct = 0;
    for (std::uint32_t first = rows.first; first < rows.first + rows.count; first += kBatch) {
      const std::uint32_t n = std::min(kBatch, rows.first + rows.count - first);
      for (std::uint32_t k = 0; k < n; ++k) {
        if (!keep(first + k)) return std::nullopt;
        keys[k] = parts(first + k);
        hashes[k] = hash(keys[k]);
        prefetch(hashes[k]);
      }
      for (std::uint32_t k = 0; k < n; ++k) {
        if (insert(first + k, keys[k], hashes[k])) {
          ++distinct;
        } else if (stop_at_repeat) {
          return distinct;
        }
      }
    }
    return distinct;
  }

 private:
  struct Slot {
    std::uint32_t tag;
    std::uint32_t row;
  };
  const Grid& grid_;
  std::span<const std::uint32_t, N> cols_;
  LargeArray<Slot> slots_;
  std::size_t mask_;
  std::uint64_t seed_;
};

ColumnStats column_stats(const Grid& grid, DataRows rows, std::uint32_t col) {
  const std::uint32_t cols[1] = {col};
  DistinctKeys<1> seen(grid, std::span<const std::uint32_t, 1>(cols), rows);
  const auto distinct =
      seen.insert_all(rows, [&](std::uint32_t row) { return filled(grid.get_cell(row, col)); }, false);
  if (!distinct) return {};
  return {true, *distinct};
}

// Candidates are populated, so only uniqueness of the pair is left to test.
bool pair_is_unique(const Grid& grid, DataRows rows, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t cols[2] = {a, b};
  DistinctKeys<2> seen(grid, std::span<const std::uint32_t, 2>(cols), rows);
  return seen.insert_all(rows, [](std::uint32_t) { return true; }, true) == rows.count;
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

std::string_view trim_unicode_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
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
  const DataRows rows = grid.nrows() >= 2 ? DataRows{1, grid.nrows() - 1} : DataRows{0, 1};

  // Columns are counted side by side: each pass is a walk of a table far
  // larger than the caches.
  std::vector<ColumnStats> column_counts(grid.ncols());
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, grid.ncols(), 1),
                    [&](const tbb::blocked_range<std::uint32_t>& cols) {
                      for (std::uint32_t col = cols.begin(); col != cols.end(); ++col) {
                        column_counts[col] = column_stats(grid, rows, col);
                      }
                    });
  std::vector<std::uint32_t> id_named, unique, unique_id_named, candidates;
  for (std::uint32_t col = 0; col < grid.ncols(); ++col) {
    const ColumnStats& stats = column_counts[col];
    if (!stats.populated) continue;
    const bool id_like = header_looks_like_id(grid, pool, col);
    if (id_like) id_named.push_back(col);
    if (stats.distinct == rows.count) {
      unique.push_back(col);
      if (id_like) unique_id_named.push_back(col);
    }
    if (static_cast<double>(stats.distinct) / rows.count >= kCandidateDistinctRatio)
      candidates.push_back(col);
  }

  if (unique_id_named.size() == 1) return unique_id_named;
  if (unique_id_named.size() >= 2) return {};
  if (candidates.empty()) return {};
  if (!id_named.empty()) {
    std::erase_if(candidates,
                  [&](std::uint32_t col) { return !key_column_allowed(id_named, unique, col); });
  }

  // Without an id-named column a unique single column decides alone, so the
  // pairs (15 passes over the rows) are searched only when they can matter.
  if (id_named.empty() && unique.size() == 1) return unique;
  if (id_named.empty() && unique.size() >= 2) return {};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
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
    if (selected.size() == 1) return {selected[0].first, selected[0].second};
    if (selected.size() >= 2) return {};
  }
  if (unique.size() == 1) return unique;
  if (unique.size() >= 2) return {};
  if (pairs.size() == 1) return {pairs[0].first, pairs[0].second};
  return {};
}

}  // namespace gridlark
