#include "core/src/align/column_alignment/joint_alignment.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/src/align/alignment/axis_maps.h"
#include "core/src/align/alignment/move_lookup.h"
#include "core/src/align/alignment/reordered_rows.h"
#include "core/src/align/alignment/same_place_pairing.h"
#include "core/src/align/alignment/sequence_alignment.h"
#include "core/src/align/column_alignment/column_sketch.h"
#include "core/src/align/column_alignment/internal/followed_columns.h"
#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/diff/config_modes.h"
#include "core/src/formula/formula/readdressed_equality.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// The column pairing compares columns two by two.
constexpr std::uint32_t kMaxCols = 1024;
// Up to this many columns on a side every pair is compared; wider sheets
// compare columns whose positions differ by at most the count difference
// plus kBandSlack.
constexpr std::uint32_t kFullPairingCols = 64;
constexpr std::uint32_t kBandSlack = 4;
// Two columns pair by content when at least this share of their sketched
// cells is common.
constexpr double kMinSimilarity = 0.5;

// The order-keeping pairing of the columns with the largest sum of
// similarities, each pair at least kMinSimilarity.
std::vector<IndexPair> pair_columns_by_content(const std::vector<ColumnSketch>& old_cols,
                                               const std::vector<ColumnSketch>& new_cols) {
  const std::size_t n = old_cols.size(), m = new_cols.size();
  const bool full = n <= kFullPairingCols && m <= kFullPairingCols;
  const std::size_t band = (n > m ? n - m : m - n) + kBandSlack;
  std::vector<double> sim(n * m, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      if (!full && (i > j ? i - j : j - i) > band) continue;
      sim[i * m + j] = similarity(old_cols[i], new_cols[j]);
    }
  }
  std::vector<double> best((n + 1) * (m + 1), 0.0);
  auto at = [&](std::size_t i, std::size_t j) -> double& { return best[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      double v = std::max(at(i + 1, j), at(i, j + 1));
      if (sim[i * m + j] >= kMinSimilarity) v = std::max(v, at(i + 1, j + 1) + sim[i * m + j]);
      at(i, j) = v;
    }
  }
  std::vector<IndexPair> pairs;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    const double s = sim[i * m + j];
    if (s >= kMinSimilarity && at(i, j) == at(i + 1, j + 1) + s) {
      pairs.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
      ++i, ++j;
    } else if (at(i, j) == at(i, j + 1)) {
      // Of two equally good pairings, the one that keeps the old columns
      // and reads the new ones between as arrived: a block moved left, as
      // the moved-column reading of a sheet of one shape prefers.
      ++j;
    } else {
      ++i;
    }
  }
  return pairs;
}

// Row records whose signatures hold only the cells of the paired columns.
std::vector<RowMeta> projected_rows(const GridView& view, const std::vector<bool>& paired, const DiffConfig& config) {
  const Grid& grid = *view.grid;
  std::vector<RowMeta> records(view.row_meta.size());
  for (std::uint32_t row = 0; row < records.size(); ++row) {
    SignatureStream stream;
    std::uint32_t count = 0, first = 0;
    for (const ViewCell vc : view.row_cells[row]) {
      if (vc.col >= paired.size() || !paired[vc.col]) continue;
      stream.feed_cell(*vc.cell, grid.formula_form(row, vc.col, *vc.cell));
      if (count++ == 0) first = vc.col;
    }
    records[row] = RowMeta{stream.digest(), row, static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 65535)),
                           static_cast<std::uint16_t>(std::min<std::uint32_t>(first, 65535)),
                           FrequencyClass::Common, false};
  }
  classify_frequencies(records, config.rare_threshold, config.low_info_threshold);
  return records;
}

// Whether the column pair (old_col, new_col) costs fewer edits over the
// matched rows than the two operations of removing one and adding the other.
bool cheaper_as_edits(const Grid& old_grid, const Grid& new_grid, const AxisMap& rows,
                      const std::vector<IndexPair>& cols, std::span<const IndexPair> matched, std::uint32_t old_col,
                      std::uint32_t new_col, const StringPool& pool) {
  const CellEquality equality = equality_through(old_grid, rows, cols, pool);
  std::size_t edits = 0;
  for (const auto& [old_row, new_row] : matched) {
    if (equality.differ(old_grid.get_cell(old_row, old_col), new_grid.get_cell(new_row, new_col)) && ++edits >= 2) {
      return false;
    }
  }
  return true;
}

