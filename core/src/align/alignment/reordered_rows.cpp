#include "core/src/align/alignment/reordered_rows.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <xxhash.h>

#include "core/src/align/grid_view/column_merge.h"
#include "core/src/model/common/ordered_filter.h"
#include "core/src/model/common/signature_map.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Rows per task of the passes over every row: a tall sheet's rows are a
// million, those left over a few.
constexpr std::size_t kRowsPerTask = std::size_t{1} << 16;

std::size_t tasks_for(std::size_t count) { return (count + kRowsPerTask - 1) / kRowsPerTask; }

// The indices below `count` that `keep` accepts, ascending, found on the pool.
template <class Keep>
std::vector<std::uint32_t> indices_where(std::size_t count, Keep keep) {
  return filter_in_order<std::uint32_t>(count, kRowsPerTask, keep,
                                        [](std::size_t k) { return static_cast<std::uint32_t>(k); });
}

// The one-to-one matching of equal rows: each old row's partner (kNone for
// none), and which new rows have one (a byte each, written on the pool).
struct Matching {
  std::vector<std::uint32_t> new_of_old;
  std::vector<char> new_matched;
  bool extended = false;      // some match the alignment did not make
  bool pairs_cross = false;   // the alignment's pairs cross (a new index falls back)
};

Matching match_equal_rows(const AlignmentResult& alignment, std::span<const u128> old_signatures,
                          std::span<const u128> new_signatures, StopCheck* stop) {
  Matching m{std::vector<std::uint32_t>(old_signatures.size(), kNone),
             std::vector<char>(new_signatures.size(), 0), false, false};
  // Whether the pairs cross is read on the same pass, in parts on the pool:
  // a tall sheet's pairs are 8 MiB. Each pair writes its own rows' slots.
  const std::span<const IndexPair> matched = alignment.matched;
  m.pairs_cross = tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, matched.size(), kRowsPerTask), false,
      [&](const tbb::blocked_range<std::size_t>& range, bool cross) {
        for (std::size_t k = range.begin(); k != range.end(); ++k) {
          const auto [old_row, new_row] = matched[k];
          cross |= k > 0 && new_row < matched[k - 1].second;
          if (old_signatures[old_row] != new_signatures[new_row]) continue;
          m.new_of_old[old_row] = new_row;
          m.new_matched[new_row] = 1;
        }
        return cross;
      },
      [](bool a, bool b) { return a || b; });
  // The unmatched old rows, ascending, and for each content a map to the
  // first of them and a link from each to the next: the links are kept by
  // position among the unmatched rows, which are few beside the sheet.
  // An empty row holds nothing that says where it went: it is matched only
  // where the alignment paired it, never elsewhere by content.
  const u128 empty = empty_signature();
  const std::vector<std::uint32_t> free_old = indices_where(m.new_of_old.size(), [&](std::size_t old_row) {
    return m.new_of_old[old_row] == kNone && old_signatures[old_row] != empty;
  });
  if (free_old.empty()) return m;
  SignatureMap first_free(free_old.size());
  std::vector<std::uint32_t> next_free(free_old.size(), kNone);
  for (std::size_t pos = free_old.size(); pos-- > 0;) {
    auto [head, inserted] = first_free.try_emplace(old_signatures[free_old[pos]], static_cast<std::uint32_t>(pos));
    if (!inserted) {
      next_free[pos] = *head;
      *head = static_cast<std::uint32_t>(pos);
    }
  }
  // Stopped, the rows not yet matched stay one-sided. The time limit is
  // polled at the rows still unmatched, the few a tall sheet leaves.
  const std::vector<std::uint32_t> free_new =
      indices_where(new_signatures.size(), [&](std::size_t new_row) { return m.new_matched[new_row] == 0; });
  for (const std::uint32_t new_row : free_new) {
    if (stop_requested(stop)) break;
    std::uint32_t* head = first_free.find(new_signatures[new_row]);
    if (head == nullptr || *head == kNone) continue;
    const std::uint32_t pos = *head;
    *head = next_free[pos];
    const std::uint32_t old_row = free_old[pos];
    m.new_of_old[old_row] = new_row;
    m.new_matched[new_row] = 1;
    m.extended = true;
  }
  return m;
}

