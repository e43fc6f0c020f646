/*
 * Looks for one rectangle of cells that moved between two masked grids, in stages that each run
 * only when the one before gave no accepted move. With nothing masked and equal shapes the
 * whole-grid detector goes first; then both sides are projected onto paired rows and columns and
 * the detector runs on those; last, the differing cells are grouped into bands whose parts are
 * tried as source and destination. The band search works in projection positions, and candidates
 * are mapped to sheet indices before the acceptance callback sees them. The first accepted
 * candidate is the answer.
 */
#include "core/src/align/moves/masked_rect_move.h"

#include <algorithm>
#include <span>

#include "core/src/align/moves/masked_projection.h"
#include "core/src/model/workbook/cells_equal.h"

namespace gridlark {
namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;  // inclusive

// A run of neighbouring projection rows that differ in exactly the same columns; first and last
// are both inclusive.
struct Band {
  std::uint32_t first = 0, last = 0;
  std::vector<std::uint32_t> cols;  // ascending, distinct
  std::uint32_t height() const { return last - first + 1; }
};

std::uint32_t width(Range r) { return r.second - r.first + 1; }

// Maps a move through index lists (old rows, old columns, new rows, new
// columns); none when a range leaves its list or is not consecutive in the
// sheet.
std::optional<RectBlockMove> map_move(const RectBlockMove& move, std::span<const std::uint32_t> old_rows,
                                      std::span<const std::uint32_t> old_cols, std::span<const std::uint32_t> new_rows,
                                      std::span<const std::uint32_t> new_cols) {
  // The checks cover both sides with the source's counts, since a move keeps its size, and they
  // must precede the look-ups below, which are unchecked. Consecutive ranges also mean the counts
  // copied into the result hold in the sheet.
  if (!kept_run_contiguous(old_rows, move.src_start_row, move.src_row_count) ||
      !kept_run_contiguous(old_cols, move.src_start_col, move.src_col_count) ||
      !kept_run_contiguous(new_rows, move.dst_start_row, move.src_row_count) ||
      !kept_run_contiguous(new_cols, move.dst_start_col, move.src_col_count)) {
    return std::nullopt;
  }
  RectBlockMove out = move;
  out.src_start_row = old_rows[move.src_start_row];
  out.src_start_col = old_cols[move.src_start_col];
  out.dst_start_row = new_rows[move.dst_start_row];
  out.dst_start_col = new_cols[move.dst_start_col];
  return out;
}

// Chains two projections into one list, so a position in the inner one leads straight to the
// sheet: inner {0, 2} over outer {1, 4, 6} gives {1, 6}.
std::vector<std::uint32_t> compose(std::span<const std::uint32_t> inner, std::span<const std::uint32_t> outer) {
  std::vector<std::uint32_t> out;
  out.reserve(inner.size());
  for (std::uint32_t i : inner) out.push_back(outer[i]);  // inner indexes a projection of `outer`
  return out;
}

bool rect_holds(const Grid& old_grid, const Grid& new_grid, Range src_rows, Range src_cols, Range dst_rows,
                Range dst_cols) {
  // The loops below run over the source's size for both sides, so unequal shapes have to be
  // refused before them.
  if (width(src_rows) != width(dst_rows) || width(src_cols) != width(dst_cols)) return false;
  for (std::uint32_t i = 0; i < width(src_rows); ++i) {
    for (std::uint32_t j = 0; j < width(src_cols); ++j) {
      if (cells_differ(old_grid.placed_cell(src_rows.first + i, src_cols.first + j),
                       new_grid.placed_cell(dst_rows.first + i, dst_cols.first + j))) {
        return false;
      }
    }
  }
  return true;
}

// Whether the source of a move (in sheet indices) holds a cell: a rectangle
// of empty cells "moved" onto empty cells is no move, only two places that
// are empty on one side each.
bool source_holds_a_cell(const Grid& old_grid, const RectBlockMove& move) {
  for (std::uint32_t i = 0; i < move.src_row_count; ++i) {
    for (std::uint32_t j = 0; j < move.src_col_count; ++j) {
      const Cell* cell = old_grid.get_cell(move.src_start_row + i, move.src_start_col + j);
      // A stored cell may itself be empty, so its presence alone does not count as content.
      if (cell != nullptr && !cell->is_empty()) return true;
    }
  }
  return false;
}

// The destination's size is not recorded, so the ranges must already be known to have equal
// shapes; direct() makes sure of that through rect_holds.
RectBlockMove rect_of(Range src_rows, Range src_cols, Range dst_rows, Range dst_cols) {
  RectBlockMove m;
  m.src_start_row = src_rows.first;
  m.src_row_count = width(src_rows);
  m.src_start_col = src_cols.first;
  m.src_col_count = width(src_cols);
  m.dst_start_row = dst_rows.first;
  m.dst_start_col = dst_cols.first;
  return m;
}

// Tests one pair of areas, each a row range by a column range in projection positions, as the two
// ends of a move. It holds references only and must not outlive the projections, config and
// callback it was built from.
struct Search {
  const MaskedProjection& old_proj;
  const MaskedProjection& new_proj;
  const DiffConfig& config;
  const RectMoveAcceptance& accept;

