#include "core/src/align/moves/shifted_cells.h"

#include <algorithm>
#include <vector>

#include "core/src/model/workbook/cells_equal.h"

namespace gridlark {
namespace {

// Shifts tried per direction and kind: the lines that repeat what the first
// differing line held bound the walks along the band (each one pass over
// the band's lines), so repeated content costs no more than this many.
constexpr int kMaxTried = 8;

// One direction of shift: lines are what the cells move along (rows for a
// shift down), places run across them (columns for a shift down).
struct Lens {
  const Grid& old_grid;
  const Grid& new_grid;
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

// The band of places whose cells differ, and the first line where they do.
struct Band {
  std::uint32_t first = 0, last = 0;  // places, inclusive
  std::uint32_t line = 0;
};

class ShiftSearch {
 public:
  explicit ShiftSearch(Lens lens) : lens_(lens) {}

  std::optional<CellShift> find() {
    const Grid& og = lens_.old_grid;
    const Grid& ng = lens_.new_grid;
    // Shifting along lines never changes how many places there are.
    if (lens_.places(og) != lens_.places(ng)) return std::nullopt;
    if (!find_band()) return std::nullopt;
    const std::optional<CellShift> inserted = shift_by(1);
    const std::optional<CellShift> deleted = shift_by(-1);
    if (inserted && deleted) return inserted->by <= -deleted->by ? inserted : deleted;
    return inserted ? inserted : deleted;
  }

 private:
  // The old line `old_line` holds across the band what the new line
  // `new_line` holds; a line past a grid's end holds nothing.
  bool same_across(std::uint32_t old_line, std::uint32_t new_line) const {
    for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
      if (cells_differ(lens_.at(lens_.old_grid, old_line, p), lens_.at(lens_.new_grid, new_line, p))) return false;
    }
    return true;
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
        if (cells_differ(lens_.at(lens_.old_grid, line, p), lens_.at(lens_.new_grid, line, p))) first = line;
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

  struct Candidate {
    std::uint32_t start = 0;  // the first line that moves, on the old side
    std::int64_t by = 0;
  };

  // Cells inserted (`sign` 1) or deleted (-1) at the band's first
  // differing line: the lines below it on the side the cells went to that
  // hold what that line holds on the other side (for an insertion, where
  // the old line went; for a deletion, where the new line came from),
  // nearest first, until one is the shift.
  std::optional<CellShift> shift_by(int sign) const {
    const std::uint32_t r = band_.line;
    const Grid& here = sign > 0 ? lens_.old_grid : lens_.new_grid;
    const Grid& there = sign > 0 ? lens_.new_grid : lens_.old_grid;
    if (!filled_across(here, r)) return std::nullopt;
    int tried = 0;
    for (std::uint32_t other = r + 1; other < lens_.lines(there) && tried < kMaxTried; ++other) {
      if (!(sign > 0 ? same_across(r, other) : same_across(other, r))) continue;
      ++tried;
      const std::int64_t distance = std::int64_t{other} - r;
      if (auto shift = shift_of(sign > 0 ? Candidate{r, distance} : Candidate{other, -distance})) return shift;
    }
    return std::nullopt;
  }

  // The shift, when every line of the band from the first that moves on
  // stands `by` lines further on the new side, and some cell beside the
  // band on those lines stayed (else whole lines were inserted or deleted).
  std::optional<CellShift> shift_of(Candidate c) const {
    const Grid& og = lens_.old_grid;
    const Grid& ng = lens_.new_grid;
    const std::int64_t old_end = lens_.lines(og);
    const std::int64_t end = std::max<std::int64_t>(old_end, std::int64_t{lens_.lines(ng)} - c.by);
    std::optional<std::uint32_t> last;  // the band's last filled old line
    for (std::int64_t line = c.start; line < end; ++line) {
      const auto old_line = static_cast<std::uint32_t>(line);
      if (!same_across(old_line, static_cast<std::uint32_t>(line + c.by))) return std::nullopt;
      if (line < old_end && filled_across(og, old_line)) last = old_line;
    }
    if (!last) return std::nullopt;
    if (!beside_stays(std::min(band_.line, c.start), *last)) return std::nullopt;
    CellShift shift;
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
    return shift;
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

std::optional<CellShift> detect_shifted_cells(const Grid& old_grid, const Grid& new_grid) {
  for (const bool down : {true, false}) {
    if (auto shift = ShiftSearch(Lens{old_grid, new_grid, down}).find()) return shift;
  }
  return std::nullopt;
}

}  // namespace gridlark