// An old row is a candidate for a new one through a cell value they share
// in one column; a value held by more leftover old rows than this says
// nothing of which one (a category word, a zero).
constexpr std::size_t kMaxRowsPerValue = 8;
// The leftover old rows' cells indexed at most (16 bytes each): past it the
// rows stay one-sided, the cheaper reading.
constexpr std::size_t kMaxIndexedCells = std::size_t{1} << 21;

// A cell's value in its column, as a key: a formula's own text follows the
// row it stands on, so a moved row's formulas are known by their values.
std::uint64_t value_key(ViewCell vc) {
  struct {
    std::uint32_t col;
    std::uint32_t kind;
    std::uint64_t payload;
  } bytes{vc.col, 0xff, 0};
  if (const std::optional<CellValue> value = vc.cell->value()) {
    bytes.kind = static_cast<std::uint32_t>(value->kind);
    switch (value->kind) {
      case ValueKind::Number: bytes.payload = std::bit_cast<std::uint64_t>(round_to_15_significant(value->number)); break;
      case ValueKind::Text:
      case ValueKind::Error: bytes.payload = value->id; break;
      case ValueKind::Bool: bytes.payload = value->boolean ? 1 : 0; break;
      case ValueKind::Blank: break;
    }
  }
  return XXH3_64bits(&bytes, sizeof bytes);
}

// Cells of two rows at the same column with equal values (formulas by
// their values, as value_key), and the cells of the fuller row.
std::pair<std::size_t, std::size_t> agreeing_values(RowCellsRef old_row, RowCellsRef new_row) {
  std::size_t agreeing = 0;
  merge_by_column(
      old_row, new_row, [](ViewCell) {}, [](ViewCell) {},
      [&](ViewCell o, ViewCell n) { agreeing += values_equal(*o.cell, *n.cell) ? 1 : 0; });
  return {agreeing, std::max(old_row.size(), new_row.size())};
}

// Rows left unmatched that are one row edited, as a sort or shuffle leaves
// a row whose cells were also revised: each leftover new row, in order,
// with the leftover old row that shares most cell values with it, when that
// row is the only one sharing as many and at least half of the fuller
// row's cells agree. The leftover rows are `old_free` and `new_free`
// (ascending, unmatched in `m`). Returns the matches made. Each leftover cell is hashed once and looked up once (a search
// of the sorted index), and a lookup visits at most kMaxRowsPerValue rows:
// O(c log c) in the leftover cells c, at most kMaxIndexedCells of them.
std::vector<IndexPair> match_edited_rows(Matching& m, std::span<const u128> old_signatures,
                                         std::span<const u128> new_signatures, std::span<const std::uint32_t> old_free,
                                         std::span<const std::uint32_t> new_free, const ReorderedRowCells& cells,
                                         StopCheck* stop) {
  std::vector<IndexPair> made;
  if (new_free.empty()) return made;
  const u128 empty = empty_signature();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> old_by_value;  // value key, old row
  for (const std::uint32_t old_row : old_free) {
    if (old_signatures[old_row] == empty) continue;
    if (old_by_value.size() + cells.old_rows[old_row].size() > kMaxIndexedCells) return made;
    for (const ViewCell vc : cells.old_rows[old_row]) old_by_value.emplace_back(value_key(vc), old_row);
  }
  if (old_by_value.empty()) return made;
  std::sort(old_by_value.begin(), old_by_value.end());
  std::vector<std::uint32_t> votes;  // an old row per cell value it shares
  for (std::size_t k = 0; k < new_free.size(); ++k) {
    if (k % 256 == 0 && stop_requested(stop)) return made;
    const std::uint32_t new_row = new_free[k];
    if (new_signatures[new_row] == empty) continue;
    votes.clear();
    for (const ViewCell vc : cells.new_rows[new_row]) {
      const std::uint64_t key = value_key(vc);
      const auto first = std::lower_bound(old_by_value.begin(), old_by_value.end(), std::pair{key, std::uint32_t{0}});
      auto last = first;
      std::size_t rows = 0;
      while (last != old_by_value.end() && last->first == key && rows <= kMaxRowsPerValue) {
        ++last;
        ++rows;
      }
      if (rows > kMaxRowsPerValue) continue;
      for (auto it = first; it != last; ++it) {
        if (m.new_of_old[it->second] == kNone) votes.push_back(it->second);
      }
    }
    std::sort(votes.begin(), votes.end());
    std::uint32_t best = kNone;
    std::size_t most = 0;
    bool tied = false;
    for (std::size_t begin = 0; begin < votes.size();) {
      std::size_t end = begin;
      while (end < votes.size() && votes[end] == votes[begin]) ++end;
      if (end - begin > most) {
        best = votes[begin];
        most = end - begin;
        tied = false;
      } else if (end - begin == most) {
        tied = true;
      }
      begin = end;
    }
    if (best == kNone || tied) continue;
    const auto [agreeing, fuller] = agreeing_values(cells.old_rows[best], cells.new_rows[new_row]);
    if (agreeing == 0 || 2 * agreeing < fuller) continue;
    m.new_of_old[best] = new_row;
    m.new_matched[new_row] = 1;
    made.emplace_back(best, new_row);
  }
  return made;
}

