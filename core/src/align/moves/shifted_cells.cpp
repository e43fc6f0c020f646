#include "core/src/align/moves/shifted_cells.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/src/formula/formula/readdressed_equality.h"

namespace gridlark {
namespace {

// Shifts tried per direction and kind: the lines that repeat what the first
// differing line held bound the walks along the band (each one pass over
// the band's lines), so repeated content costs no more than this many.
constexpr int kMaxTried = 8;

// Edited cells a shift of few cells may hold: a cell deleted from a column
// with a total below changes that total, in each column of the band.
constexpr std::uint64_t kFewEdited = 2;

// One direction of shift: lines are what the cells move along (rows for a
// shift down), places run across them (columns for a shift down).
struct Lens {
  const Grid& old_grid;
  const Grid& new_grid;
  const StringPool& pool;
  bool down;

  std::uint32_t lines(const Grid& g) const { return down ? g.nrows() : g.ncols(); }
  std::uint32_t places(const Grid& g) const { return down ? g.ncols() : g.nrows(); }
  PlacedCell at(const Grid& g, std::uint32_t line, std::uint32_t place) const {
    return down ? g.placed_cell(line, place) : g.placed_cell(place, line);
  }
  bool filled(const Grid& g, std::uint32_t line, std::uint32_t place) const {
    const Cell* cell = at(g, line, place).cell;
    return cell != nullptr && !cell->is_empty();
  }
};

// Whether two cells differ by more than their formulas' texts: a formula
// that only reads the shifted cells reads another address after the shift.
bool values_differ(const Cell* a, const Cell* b) {
  if (a == nullptr || b == nullptr) {
    const Cell* present = a != nullptr ? a : b;
    return present != nullptr && !present->is_empty();
  }
  if (a->formula().has_value() != b->formula().has_value()) return true;
  const auto old_value = a->value();
  const auto new_value = b->value();
  if (old_value.has_value() != new_value.has_value()) return true;
  return old_value && !cell_values_equal(*old_value, *new_value);
}

// The band of places whose cells differ, and the first line where they do.
struct Band {
  std::uint32_t first = 0, last = 0;  // places, inclusive
  std::uint32_t line = 0;
};

class ShiftSearch {
 public:
  explicit ShiftSearch(Lens lens) : lens_(lens) {}

  struct Found {
    CellShift shift;
    std::uint64_t edited = 0;  // shifted cells that differ from what moved there
  };

  std::optional<Found> find() {
    const Grid& og = lens_.old_grid;
    const Grid& ng = lens_.new_grid;
    // Shifting along lines never changes how many places there are.
    if (lens_.places(og) != lens_.places(ng)) return std::nullopt;
    if (!find_band()) return std::nullopt;
    const std::optional<Found> inserted = shift_by(1);
    const std::optional<Found> deleted = shift_by(-1);
    if (inserted && deleted) return better(*inserted, *deleted) ? inserted : deleted;
    return inserted ? inserted : deleted;
  }

  // Fewer edited cells, then the nearer shift; the first on a tie.
  static bool better(const Found& a, const Found& b) {
    if (a.edited != b.edited) return a.edited < b.edited;
    return std::abs(a.shift.by) <= std::abs(b.shift.by);
  }

 private:
  struct Candidate {
    std::uint32_t start = 0;  // the first line that moves, on the old side
    std::int64_t by = 0;
  };

  CellEquality equality_of(Candidate c) const {
    Readdressing how;
    how.band = shifted_band(lens_.down, band_.first, band_.last, c.start, static_cast<std::int32_t>(c.by));
    return CellEquality(lens_.pool, std::move(how));
  }

  // The old cells of line `old_line` across the band that differ from the
  // new line `new_line`; a line past a grid's end holds nothing.
  std::uint32_t differing_across(std::uint32_t old_line, std::uint32_t new_line, const CellEquality& equality) const {
    std::uint32_t differing = 0;
    for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
      differing += equality.differ(lens_.at(lens_.old_grid, old_line, p).cell, lens_.at(lens_.new_grid, new_line, p).cell);
    }
    return differing;
  }

  bool filled_across(const Grid& g, std::uint32_t line) const {
    for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
      if (lens_.filled(g, line, p)) return true;
    }
    return false;
  }

  // One comparison of the grids in place: the places whose cells differ
  // must be one run.
  bool find_band() {
    const std::uint32_t lines = std::max(lens_.lines(lens_.old_grid), lens_.lines(lens_.new_grid));
    const std::uint32_t places = lens_.places(lens_.old_grid);
    std::optional<Band> band;
    for (std::uint32_t p = 0; p < places; ++p) {
      std::optional<std::uint32_t> first;
      for (std::uint32_t line = 0; line < lines && !first; ++line) {
        if (values_differ(lens_.at(lens_.old_grid, line, p).cell, lens_.at(lens_.new_grid, line, p).cell)) first = line;
      }
      if (!first) continue;
      if (!band) {
        band = Band{p, p, *first};
      } else if (band->last + 1 != p) {
        return false;
      } else {
        band->last = p;
        band->line = std::min(band->line, *first);
      }
    }
    if (!band) return false;
    band_ = *band;
    return true;
  }