  // Result: a move, "stop with none", or "try the next candidate".
  enum class Outcome { Found, Stop, Next };

  // With `direct_only` the two areas are compared as they stand, without
  // the detector on their projection (which reads every cell of both).
  Outcome try_candidate(Range rows_a, Range a, Range rows_b, Range b, std::optional<RectBlockMove>& result,
                        bool direct_only = false) const {
    if (!direct_only && detected_on_projection(rows_a, a, rows_b, b, result)) return Outcome::Found;
    return direct(rows_a, a, rows_b, b, result);
  }

 private:
  bool detected_on_projection(Range rows_a, Range a, Range rows_b, Range b, std::optional<RectBlockMove>& result) const {
    const Grid& og = old_proj.grid;
    const Grid& ng = new_proj.grid;
    // Keeps the union of the two row ranges crossed with the union of the two column ranges,
    // corners included: rows 2-3 and 7-8 with columns 1 and 4 leave a 4 x 2 grid on each side.
    auto keep = [&](RegionMask& mask) {
      for (std::uint32_t r = 0; r < mask.nrows; ++r) {
        const bool in = (r >= rows_a.first && r <= rows_a.second) || (r >= rows_b.first && r <= rows_b.second);
        if (!in) mask.exclude_rows(r, 1);
      }
      for (std::uint32_t c = 0; c < mask.ncols; ++c) {
        const bool in = (c >= a.first && c <= a.second) || (c >= b.first && c <= b.second);
        if (!in) mask.exclude_cols(c, 1);
      }
    };
    RegionMask old_small_mask = new_region_mask(og.nrows(), og.ncols());
    RegionMask new_small_mask = new_region_mask(ng.nrows(), ng.ncols());
    keep(old_small_mask);
    keep(new_small_mask);
    const MaskedProjection old_small = project_masked_grid(og, old_small_mask);
    const MaskedProjection new_small = project_masked_grid(ng, new_small_mask);
    if (old_small.grid.nrows() == new_small.grid.nrows() && old_small.grid.ncols() == new_small.grid.ncols()) {
      if (const auto move = detect_rect_block_move_from_grids(old_small.grid, new_small.grid, config)) {
        // Positions pass through two projections on the way back to the sheet. This also refuses a
        // block lying across the gap between the two areas: with rows 2-3 and 7-8 kept, a block at
        // small rows 1-2 would be rows 3 and 7, which are not neighbours.
        const auto mapped =
            map_move(*move, compose(old_small.kept_rows, old_proj.kept_rows),
                     compose(old_small.kept_cols, old_proj.kept_cols), compose(new_small.kept_rows, new_proj.kept_rows),
                     compose(new_small.kept_cols, new_proj.kept_cols));
        if (mapped && accept(*mapped)) {
          result = mapped;
          return true;
        }
      }
    }
    return false;
  }

