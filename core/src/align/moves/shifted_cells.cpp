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

  std::optional<CellShift> find() {
    const Grid& og = lens_.old_grid;
    const Grid& ng = lens_.new_grid;
    // Shifting along lines never changes how many places there are.
    if (lens_.places(og) != lens_.places(ng)) return std::nullopt;
    const std::optional<Bands> bands = find_bands();
    if (!bands) return std::nullopt;
    band_ = bands->joined;
    if (std::optional<CellShift> found = shift_of_band(); found || !bands->core) return found;
    // The formulas beside the band may have stayed in place, only reading
    // the shifted cells at their new addresses (an amount beside deleted
    // prices): the shift is then of the band without them.
    band_ = *bands->core;
    return shift_of_band();
  }

  // Fewer edited cells, then the nearer shift; the first on a tie.
  static bool better(const CellShift& a, const CellShift& b) {
    if (a.edited != b.edited) return a.edited < b.edited;
    return std::abs(a.by) <= std::abs(b.by);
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

  struct Differing {
    std::uint32_t cells = 0;
    // Of them, those that are not a formula re-addressed for the shift
    // whose value changed (as one reading a deleted cell does).
    std::uint32_t unexplained = 0;
  };

  // The old cells of line `old_line` across the band that differ from the
  // new line `new_line`; a line past a grid's end holds nothing.
  Differing differing_across(std::uint32_t old_line, std::uint32_t new_line, const CellEquality& equality) const {
    Differing out;
    for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
      const Cell* o = lens_.at(lens_.old_grid, old_line, p).cell;
      const Cell* n = lens_.at(lens_.new_grid, new_line, p).cell;
      if (!equality.differ(o, n)) continue;
      ++out.cells;
      const bool recomputed = o != nullptr && n != nullptr && o->formula() && n->formula() &&
                              equality.formulas_equal(*o->formula(), *n->formula());
      out.unexplained += !recomputed;
    }
    return out;
  }

  bool filled_across(const Grid& g, std::uint32_t line) const {
    for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
      if (lens_.filled(g, line, p)) return true;
    }
    return false;
  }

  std::optional<CellShift> shift_of_band() const {
    // A band across the whole sheet leaves no cell beside it to stay.
    if (band_.first == 0 && band_.last + 1 == lens_.places(lens_.old_grid)) return std::nullopt;
    const std::optional<CellShift> inserted = shift_by(1);
    const std::optional<CellShift> deleted = shift_by(-1);
    if (inserted && deleted) return better(*inserted, *deleted) ? inserted : deleted;
    return inserted ? inserted : deleted;
  }

  // The band with the places of formulas next to it that changed value
  // joined, and, when that joined any, the band without them.
  struct Bands {
    Band joined;
    std::optional<Band> core;
  };

  // One comparison of the grids in place. The places where a cell other
  // than a formula differs must be one run; places where only formulas
  // changed value join the run when next to it (a column of formulas
  // shifted with the cells they read), and are otherwise left to the cell
  // diff (a total beside the band whose range changed). Without any cell
  // but formulas differing, the places that differ must be one run.
  std::optional<Bands> find_bands() {
    const std::uint32_t lines = std::max(lens_.lines(lens_.old_grid), lens_.lines(lens_.new_grid));
    const std::uint32_t places = lens_.places(lens_.old_grid);
    // The first line where each place differs, and whether only formulas do.
    std::vector<std::optional<std::uint32_t>> first(places);
    std::vector<bool> formulas_only(places, true);
    for (std::uint32_t p = 0; p < places; ++p) {
      for (std::uint32_t line = 0; line < lines && formulas_only[p]; ++line) {
        const Cell* o = lens_.at(lens_.old_grid, line, p).cell;
        const Cell* n = lens_.at(lens_.new_grid, line, p).cell;
        if (!values_differ(o, n)) continue;
        if (!first[p]) first[p] = line;
        formulas_only[p] = o != nullptr && n != nullptr && o->formula() && n->formula();
      }
    }
    bool strong_anywhere = false;
    for (std::uint32_t p = 0; p < places; ++p) strong_anywhere |= first[p] && !formulas_only[p];
    std::optional<Band> band;
    for (std::uint32_t p = 0; p < places; ++p) {
      if (!first[p] || (strong_anywhere && formulas_only[p])) continue;
      if (!band) {
        band = Band{p, p, *first[p]};
      } else if (band->last + 1 != p) {
        return std::nullopt;
      } else {
        band->last = p;
        band->line = std::min(band->line, *first[p]);
      }
    }
    if (!band) return std::nullopt;
    const Band core = *band;
    while (band->first > 0 && first[band->first - 1]) {
      --band->first;
      band->line = std::min(band->line, *first[band->first]);
    }
    while (band->last + 1 < places && first[band->last + 1]) {
      ++band->last;
      band->line = std::min(band->line, *first[band->last]);
    }
    const bool joined_any = band->first != core.first || band->last != core.last;
    return Bands{*band, joined_any ? std::optional<Band>(core) : std::nullopt};
  }

  // Cells inserted (`sign` 1) or deleted (-1) at the band's first
  // differing line: the lines below it on the side the cells went to that
  // hold what that line holds on the other side (for an insertion, where
  // the old line went; for a deletion, where the new line came from),
  // nearest first; the first shift that holds with no edited cell, else
  // the one with the fewest.
  std::optional<CellShift> shift_by(int sign) const {
    const std::uint32_t r = band_.line;
    const Grid& here = sign > 0 ? lens_.old_grid : lens_.new_grid;
    const Grid& there = sign > 0 ? lens_.new_grid : lens_.old_grid;
    if (!filled_across(here, r)) return std::nullopt;
    int tried = 0;
    std::optional<CellShift> best;
    for (std::uint32_t other = r + 1; other < lens_.lines(there) && tried < kMaxTried; ++other) {
      const std::int64_t distance = std::int64_t{other} - r;
      const Candidate c = sign > 0 ? Candidate{r, distance} : Candidate{other, -distance};
      const CellEquality equality = equality_of(c);
      if ((sign > 0 ? differing_across(r, other, equality) : differing_across(other, r, equality)).cells != 0) continue;
      ++tried;
      const std::optional<CellShift> found = shift_of(c, equality);
      if (found && (!best || found->edited < best->edited)) best = found;
      if (best && best->edited == 0) break;
    }
    return best;
  }

  // The shift, when every line of the band from the first that moves on
  // stands `by` lines further on the new side, inside the new grid (but
  // for at most one cell in kEditedShare of the filled ones, or
  // kFewEdited, not counting formulas re-addressed whose value changed),
  // and some cell beside the band on those lines stayed (else whole lines
  // were inserted or deleted).
  std::optional<CellShift> shift_of(Candidate c, const CellEquality& equality) const {
    const Grid& og = lens_.old_grid;
    const Grid& ng = lens_.new_grid;
    const std::int64_t old_end = lens_.lines(og);
    const std::int64_t end = std::max<std::int64_t>(old_end, std::int64_t{lens_.lines(ng)} - c.by);
    std::optional<std::uint32_t> last;  // the band's last filled old line
    std::uint64_t edited = 0, unexplained = 0, filled = 0;
    // More edits than even a band filled everywhere allows end the walk.
    const std::uint64_t most = std::max<std::uint64_t>(
        kFewEdited, static_cast<std::uint64_t>(end - c.start) * (band_.last - band_.first + 1) / kEditedShare);
    for (std::int64_t line = c.start; line < end; ++line) {
      const auto old_line = static_cast<std::uint32_t>(line);
      const auto new_line = static_cast<std::uint32_t>(line + c.by);
      const Differing differing = differing_across(old_line, new_line, equality);
      edited += differing.cells;
      unexplained += differing.unexplained;
      if (unexplained > most) return std::nullopt;
      for (std::uint32_t p = band_.first; p <= band_.last; ++p) {
        filled += lens_.filled(og, old_line, p) || lens_.filled(ng, new_line, p);
      }
      if (line < old_end && filled_across(og, old_line)) last = old_line;
    }
    if (!last || unexplained > std::max<std::uint64_t>(kFewEdited, filled / kEditedShare)) return std::nullopt;
    if (std::int64_t{*last} + c.by >= std::int64_t{lens_.lines(ng)}) return std::nullopt;
    if (!beside_stays(std::min(band_.line, c.start), *last)) return std::nullopt;
    CellShift shift;
    shift.edited = edited;
    shift.recomputed = edited - unexplained;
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

std::optional<CellShift> detect_shifted_cells(const Grid& old_grid, const Grid& new_grid, const StringPool& pool) {
  std::optional<CellShift> best;
  for (const bool down : {true, false}) {
    auto found = ShiftSearch(Lens{old_grid, new_grid, pool, down}).find();
    if (found && (!best || found->edited < best->edited)) best = found;
    if (best && best->edited == 0) break;
  }
  return best;
}

ShiftedBand band_of(const CellShift& shift) {
  const RectBlockMove& m = shift.move;
  if (shift.down) {
    return shifted_band(true, m.src_start_col, m.src_start_col + m.src_col_count - 1, m.src_start_row, shift.by);
  }
  return shifted_band(false, m.src_start_row, m.src_start_row + m.src_row_count - 1, m.src_start_col, shift.by);
}

}  // namespace gridlark