  // Cells inserted (`sign` 1) or deleted (-1) at the band's first
  // differing line: the lines below it on the side the cells went to that
  // hold what that line holds on the other side (for an insertion, where
  // the old line went; for a deletion, where the new line came from),
  // nearest first; the first shift that holds with no edited cell, else
  // the one with the fewest.
  std::optional<Found> shift_by(int sign) const {
    const std::uint32_t r = band_.line;
    const Grid& here = sign > 0 ? lens_.old_grid : lens_.new_grid;
    const Grid& there = sign > 0 ? lens_.new_grid : lens_.old_grid;
    if (!filled_across(here, r)) return std::nullopt;
    int tried = 0;
    std::optional<Found> best;
    for (std::uint32_t other = r + 1; other < lens_.lines(there) && tried < kMaxTried; ++other) {
      const std::int64_t distance = std::int64_t{other} - r;
      const Candidate c = sign > 0 ? Candidate{r, distance} : Candidate{other, -distance};
      const CellEquality equality = equality_of(c);
      if ((sign > 0 ? differing_across(r, other, equality) : differing_across(other, r, equality)) != 0) continue;
      ++tried;
      const std::optional<Found> found = shift_of(c, equality);
      if (found && (!best || found->edited < best->edited)) best = found;
      if (best && best->edited == 0) break;
    }
    return best;
  }

  // The shift, when every line of the band from the first that moves on
  // stands `by` lines further on the new side (but for at most one cell in
  // kEditedShare of the filled ones, or kFewEdited), and some cell beside the band on
  // those lines stayed (else whole lines were inserted or deleted).
  std::optional<Found> shift_of(Candidate c, const CellEquality& equality) const {
    const Grid& og = lens_.old_grid;
    const Grid& ng = lens_.new_grid;
    const std::int64_t old_end = lens_.lines(og);
    const std::int64_t end = std::max<std::int64_t>(old_end, std::int64_t{lens_.lines(ng)} - c.by);
    std::optional<std::uint32_t> last;  // the band's last filled old line
    std::uint64_t edited = 0, filled = 0;
    for (std::int64_t line = c.start; line < end; ++line) {
      const auto old_line = static_cast<std::uint32_t>(line);
      const auto new_line = static_cast<std::uint32_t>(line + c.by);
      edited += differing_across(old_line, new_line, equality);
      for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
        filled += lens_.filled(og, old_line, p) || lens_.filled(ng, new_line, p);
      }
      if (line < old_end && filled_across(og, old_line)) last = old_line;
    }
    if (!last || edited > std::max<std::uint64_t>(kFewEdited, filled / kEditedShare)) return std::nullopt;
    if (!beside_stays(std::min(band_.line, c.start), *last)) return std::nullopt;
    Found found;
    found.edited = edited;
    CellShift& shift = found.shift;
    shift.down = lens_.down;
    shift.by = static_cast<std::int32_t>(c.by);
    const std::uint32_t src = c.start, count = *last - c.start + 1;
    const auto dst = static_cast<std::uint32_t>(std::int64_t{src} + c.by);
    const std::uint32_t width = band_.last - band_.first + 1;
    RectBlockMove& m = shift.move;
    if (lens_.down) {
      m.src_start_row = src, m.src_row_count = count, m.dst_start_row = dst;
      m.src_start_col = m.dst_start_col = band_.first, m.src_col_count = width;
    } else {
      m.src_start_col = src, m.src_col_count = count, m.dst_start_col = dst;
      m.src_start_row = m.dst_start_row = band_.first, m.src_row_count = width;
    }
    return found;
  }

  bool beside_stays(std::uint32_t from, std::uint32_t to) const {
    const std::uint32_t places = lens_.places(lens_.old_grid);
    for (std::uint32_t line = from; line <= to; ++line) {
      for (std::uint32_t p = 0; p < places; ++p) {
        if ((p < band_.first || p > band_.last) && lens_.filled(lens_.old_grid, line, p)) return true;
      }
    }
    return false;
  }

  Lens lens_;
  Band band_;
};

}  // namespace

std::optional<CellShift> detect_shifted_cells(const Grid& old_grid, const Grid& new_grid, const StringPool& pool) {
  std::optional<ShiftSearch::Found> best;
  for (const bool down : {true, false}) {
    auto found = ShiftSearch(Lens{old_grid, new_grid, pool, down}).find();
    if (found && (!best || found->edited < best->edited)) best = found;
    if (best && best->edited == 0) break;
  }
  if (!best) return std::nullopt;
  return best->shift;
}

ShiftedBand band_of(const CellShift& shift) {
  const RectBlockMove& m = shift.move;
  if (shift.down) {
    return shifted_band(true, m.src_start_col, m.src_start_col + m.src_col_count - 1, m.src_start_row, shift.by);
  }
  return shifted_band(false, m.src_start_row, m.src_start_row + m.src_row_count - 1, m.src_start_col, shift.by);
}

}  // namespace gridlark