// A strip: a longest run of matches next to each other on both sides.
struct Strip {
  std::uint32_t old_start = 0;
  std::uint32_t new_start = 0;
  std::uint32_t len = 0;
};

// The strips of every match, ascending by old row, and the number of
// matches; made from the partner lists without listing the matches.
// Each part of the old rows is read on the pool; a strip cut by the end of
// a part is joined again to its rest at the start of the next.
std::vector<Strip> strips(const Matching& m, std::size_t& match_count) {
  auto continues = [](const Strip& strip, std::uint32_t old_row, std::uint32_t new_row) {
    return strip.old_start + strip.len == old_row && strip.new_start + strip.len == new_row;
  };
  std::vector<std::vector<Strip>> parts(tasks_for(m.new_of_old.size()));
  std::vector<std::size_t> counts(parts.size(), 0);
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t part) {
    std::vector<Strip>& own = parts[part];
    const auto end = static_cast<std::uint32_t>(std::min(m.new_of_old.size(), (part + 1) * kRowsPerTask));
    for (auto old_row = static_cast<std::uint32_t>(part * kRowsPerTask); old_row < end; ++old_row) {
      const std::uint32_t new_row = m.new_of_old[old_row];
      if (new_row == kNone) continue;
      ++counts[part];
      if (!own.empty() && continues(own.back(), old_row, new_row)) {
        ++own.back().len;
      } else {
        own.push_back({old_row, new_row, 1});
      }
    }
  });
  std::vector<Strip> out;
  match_count = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    match_count += counts[part];
    for (const Strip& strip : parts[part]) {
      if (!out.empty() && continues(out.back(), strip.old_start, strip.new_start)) {
        out.back().len += strip.len;
      } else {
        out.push_back(strip);
      }
    }
  }
  return out;
}

// The strips that stay, by position (ascending): of the chains of strips
// whose new rows increase, the one keeping the most rows, then the most
// strips (so that the fewest runs move), then the earliest strips. A longest
// increasing run of rows never takes part of a strip (its rows are next to
// each other on both sides, nothing fits between them), so this is also a
// longest run of rows, and the one leaving the fewest moves.
std::vector<std::size_t> staying_strips(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> lengths) {
  // A chain's worth: its rows above its strips (a sheet has at most 2^20
  // rows, so the count of strips never reaches the rows' bits).
  constexpr int kRowShift = 24;
  auto worth = [&](std::size_t s) { return (std::uint64_t{lengths[s]} << kRowShift) | 1u; };
  std::uint32_t key_count = 0;
  for (const std::uint32_t key : keys) key_count = std::max(key_count, key + 1);
  // Right to left, the best chain starting at each strip: its worth plus the
  // best chain starting at a later strip of a greater key, found in a tree
  // of prefix maxima over the keys taken from the greatest down.
  std::vector<std::uint64_t> tree(std::size_t{key_count} + 1, 0);
  std::vector<std::uint64_t> best_from(keys.size(), 0);
  for (std::size_t s = keys.size(); s-- > 0;) {
    const std::size_t greater = key_count - 1 - keys[s];  // keys above this one, as a prefix
    std::uint64_t after = 0;
    for (std::size_t i = greater; i > 0; i -= i & (~i + 1)) after = std::max(after, tree[i]);
    best_from[s] = worth(s) + after;
    for (std::size_t i = greater + 1; i < tree.size(); i += i & (~i + 1)) tree[i] = std::max(tree[i], best_from[s]);
  }
  // Left to right, the first strip that still starts a best remainder.
  std::uint64_t need = 0;
  for (const std::uint64_t w : best_from) need = std::max(need, w);
  std::vector<std::size_t> chain;
  for (std::size_t s = 0; s < keys.size() && need > 0; ++s) {
    if (best_from[s] == need && (chain.empty() || keys[s] > keys[chain.back()])) {
      chain.push_back(s);
      need -= worth(s);
    }
  }
  return chain;
}

}  // namespace