// Pairs the columns left between two content pairs: one to one when both
// sides left as many (columns edited in place); else, from left to right,
// each new column with the later old column that holds most of its cells
// (formulas re-addressed through the pairs made so far, as formulas mostly
// read the columns before them), or, without such a column, with the first
// later old column whose pair needs fewer edits than a removed and an
// added column.
std::vector<IndexPair> pair_gap_columns(const Grid& old_grid, const Grid& new_grid, const AxisMap& rows,
                                        const std::vector<IndexPair>& content_pairs, std::span<const IndexPair> sample,
                                        std::span<const IndexPair> matched, const StringPool& pool) {
  std::vector<IndexPair> pairs = content_pairs;
  std::vector<IndexPair> bounds = content_pairs;
  bounds.emplace_back(old_grid.ncols(), new_grid.ncols());
  std::uint32_t old_from = 0, new_from = 0;
  for (const auto& [old_end, new_end] : bounds) {
    if (old_end - old_from == new_end - new_from) {
      for (std::uint32_t k = 0; old_from + k < old_end; ++k) pairs.emplace_back(old_from + k, new_from + k);
    } else {
      std::uint32_t next_old = old_from;
      for (std::uint32_t new_col = new_from; new_col < new_end && next_old < old_end; ++new_col) {
        auto trial = [&](std::uint32_t old_col) {
          std::vector<IndexPair> t = pairs;
          t.emplace_back(old_col, new_col);
          std::sort(t.begin(), t.end());
          return t;
        };
        std::vector<std::uint32_t> candidates;
        for (std::uint32_t old_col = next_old; old_col < old_end; ++old_col) candidates.push_back(old_col);
        std::optional<std::uint32_t> best =
            followed_column(old_grid, new_grid, rows, pairs, sample, candidates, new_col, pool);
        for (std::uint32_t old_col = next_old; !best && old_col < old_end; ++old_col) {
          if (cheaper_as_edits(old_grid, new_grid, rows, trial(old_col), matched, old_col, new_col, pool)) {
            best = old_col;
          }
        }
        if (best) {
          pairs.emplace_back(*best, new_col);
          next_old = *best + 1;
        }
      }
    }
    old_from = old_end + 1;
    new_from = new_end + 1;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Rows the sequence alignment paired by position although their paired
// cells differ go back to the one-sided lists, so that the same-place
// pairing alone decides which of them are one row edited.
void unpair_differing_rows(AlignmentResult& rows, std::span<const u128> old_signatures,
                           std::span<const u128> new_signatures) {
  const std::size_t before = rows.matched.size();
  const MoveLookup moved(rows.moves);
  std::erase_if(rows.matched, [&](const IndexPair& p) {
    if (old_signatures[p.first] == new_signatures[p.second] || moved.carries(p)) return false;
    rows.deleted.push_back(p.first);
    rows.inserted.push_back(p.second);
    return true;
  });
  if (rows.matched.size() == before) return;
  std::sort(rows.deleted.begin(), rows.deleted.end());
  std::sort(rows.inserted.begin(), rows.inserted.end());
}

template <class Pairs>
std::vector<std::uint32_t> unpaired(std::uint32_t count, const Pairs& pairs, bool old_side) {
  std::vector<bool> used(count, false);
  for (const auto& p : pairs) used[old_side ? p.first : p.second] = true;
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!used[i]) out.push_back(i);
  }
  return out;
}

// Above this many candidate pairs of unpaired columns, none is read as a
// moved column (each candidate compares two sketches).
constexpr std::size_t kMaxMovedColumnCandidates = 4096;