  Outcome direct(Range rows_a, Range a, Range rows_b, Range b, std::optional<RectBlockMove>& result) const {
    const Grid& og = old_proj.grid;
    const Grid& ng = new_proj.grid;
    // Each orientation with the index of its reverse (source and destination
    // exchanged): 1 <-> 4, 2 <-> 3.
    const Range orient[4][4] = {{rows_a, a, rows_b, b}, {rows_a, b, rows_b, a}, {rows_b, a, rows_a, b},
                                {rows_b, b, rows_a, a}};
    const int reverse_of[4] = {3, 2, 1, 0};
    // Each orientation asks whether the old cells of its first area equal the new cells of its
    // second. All four are needed because the block may have gone either way, and its source may
    // pair either row range with either column range.
    for (int k = 0; k < 4; ++k) {
      const auto& o = orient[k];
      if (!rect_holds(og, ng, o[0], o[1], o[2], o[3])) continue;
      const auto& r = orient[reverse_of[k]];
      if (rect_holds(og, ng, r[0], r[1], r[2], r[3])) continue;  // a swap: neither side is the move
      const auto mapped =
          map_move(rect_of(o[0], o[1], o[2], o[3]), old_proj.kept_rows, old_proj.kept_cols, new_proj.kept_rows,
                   new_proj.kept_cols);
      // A matching orientation that cannot be mapped to consecutive sheet lines ends the whole
      // search, whereas a refusal by accept only moves on to the next orientation.
      if (!mapped) return Outcome::Stop;
      if (!accept(*mapped)) continue;
      result = mapped;
      return Outcome::Found;
    }
    return Outcome::Next;
  }
};

// Groups the differing cells into bands, then makes three passes: pairs of bands of equal height,
// pairs whose heights differ slightly, and the two halves of a single band. Both projections must
// have the same shape, because the old grid's dimensions drive the reads of both; the equally long
// lists from pair_index_lists provide that. Only the first pass also runs the detector on the
// candidate's own small projection.
std::optional<RectBlockMove> mismatch_search(const MaskedProjection& old_proj, const MaskedProjection& new_proj,
                                             const DiffConfig& config, const RectMoveAcceptance& accept,
                                             StopCheck* stop) {
  const Grid& og = old_proj.grid;
  const Grid& ng = new_proj.grid;
  std::vector<Band> bands;
  std::vector<std::uint32_t> all_cols;
  for (std::uint32_t row = 0; row < og.nrows(); ++row) {
    std::vector<std::uint32_t> cols;
    for (std::uint32_t col = 0; col < og.ncols(); ++col) {
      if (cells_differ(og.placed_cell(row, col), ng.placed_cell(row, col))) cols.push_back(col);
    }
    if (cols.empty()) continue;
    all_cols.insert(all_cols.end(), cols.begin(), cols.end());
    // The column lists are built in ascending order, so comparing them as vectors compares them as
    // sets. If rows 2 and 3 differ in columns {1, 2} and row 4 in {1}, the bands are 2-3 and 4-4.
    if (!bands.empty() && bands.back().last + 1 == row && bands.back().cols == cols) {
      bands.back().last = row;
    } else {
      bands.push_back(Band{row, row, std::move(cols)});
    }
  }
  if (bands.empty()) return std::nullopt;
  const Search search{old_proj, new_proj, config, accept};
  auto outcome_of = [&](Range rows_a, Range a, Range rows_b, Range b, std::optional<RectBlockMove>& result,
                        bool direct_only = false) {
    // Polled before each candidate, as a candidate can cost a read of both areas; a requested stop
    // ends the search with no move.
    if (stop_requested(stop)) return Search::Outcome::Stop;
    return search.try_candidate(rows_a, a, rows_b, b, result, direct_only);
  };
  // Every two ranges of equal width of two row spans: a move between them.
  auto try_spans = [&](Range rows_i, const std::vector<std::uint32_t>& cols_i, Range rows_j,
                       const std::vector<std::uint32_t>& cols_j, std::optional<RectBlockMove>& result,
                       bool direct_only) {
    const auto ranges_i = indices_to_ranges(cols_i);
    const auto ranges_j = indices_to_ranges(cols_j);
    for (const Range& a : ranges_i) {
      for (const Range& b : ranges_j) {
        // A block keeps its width, so only equal ranges can be its two ends. Columns {1, 2, 5}
        // against {3, 4, 8} give the pairs 1-2 with 3-4, and 5 with 8.
        if (width(a) != width(b)) continue;
        if (const auto outcome = outcome_of(rows_i, a, rows_j, b, result, direct_only);
            outcome != Search::Outcome::Next) {
          return outcome;
        }
      }
    }
    return Search::Outcome::Next;
  };
  for (std::size_t i = 0; i < bands.size(); ++i) {
    for (std::size_t j = i + 1; j < bands.size(); ++j) {
      if (bands[i].height() != bands[j].height()) continue;
      std::optional<RectBlockMove> result;
      // The break under Next leaves only the switch, so the loops go on to the next pair of bands;
      // the other two outcomes leave the function.
      switch (try_spans({bands[i].first, bands[i].last}, bands[i].cols, {bands[j].first, bands[j].last},
                        bands[j].cols, result, false)) {
        case Search::Outcome::Found: return result;
        case Search::Outcome::Stop: return std::nullopt;
        case Search::Outcome::Next: break;
      }
    }
  }
  // A band may run on past a block into a row or two that changed in the
  // same columns for another reason (a total below the block's
  // destination): the shorter band's height at the top and at the bottom of
  // the taller. Bands further apart in height are not a block and its
  // place (rows moved whole make tall bands of every height).
  constexpr std::uint32_t kRunOn = 2;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    for (std::size_t j = i + 1; j < bands.size(); ++j) {
      const Band& a = bands[i];
      const Band& b = bands[j];
      // Equal heights were tried in the pass above. Heights are unsigned, so the smaller is taken
      // from the larger to keep the difference from wrapping.
      if (a.height() == b.height() || std::max(a.height(), b.height()) - std::min(a.height(), b.height()) > kRunOn) {
        continue;
      }
      const bool a_short = a.height() < b.height();
      const Band& tall = a_short ? b : a;
      const std::uint32_t h = std::min(a.height(), b.height());
      // A tall band of rows 4-8 beside a short one of height 3 gives the windows 4-6 and 6-8;
      // positions in between, such as 5-7, are not tried.
      for (const Range& window : {Range{tall.first, tall.first + h - 1}, Range{tall.last - h + 1, tall.last}}) {
        std::optional<RectBlockMove> result;
        // The window stands in for whichever band is taller, while rows_a stays with a.cols and
        // rows_b with b.cols, as try_spans pairs each row range with its own columns.
        const Range rows_a = a_short ? Range{a.first, a.last} : window;
        const Range rows_b = a_short ? window : Range{b.first, b.last};
        switch (try_spans(rows_a, a.cols, rows_b, b.cols, result, true)) {
          case Search::Outcome::Found: return result;
          case Search::Outcome::Stop: return std::nullopt;
          case Search::Outcome::Next: break;
        }
      }
    }
  }
  // A block pasted right beside where it stood differs in one band (or one
  // range of columns) twice its size, or one more where the band runs on
  // into a row changed for another reason: two neighbouring halves, at the
  // band's top and at its bottom, are the source and the destination.
  auto halves = [](std::uint32_t first, std::uint32_t last) {
    std::vector<std::pair<Range, Range>> out;
    const std::uint32_t half = (last - first + 1) / 2;
    // A single line has no halves, and going on with half = 0 would produce ranges that end before
    // they start.
    if (half == 0) return out;
    // An odd length leaves one line over, at the bottom for the first start and at the top for the
    // second: 2-6 gives 2-3 with 4-5, then 3-4 with 5-6. For an even length both starts coincide,
    // and the check below drops the repeat.
    for (const std::uint32_t start : {first, last + 1 - 2 * half}) {
      if (!out.empty() && out.back().first.first == start) break;
      out.push_back({Range{start, start + half - 1}, Range{start + half, start + 2 * half - 1}});
    }
    return out;
  };
  for (const Band& band : bands) {
    for (const Range& range : indices_to_ranges(band.cols)) {
      std::optional<RectBlockMove> result;
      Search::Outcome outcome = Search::Outcome::Next;
      for (const auto& [top, bottom] : halves(band.first, band.last)) {
        // Row halves share the column range, and column halves further down share the band's rows.
        // The test on outcome keeps the first result other than Next from being overwritten by a
        // later candidate.
        if (outcome == Search::Outcome::Next) outcome = outcome_of(top, range, bottom, range, result, true);
      }
      const Range rows{band.first, band.last};
      for (const auto& [left, right] : halves(range.first, range.second)) {
        if (outcome == Search::Outcome::Next) outcome = outcome_of(rows, left, rows, right, result, true);
      }
      if (outcome == Search::Outcome::Found) return result;
      if (outcome == Search::Outcome::Stop) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Takes its argument by value, so sorting leaves the caller's list alone. Sorting and dropping
// repeats come first because the loop extends a range only when the next value is exactly one
// higher; the ranges returned are inclusive at both ends.
std::vector<std::pair<std::uint32_t, std::uint32_t>> indices_to_ranges(std::vector<std::uint32_t> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<Range> out;
  for (std::uint32_t v : values) {
    if (!out.empty() && out.back().second + 1 == v) {
      out.back().second = v;
    } else {
      out.emplace_back(v, v);
    }
  }
  return out;
}

std::optional<RectBlockMove> detect_masked_rect_move(const Grid& old_grid, const Grid& new_grid,
                                                     const RegionMask& old_mask, const RegionMask& new_mask,
                                                     const GridView& old_view, const GridView& new_view,
                                                     const DiffConfig& config, const RectMoveAcceptance& taken,
                                                     StopCheck* stop) {
  if (old_mask.is_exhausted() || new_mask.is_exhausted()) return std::nullopt;
  // Reads the old grid in sheet indices, so a move has to be mapped before it is passed in. The
  // content check runs first, and the caller's callback is not asked about a source without
  // content.
  const RectMoveAcceptance accept = [&](const RectBlockMove& move) {
    return source_holds_a_cell(old_grid, move) && taken(move);
  };
  const bool masks_empty = old_mask.is_empty() && new_mask.is_empty();
  // The views know nothing of the masks, so their detector is used only when nothing is excluded.
  // A move that accept refuses does not end the search; the projections are tried next.
  if (masks_empty && old_grid.nrows() == new_grid.nrows() && old_grid.ncols() == new_grid.ncols()) {
    if (auto move = detect_rect_block_move(old_view, new_view, config); move && accept(*move)) return move;
  }
  const auto old_rows = old_mask.active_rows(), new_rows = new_mask.active_rows();
  const auto old_cols = old_mask.active_cols(), new_cols = new_mask.active_cols();
  if (old_rows.empty() || new_rows.empty() || old_cols.empty() || new_cols.empty()) return std::nullopt;
  // The records are looked up by sheet index, so both views must describe the whole grids, not
  // projections of them.
  const IndexPairing rows = pair_index_lists(old_rows, new_rows, old_view.row_meta, new_view.row_meta, config);
  const IndexPairing cols =
      pair_index_lists(old_cols, new_cols, column_records(old_view), column_records(new_view), config);
  if (rows.old_indices.empty() || cols.old_indices.empty()) return std::nullopt;
  const MaskedProjection old_proj = project_grid_onto_indices(old_grid, old_mask, rows.old_indices, cols.old_indices);
  const MaskedProjection new_proj = project_grid_onto_indices(new_grid, new_mask, rows.new_indices, cols.new_indices);
  if (const auto move = detect_rect_block_move_from_grids(old_proj.grid, new_proj.grid, config)) {
    if (auto mapped = map_move(*move, old_proj.kept_rows, old_proj.kept_cols, new_proj.kept_rows, new_proj.kept_cols);
        mapped && accept(*mapped)) {
      return mapped;
    }
  }
  // Of the stages here, only this last one receives `stop`; the detector calls before it run to
  // their end.
  return mismatch_search(old_proj, new_proj, config, accept, stop);
}

}  // namespace gridlark