void extract_reordered_rows(AlignmentResult& alignment, std::span<const u128> old_signatures,
                            std::span<const u128> new_signatures, StopCheck* stop, const ReorderedRowCells* cells) {
  if (stop_requested(stop)) return;
  Matching m = match_equal_rows(alignment, old_signatures, new_signatures, stop);
  const bool pairs_cross = m.pairs_cross;
  // The rows left unmatched by content, listed where the cells are read:
  // the rows still unmatched at the end are among them.
  std::vector<std::uint32_t> old_free, new_free;
  if (cells != nullptr) {
    old_free = indices_where(m.new_of_old.size(), [&](std::size_t row) { return m.new_of_old[row] == kNone; });
    new_free = indices_where(m.new_matched.size(), [&](std::size_t row) { return m.new_matched[row] == 0; });
    // Rows matched by their cells only among moves, and where most rows
    // matched whole: where most differ (columns swapped or inserted) their
    // cells compare at columns that no longer pair, and where nothing moved
    // a row paired at its place with an edit is that row, though another
    // row may now hold its old values.
    const std::size_t whole = m.new_of_old.size() - old_free.size();
    const bool most_whole = 2 * whole >= std::min(m.new_of_old.size(), m.new_matched.size());
    const bool among_moves = m.extended || !alignment.moves.empty() || pairs_cross;
    if (among_moves && most_whole) {
      const bool made = !match_edited_rows(m, old_signatures, new_signatures, old_free, new_free, *cells, stop).empty();
      m.extended |= made;
    }
  }
  if (!m.extended && alignment.moves.empty() && !pairs_cross) return;

  std::size_t match_count = 0;
  const std::vector<Strip> all_strips = strips(m, match_count);
  std::vector<std::uint32_t> strip_keys, strip_lengths;
  strip_keys.reserve(all_strips.size());
  strip_lengths.reserve(all_strips.size());
  for (const Strip& strip : all_strips) {
    strip_keys.push_back(strip.new_start);
    strip_lengths.push_back(strip.len);
  }
  std::vector<bool> stays(all_strips.size(), false);
  for (std::size_t s : staying_strips(strip_keys, strip_lengths)) stays[s] = true;

  // Every match stays paired; the strips off the staying chain are the
  // moved runs (a strip is a longest run, so each is one move). The lists
  // are rewritten in their own room: the pairs of a tall sheet in fresh
  // memory cost more than writing them.
  alignment.matched.clear();
  alignment.matched.reserve(match_count);
  alignment.moves.clear();
  for (std::size_t s = 0; s < all_strips.size(); ++s) {
    const Strip& strip = all_strips[s];
    for (std::uint32_t k = 0; k < strip.len; ++k) alignment.matched.emplace_back(strip.old_start + k, strip.new_start + k);
    if (!stays[s]) alignment.moves.push_back(BlockMove{strip.old_start, strip.new_start, strip.len});
  }
  alignment.deleted.clear();
  alignment.inserted.clear();
  if (cells != nullptr) {
    for (const std::uint32_t old_row : old_free) {
      if (m.new_of_old[old_row] == kNone) alignment.deleted.push_back(old_row);
    }
    for (const std::uint32_t new_row : new_free) {
      if (!m.new_matched[new_row]) alignment.inserted.push_back(new_row);
    }
    return;
  }
  for (std::uint32_t old_row = 0; old_row < m.new_of_old.size(); ++old_row) {
    if (m.new_of_old[old_row] == kNone) alignment.deleted.push_back(old_row);
  }
  for (std::uint32_t new_row = 0; new_row < m.new_matched.size(); ++new_row) {
    if (!m.new_matched[new_row]) alignment.inserted.push_back(new_row);
  }
}

}  // namespace gridlark