// Columns left unpaired on both sides that hold one content are one column
// moved: the order-keeping pairing cannot pair a column that changed places.
// The most similar pairs are taken first, each at least kMinSimilarity,
// and kept when no cell of theirs changed; neighbours moved together form
// one block, and a pair that crosses no other pair is no move, only a pair.
// Returns the pairs left out because a cell of theirs changed.
std::vector<IndexPair> pair_moved_columns(AlignmentResult& cols, const std::vector<ColumnSketch>& old_sketches,
                                          const std::vector<ColumnSketch>& new_sketches, const Grid& old_grid,
                                          const Grid& new_grid, const AxisMap& rows,
                                          std::span<const IndexPair> matched_rows, const StringPool& pool) {
  if (cols.deleted.empty() || cols.inserted.empty() ||
      cols.deleted.size() * cols.inserted.size() > kMaxMovedColumnCandidates) {
    return {};
  }
  struct Candidate {
    double similarity;
    std::uint32_t old_col, new_col;
  };
  std::vector<Candidate> candidates;
  for (const std::uint32_t o : cols.deleted) {
    if (old_sketches[o].contents.empty()) continue;
    for (const std::uint32_t n : cols.inserted) {
      if (new_sketches[n].contents.empty()) continue;
      const double s = similarity(old_sketches[o], new_sketches[n]);
      if (s >= kMinSimilarity) candidates.push_back({s, o, n});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.similarity > b.similarity; });
  std::vector<IndexPair> moved;
  for (const Candidate& c : candidates) {
    const bool taken = std::any_of(moved.begin(), moved.end(), [&](const IndexPair& p) {
      return p.first == c.old_col || p.second == c.new_col;
    });
    if (!taken) moved.emplace_back(c.old_col, c.new_col);
  }
  // A column moved and edited too is a column removed and one added: no
  // edit may land on a move. Its cells compare with formulas re-addressed
  // through both alignments, the moves included.
  std::vector<IndexPair> col_pairs = cols.matched;
  col_pairs.insert(col_pairs.end(), moved.begin(), moved.end());
  const CellEquality equality = equality_through(old_grid, rows, col_pairs, pool);
  std::vector<IndexPair> edited;
  std::erase_if(moved, [&](const IndexPair& p) {
    const bool differs = std::any_of(matched_rows.begin(), matched_rows.end(), [&](const IndexPair& r) {
      return equality.differ(old_grid.get_cell(r.first, p.first), new_grid.get_cell(r.second, p.second));
    });
    if (differs) edited.push_back(p);
    return differs;
  });
  if (moved.empty()) return edited;
  std::sort(moved.begin(), moved.end());
  auto crosses = [&](const IndexPair& p) {
    return std::any_of(cols.matched.begin(), cols.matched.end(), [&](const IndexPair& q) {
      return (q.first < p.first && q.second > p.second) || (q.first > p.first && q.second < p.second);
    });
  };
  std::vector<bool> is_move(moved.size());
  for (std::size_t k = 0; k < moved.size(); ++k) is_move[k] = crosses(moved[k]);
  for (std::size_t k = 0; k < moved.size();) {
    std::size_t end = k + 1;
    if (is_move[k]) {
      while (end < moved.size() && is_move[end] && moved[end].first == moved[end - 1].first + 1 &&
             moved[end].second == moved[end - 1].second + 1) {
        ++end;
      }
      cols.moves.push_back({moved[k].first, moved[k].second, static_cast<std::uint32_t>(end - k)});
    }
    k = end;
  }
  std::erase_if(cols.deleted, [&](std::uint32_t o) {
    return std::any_of(moved.begin(), moved.end(), [&](const IndexPair& p) { return p.first == o; });
  });
  std::erase_if(cols.inserted, [&](std::uint32_t n) {
    return std::any_of(moved.begin(), moved.end(), [&](const IndexPair& p) { return p.second == n; });
  });
  cols.matched.insert(cols.matched.end(), moved.begin(), moved.end());
  std::sort(cols.matched.begin(), cols.matched.end());
  return edited;
}

// The operations of the column side of a joint alignment over its matched
// rows: an edit per differing cell of its column pairs, one per column
// removed, added or moved. Counting stops at `enough`.
std::size_t column_report_length(const Grid& old_grid, const Grid& new_grid, const AxisMap& rows,
                                 std::span<const IndexPair> matched_rows, const AlignmentResult& cols,
                                 const StringPool& pool, std::size_t enough) {
  std::size_t length = cols.deleted.size() + cols.inserted.size() + cols.moves.size();
  const CellEquality equality = equality_through(old_grid, rows, cols.matched, pool);
  for (const auto& [old_row, new_row] : matched_rows) {
    for (const auto& [old_col, new_col] : cols.matched) {
      if (length >= enough) return length;
      length += equality.differ(old_grid.get_cell(old_row, old_col), new_grid.get_cell(new_row, new_col)) ? 1 : 0;
    }
  }
  return length;
}

// A column moved and edited (a total that grew with the rows) is left out
// by the order-keeping pairing, which keeps the columns it crossed in
// order instead; where those are formulas that read it, each then reads
// #REF! and is edited on every row. Keeping the moved column paired, and
// the columns it crosses removed and added (or moved), is the reading
// taken when its report is shorter; the rows stay as they were aligned.
void keep_edited_moved_columns(AlignmentResult& cols, const std::vector<IndexPair>& edited,
                               const std::vector<ColumnSketch>& old_sketches,
                               const std::vector<ColumnSketch>& new_sketches, const Grid& old_grid,
                               const Grid& new_grid, const AxisMap& rows, std::span<const IndexPair> matched_rows,
                               const StringPool& pool) {
  if (edited.empty()) return;
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  std::size_t shortest = column_report_length(old_grid, new_grid, rows, matched_rows, cols, pool, kUnbounded);
  for (const IndexPair& p : edited) {
    const bool still_unpaired = std::binary_search(cols.deleted.begin(), cols.deleted.end(), p.first) &&
                                std::binary_search(cols.inserted.begin(), cols.inserted.end(), p.second);
    if (!still_unpaired) continue;
    AlignmentResult alternative;
    alternative.matched.push_back(p);
    // Moved columns are read again: what they cross changes.
    const MoveLookup moved(cols.moves);
    for (const IndexPair& q : cols.matched) {
      const bool crosses = (q.first < p.first) != (q.second < p.second);
      if (!crosses && !moved.carries(q)) alternative.matched.push_back(q);
    }
    std::sort(alternative.matched.begin(), alternative.matched.end());
    alternative.deleted = unpaired(old_grid.ncols(), alternative.matched, true);
    alternative.inserted = unpaired(new_grid.ncols(), alternative.matched, false);
    pair_moved_columns(alternative, old_sketches, new_sketches, old_grid, new_grid, rows, matched_rows, pool);
    const std::size_t length =
        column_report_length(old_grid, new_grid, rows, matched_rows, alternative, pool, shortest);
    if (length < shortest) {
      cols = std::move(alternative);
      shortest = length;
    }
  }
}

}  // namespace

std::optional<JointAlignment> align_rows_and_columns(const GridView& old_view, const GridView& new_view,
                                                     const DiffConfig& config, const StringPool& pool) {
  const Grid& old_grid = *old_view.grid;
  const Grid& new_grid = *new_view.grid;
  const std::uint32_t old_cols = old_grid.ncols(), new_cols = new_grid.ncols();
  if (std::max(old_cols, new_cols) > std::min(kMaxCols, config.max_align_cols)) {
    return std::nullopt;
  }
  const std::vector<ColumnSketch> old_sketches = column_sketches(old_view);
  const std::vector<ColumnSketch> new_sketches = column_sketches(new_view);
  const std::vector<IndexPair> content_pairs = pair_columns_by_content(old_sketches, new_sketches);
  if (content_pairs.empty()) return std::nullopt;

  std::vector<bool> old_paired(old_cols, false), new_paired(new_cols, false);
  for (const auto& [o, n] : content_pairs) old_paired[o] = new_paired[n] = true;
  const std::vector<RowMeta> old_rows = projected_rows(old_view, old_paired, config);
  const std::vector<RowMeta> new_rows = projected_rows(new_view, new_paired, config);
  JointAlignment joint;
  joint.rows = align_sequences(old_rows, new_rows, config);
  // Rows moved with their paired cells unchanged are moves, as they are
  // when the widths agree.
  std::vector<u128> old_signatures, new_signatures;
  for (const RowMeta& r : old_rows) old_signatures.push_back(r.signature);
  for (const RowMeta& r : new_rows) new_signatures.push_back(r.signature);
  if (!moves_off(config)) extract_reordered_rows(joint.rows, old_signatures, new_signatures);
  std::size_t equal = 0;
  for (const auto& [o, n] : joint.rows.matched) equal += old_rows[o].signature == new_rows[n].signature ? 1 : 0;
  if (joint.rows.matched.empty() || equal * 2 < joint.rows.matched.size()) return std::nullopt;

  unpair_differing_rows(joint.rows, old_signatures, new_signatures);
  const std::size_t step = std::max<std::size_t>(1, joint.rows.matched.size() / kFollowSampleRows);
  std::vector<IndexPair> sample;
  for (std::size_t k = 0; k < joint.rows.matched.size(); k += step) sample.push_back(joint.rows.matched[k]);
  const AxisMap rows = axis_map_of(joint.rows, old_grid.nrows());
  joint.cols.matched = pair_gap_columns(old_grid, new_grid, rows, content_pairs, sample, joint.rows.matched, pool);
  // An edited row beside the inserted and deleted ones stays one row, as
  // it does when the widths agree.
  pair_rows_in_place_across_columns(joint.rows, old_signatures, new_signatures, old_view, new_view,
                                    joint.cols.matched, pool, config);
  joint.cols.deleted = unpaired(old_cols, joint.cols.matched, true);
  joint.cols.inserted = unpaired(new_cols, joint.cols.matched, false);
  const std::vector<IndexPair> edited =
      pair_moved_columns(joint.cols, old_sketches, new_sketches, old_grid, new_grid, rows, joint.rows.matched, pool);
  keep_edited_moved_columns(joint.cols, edited, old_sketches, new_sketches, old_grid, new_grid, rows,
                            joint.rows.matched, pool);
  return joint;
}

}  // namespace gridlark
