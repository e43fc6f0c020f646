#include "core/src/align/alignment/same_place_pairing.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "core/src/align/alignment/move_lookup.h"
#include "core/src/align/alignment/work_budget.h"
#include "core/src/align/grid_view/cells_kept.h"
#include "core/src/align/grid_view/column_merge.h"
#include "core/src/model/common/signature_map.h"
#include "core/src/model/workbook/cells_equal.h"
#include "core/src/model/workbook/signature.h"

namespace gridlark {
namespace {

// The similarity table of an unequal stretch compares every old line with
// every new one, each comparison a merge of the two lines' cells. The
// product of the lengths is bounded by small_gap_cell_limit; this bounds the
// cells read by all tables of one pairing (about a second of work), so that
// long columns of a tall sheet, or thousands of stretches of wide rows,
// cannot make the pairing cost more than the alignment it follows. Past it,
// unequal stretches stay deleted and inserted.
constexpr std::uint64_t kMaxSimilarityCellReads = std::uint64_t{1} << 27;

// A banded table keeps this many diagonals on each side of the ones that
// join a stretch's two ends (lines deleted and inserted at different places
// within it), and at most this many entries (about 24 MB).
constexpr std::ptrdiff_t kBandMargin = 8;

// The most pairs one record slides over (a run of equal rows as long as a
// sheet); all walks together are bounded by the budget.
constexpr std::size_t kMaxSlide = std::size_t{1} << 20;
constexpr std::uint64_t kMaxBandEntries = std::uint64_t{1} << 21;

// A formula's text without the row and column numbers of its references:
// digits that follow a letter or '$' (and the digits after those) outside
// quoted texts are dropped, so =SUM(B2:B4) and =SUM(B2:B5) read the same.
std::string formula_shape(std::string_view text) {
  std::string shape;
  shape.reserve(text.size());
  char quote = 0;
  bool in_number = false;
  char previous = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      shape.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
      shape.push_back(c);
      in_number = false;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 &&
               (in_number || std::isalpha(static_cast<unsigned char>(previous)) != 0 || previous == '$')) {
      in_number = true;
    } else {
      in_number = false;
      shape.push_back(c);
    }
    previous = c;
  }
  return shape;
}

// Cell agreement for the similarity test, with the formula shapes of the
// run cached by text id (both workbooks share one pool).
class CellAgreement {
 public:
  explicit CellAgreement(const StringPool& pool) : pool_(pool) {}

  bool operator()(const Cell* old_cell, const Cell* new_cell) {
    const std::optional<StringId> old_formula = old_cell != nullptr ? old_cell->formula() : std::nullopt;
    const std::optional<StringId> new_formula = new_cell != nullptr ? new_cell->formula() : std::nullopt;
    // Two formulas agree by their shape alone; without formulas, by value.
    if (old_formula && new_formula) return shape(*old_formula) == shape(*new_formula);
    if (old_formula || new_formula) return false;
    return cells_equal(PlacedCell{old_cell}, PlacedCell{new_cell});
  }

  // Agreeing, and formulas with the same cached value too: a cell that
  // pairing leaves without an edit of its value.
  bool unedited(const Cell* old_cell, const Cell* new_cell) {
    if (!(*this)(old_cell, new_cell)) return false;
    if (old_cell == nullptr || new_cell == nullptr || !old_cell->formula()) return true;
    const auto old_value = old_cell->value();
    const auto new_value = new_cell->value();
    if (old_value.has_value() != new_value.has_value()) return false;
    return !old_value || cell_values_equal(*old_value, *new_value);
  }

 private:
  const std::string& shape(StringId id) {
    auto [it, inserted] = shapes_.try_emplace(id);
    if (inserted) it->second = formula_shape(pool_.resolve(id));
    return it->second;
  }

  const StringPool& pool_;
  std::unordered_map<StringId, std::string> shapes_;
};

// The cells of one line (a row's cells by column, or a column's by row).
using Line = RowCellsRef;

// The cells of two lines at the same positions that agree, and of those
// the ones left without an edit (a formula's cached value counting too).
struct Agreement {
  std::size_t fuller = 0;  // the cells of the fuller line
  std::size_t agreeing = 0;
  std::size_t unedited = 0;
};
Agreement agreement(Line old_line, Line new_line, CellAgreement& agree) {
  Agreement out{std::max(old_line.size(), new_line.size())};
  merge_by_column(
      old_line, new_line, [](ViewCell) {}, [](ViewCell) {},
      [&](ViewCell old_vc, ViewCell new_vc) {
        if (agree(old_vc.cell, new_vc.cell)) {
          ++out.agreeing;
          out.unedited += agree.unedited(old_vc.cell, new_vc.cell) ? 1 : 0;
        }
      });
  return out;
}

// Two lines compared cell by cell, a cell on one side only differing; the
// comparison stops once more than `max_differing` cells differ.
struct LineComparison {
  std::size_t agreeing = 0, differing = 0;
};
template <class Agree>
LineComparison compare_lines(Line old_line, Line new_line, Agree&& agree, std::size_t max_differing) {
  LineComparison out;
  // Past `max_differing` the rest of the walk counts nothing, so no more
  // cells are compared.
  auto one_sided = [&](ViewCell) { out.differing += out.differing <= max_differing ? 1 : 0; };
  merge_by_column(old_line, new_line, one_sided, one_sided, [&](ViewCell old_vc, ViewCell new_vc) {
    if (out.differing <= max_differing)
      ++(agree(old_vc.cell, new_vc.cell) ? out.agreeing : out.differing);
  });
  return out;
}

// Each line's signature, by index, read where the side keeps it: copying
// the signatures of a tall sheet's rows cost more than the few reads made.
class Signatures {
 public:
  Signatures(std::span<const u128> signatures) : of_([signatures](std::uint32_t index) { return signatures[index]; }) {}
  template <class Meta>
  Signatures(const std::vector<Meta>& metas) : of_([&metas](std::uint32_t index) { return metas[index].signature; }) {}
  u128 operator[](std::uint32_t index) const { return of_(index); }

 private:
  std::function<u128(std::uint32_t)> of_;
};

// One side of a pairing: each line's signature and cells, by index, and
// the number of lines.
struct Side {
  Signatures signatures;
  std::function<Line(std::uint32_t)> cells;
  std::uint32_t count = 0;
};

// A shared value tells two rows for one record only in a column of
// distinct values, as keys are, not categories: no two of the lines this
// near on either side hold one value there.
constexpr std::uint32_t kTellingWindow = 16;

// Whether the lines within kTellingWindow of line `index` hold distinct
// values in the column of `vc`.
bool telling(const Side& side, std::uint32_t index, ViewCell vc, CellAgreement& agree) {
  const std::uint32_t first = index > kTellingWindow ? index - kTellingWindow : 0;
  const std::uint32_t last = std::min<std::uint32_t>(side.count, index + kTellingWindow + 1);
  std::vector<const Cell*> column;
  for (std::uint32_t line = first; line < last; ++line) {
    for (const ViewCell cell : side.cells(line)) {
      if (cell.col > vc.col) break;
      if (cell.col == vc.col) column.push_back(cell.cell);
    }
  }
  for (std::size_t i = 0; i < column.size(); ++i) {
    for (std::size_t j = i + 1; j < column.size(); ++j) {
      if (agree.unedited(column[i], column[j])) return false;
    }
  }
  return true;
}

// Cells agreeing at the same position when two lines are one record: at
// least half of the fuller line's cells agree (a total whose range grew),
// or, of rows as full as each other, they share a telling cell left without
// an edit, as a row keeps its key while most of its values are revised.
// None otherwise.
std::optional<std::uint32_t> kinship(const Side& old_side, std::uint32_t old_index, const Side& new_side,
                                     std::uint32_t new_index, CellAgreement& agree, bool rows = true) {
  const Line old_line = old_side.cells(old_index), new_line = new_side.cells(new_index);
  const Agreement a = agreement(old_line, new_line, agree);
  if (2 * a.agreeing >= a.fuller) return static_cast<std::uint32_t>(a.agreeing);
  // Only rows as full as each other: a row that gained or lost cells as
  // well as values is another row.
  if (!rows || a.unedited == 0 || old_line.size() != new_line.size()) return std::nullopt;
  bool told = false;
  merge_by_column(
      old_line, new_line, [](ViewCell) {}, [](ViewCell) {},
      [&](ViewCell old_vc, ViewCell new_vc) {
        told = told || (agree.unedited(old_vc.cell, new_vc.cell) &&
                        telling(old_side, old_index, old_vc, agree) &&
                        telling(new_side, new_index, new_vc, agree));
      });
  if (!told) return std::nullopt;
  return static_cast<std::uint32_t>(a.agreeing);
}

// Whether two lines at one place read as one line edited: one record, or
// differing in at most two cells (no more edits than the removed and the
// added line they would otherwise be).
bool one_line_edited(const Side& old_side, std::uint32_t old_index, const Side& new_side, std::uint32_t new_index,
                     CellAgreement& agree) {
  return kinship(old_side, old_index, new_side, new_index, agree) ||
         compare_lines(old_side.cells(old_index), new_side.cells(new_index), agree, 2).differing <= 2;
}

// Cells agreeing at the same position when at least half of the fuller
// line's cells would be left without an edit (a formula's cached value
// counting too): the lines a long stretch pairs, rows that kept most of
// what they were, not rows alike only in their formulas.
std::optional<std::uint32_t> near_copy(Line old_line, Line new_line, CellAgreement& agree) {
  const std::size_t fuller = std::max(old_line.size(), new_line.size());
  const LineComparison c = compare_lines(
      old_line, new_line, [&](const Cell* o, const Cell* n) { return agree.unedited(o, n); }, SIZE_MAX);
  if (2 * c.agreeing < fuller) return std::nullopt;
  return static_cast<std::uint32_t>(c.agreeing);
}

// How stretches as long pair: always by position (columns, which the joint
// alignment reads again), or by position only where no line would be
// paired with one unlike it (rows).
enum class Positional : std::uint8_t { Always, WhenAlike };

// The entries of a similarity table that are kept, by (old, new) position:
// all of them, or only a band of diagonals (new minus old position from
// `low` to `high`), each row of the table holding the same diagonals.
struct TableShape {
  std::size_t width;
  bool banded;
  std::ptrdiff_t low = 0;

  static TableShape whole(std::size_t b) { return {b + 1, false}; }
  static TableShape band(std::ptrdiff_t low, std::ptrdiff_t high) {
    return {static_cast<std::size_t>(high - low + 1), true, low};
  }
  // The new positions [first, last) kept in the row of `old_pos`, of `b`.
  std::pair<std::size_t, std::size_t> new_range(std::size_t old_pos, std::size_t b) const {
    if (!banded) return {0, b};
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(old_pos) + low;
    const std::ptrdiff_t last = first + static_cast<std::ptrdiff_t>(width);
    return {static_cast<std::size_t>(std::max<std::ptrdiff_t>(first, 0)),
            static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(last, 0, static_cast<std::ptrdiff_t>(b)))};
  }
  // The entry's place in its row, or none outside the band.
  std::optional<std::size_t> column(std::size_t old_pos, std::size_t new_pos) const {
    const std::ptrdiff_t origin = banded ? static_cast<std::ptrdiff_t>(old_pos) : 0;
    const std::ptrdiff_t diagonal = static_cast<std::ptrdiff_t>(new_pos) - origin;
    const std::ptrdiff_t k = diagonal - low;
    if (k < 0 || static_cast<std::size_t>(k) >= width) return std::nullopt;
    return static_cast<std::size_t>(k);
  }
};

// A table entry of two lines that are not similar.
constexpr std::uint32_t kNotSimilar = UINT32_MAX;

// Longest common subsequence of lines that are one record (`rows`: of rows),
// preferring more agreeing cells among equally long ones: the entry is
// (pairs << 32) + agreeing.
// Ties in the walk skip the old line first, as the gap alignment does. A
// banded table finds the longest such subsequence among those that stay
// inside the band, of near copies only.
void pair_similar(std::span<const std::uint32_t> old_stretch, std::span<const std::uint32_t> new_stretch,
                  const Side& old_side, const Side& new_side, CellAgreement& agree, TableShape shape, bool rows,
                  std::vector<IndexPair>& pairs) {
  const std::size_t a = old_stretch.size();
  const std::size_t b = new_stretch.size();
  const std::size_t width = shape.width;
  std::vector<std::uint32_t> similar(a * width, kNotSimilar);
  for (std::size_t old_pos = 0; old_pos < a; ++old_pos) {
    const Line old_line = old_side.cells(old_stretch[old_pos]);
    const auto [first, last] = shape.new_range(old_pos, b);
    for (std::size_t new_pos = first; new_pos < last; ++new_pos) {
      const Line new_line = new_side.cells(new_stretch[new_pos]);
      const std::optional<std::uint32_t> alike =
          shape.banded ? near_copy(old_line, new_line, agree)
                       : kinship(old_side, old_stretch[old_pos], new_side, new_stretch[new_pos], agree, rows);
      similar[old_pos * width + *shape.column(old_pos, new_pos)] = alike.value_or(kNotSimilar);
    }
  }
  std::vector<std::uint64_t> table((a + 1) * width, 0);
  // Entries outside the band read as no pair reachable.
  auto t = [&](std::size_t old_pos, std::size_t new_pos) -> std::uint64_t {
    const std::optional<std::size_t> k = shape.column(old_pos, new_pos);
    return k ? table[old_pos * width + *k] : 0;
  };
  auto similar_at = [&](std::size_t old_pos, std::size_t new_pos) {
    return similar[old_pos * width + *shape.column(old_pos, new_pos)];
  };
  auto with_pair = [&](std::size_t old_pos, std::size_t new_pos) {
    const std::uint32_t s = similar_at(old_pos, new_pos);
    return s != kNotSimilar ? t(old_pos + 1, new_pos + 1) + (std::uint64_t{1} << 32) + s : 0;
  };
  for (std::size_t old_pos = a; old_pos-- > 0;) {
    const auto [first, last] = shape.new_range(old_pos, b);
    for (std::size_t new_pos = last; new_pos-- > first;) {
      table[old_pos * width + *shape.column(old_pos, new_pos)] =
          std::max({t(old_pos + 1, new_pos), t(old_pos, new_pos + 1), with_pair(old_pos, new_pos)});
    }
  }
  std::size_t old_pos = 0, new_pos = 0;
  while (old_pos < a && new_pos < b && t(old_pos, new_pos) > 0) {
    if (similar_at(old_pos, new_pos) != kNotSimilar && t(old_pos, new_pos) == with_pair(old_pos, new_pos)) {
      pairs.emplace_back(old_stretch[old_pos++], new_stretch[new_pos++]);
    } else if (t(old_pos, new_pos) == t(old_pos + 1, new_pos)) {
      ++old_pos;
    } else {
      ++new_pos;
    }
  }
}

std::size_t longest_line(std::span<const std::uint32_t> stretch, const Side& side) {
  std::size_t longest = 0;
  for (std::uint32_t index : stretch) longest = std::max(longest, side.cells(index).size());
  return longest;
}

// Whether every line of both stretches holds one cell, all in one column.
bool one_list(std::span<const std::uint32_t> old_stretch, std::span<const std::uint32_t> new_stretch,
              const Side& old_side, const Side& new_side) {
  std::optional<std::uint32_t> col;
  auto in_list = [&](Line line) {
    if (line.size() != 1) return false;
    const std::uint32_t at = (*line.begin()).col;
    if (!col) col = at;
    return *col == at;
  };
  return std::all_of(old_stretch.begin(), old_stretch.end(), [&](std::uint32_t i) { return in_list(old_side.cells(i)); }) &&
         std::all_of(new_stretch.begin(), new_stretch.end(), [&](std::uint32_t i) { return in_list(new_side.cells(i)); });
}

// `rows`: the lines are rows (columns are read again by the joint alignment).
void pair_stretch(std::span<const std::uint32_t> old_stretch, std::span<const std::uint32_t> new_stretch,
                  const Side& old_side, const Side& new_side, CellAgreement& agree, const DiffConfig& config,
                  Positional positional, bool rows, std::uint64_t& read_budget, std::vector<IndexPair>& pairs) {
  if (old_stretch.empty() || new_stretch.empty()) return;
  auto by_position = [&] {
    for (std::size_t pos = 0; pos < old_stretch.size(); ++pos) pairs.emplace_back(old_stretch[pos], new_stretch[pos]);
  };
  const bool as_long = old_stretch.size() == new_stretch.size();
  // Stretches as long pair by position, unless some line would then be
  // paired with one unlike it (rows that swapped places as well as changed):
  // those pair by similarity.
  if (as_long) {
    const bool check = positional == Positional::WhenAlike && old_stretch.size() > 1;
    bool alike = true;
    for (std::size_t pos = 0; check && alike && pos < old_stretch.size(); ++pos) {
      alike = one_line_edited(old_side, old_stretch[pos], new_side, new_stretch[pos], agree);
    }
    if (alike) return by_position();
  }
  const std::size_t a = old_stretch.size(), b = new_stretch.size();
  std::uint64_t entries = std::uint64_t{a} * b;
  TableShape shape = TableShape::whole(b);
  if (entries > config.small_gap_cell_limit) {
    // A long stretch (rows that all changed alike, as a column of shares of
    // a total does when a row is deleted) pairs in a band of diagonals
    // around the ones that join its two ends, when that is narrower than
    // the whole table and small enough.
    const std::ptrdiff_t ends = static_cast<std::ptrdiff_t>(b) - static_cast<std::ptrdiff_t>(a);
    const std::ptrdiff_t low = std::min<std::ptrdiff_t>(ends, 0) - kBandMargin;
    const std::ptrdiff_t high = std::max<std::ptrdiff_t>(ends, 0) + kBandMargin;
    shape = TableShape::band(low, high);
    entries = std::uint64_t{a} * shape.width;
    if (shape.width >= b || entries > kMaxBandEntries) return as_long ? by_position() : void();
  }
  const std::uint64_t reads = entries * (longest_line(old_stretch, old_side) + longest_line(new_stretch, new_side));
  if (reads > read_budget) return as_long ? by_position() : void();
  read_budget -= reads;
  const std::size_t before = pairs.size();
  pair_similar(old_stretch, new_stretch, old_side, new_side, agree, shape, rows, pairs);
  // Rows of one list (a cell each, in one column) left between the pairs
  // made, none of them one record with another: an edit beside an insert
  // or a delete. They pair from the top, the surplus left added or removed.
  if (!rows || !one_list(old_stretch, new_stretch, old_side, new_side)) return;
  const std::size_t made = pairs.size();
  std::size_t old_pos = 0, new_pos = 0;
  for (std::size_t k = before; k <= made; ++k) {
    // Up to the next pair made (both stretches ascending, as the pairs are).
    auto place = [&](std::span<const std::uint32_t> stretch, std::uint32_t index) {
      return static_cast<std::size_t>(std::find(stretch.begin(), stretch.end(), index) - stretch.begin());
    };
    const std::size_t old_end = k < made ? place(old_stretch, pairs[k].first) : a;
    const std::size_t new_end = k < made ? place(new_stretch, pairs[k].second) : b;
    for (; old_pos < old_end && new_pos < new_end; ++old_pos, ++new_pos) {
      pairs.emplace_back(old_stretch[old_pos], new_stretch[new_pos]);
    }
    old_pos = old_end + 1;
    new_pos = new_end + 1;
  }
}

// The records of `one_sided` whose signature does not occur among the
// other side's one-sided records. Empty records are kept: nothing in them
// says where they went, so an empty one on each side at one place is one
// record, never a move.
std::vector<std::uint32_t> without_twins(const std::vector<std::uint32_t>& one_sided, const Signatures& signatures,
                                         const std::vector<std::uint32_t>& other, const Signatures& other_signatures) {
  const u128 empty = empty_signature();
  SignatureMap seen(other.size());
  for (std::uint32_t index : other) seen.try_emplace(other_signatures[index], 0);
  std::vector<std::uint32_t> kept;
  kept.reserve(one_sided.size());
  for (std::uint32_t index : one_sided) {
    if (signatures[index] == empty || seen.find(signatures[index]) == nullptr) kept.push_back(index);
  }
  return kept;
}

// For each record of `one_sided` (ascending), the number of chain pairs
// before it on its side: records with the same number lie at one place.
// The chain ascends on both sides, so each count is a search of it: a tall
// sheet's chain is a million pairs beside a handful of one-sided records.
std::vector<std::uint32_t> places(const std::vector<std::uint32_t>& one_sided, const std::vector<IndexPair>& chain,
                                  std::uint32_t IndexPair::*side) {
  std::vector<std::uint32_t> result;
  result.reserve(one_sided.size());
  auto before = chain.begin();
  for (std::uint32_t index : one_sided) {
    before = std::partition_point(before, chain.end(), [&](const IndexPair& pair) { return pair.*side < index; });
    result.push_back(static_cast<std::uint32_t>(before - chain.begin()));
  }
  return result;
}

// Where equal records repeat, the exact alignment may pair a record some
// places away from where its twin went: in a run of equal records, one
// record edited ends up deleted at one end of the run and inserted where it
// stands. A lone one-sided record next to a run of matched pairs of its own
// content (next to each other on its side) slides along the run, each pair
// taking the record beside it, to the nearest place where the other side has
// one-sided records: an equivalent alignment, with the edit at one place.
// The pairs looked at beyond the one beside each record are taken from
// `budget`; once it is spent records slide no further than that pair.
void slide_lone_records(std::vector<IndexPair>& chain, std::vector<std::uint32_t>& list,
                        std::vector<std::uint32_t>& list_places, const std::vector<std::uint32_t>& other_places,
                        std::uint32_t IndexPair::*side, const Signatures& signatures,
                        std::vector<std::uint32_t>& alignment_list, std::vector<IndexPair>& matched,
                        WorkBudget& budget) {
  auto other_has = [&](std::size_t place) {
    return std::binary_search(other_places.begin(), other_places.end(), static_cast<std::uint32_t>(place));
  };
  // The places the record at `pos` reaches going down (`step` -1, over the
  // pairs before it) or up (+1, over the pairs after it) through pairs of its
  // content, stopping at the first one where the other side has records:
  // the number of pairs passed, 0 for none. At most `limit` pairs; each
  // pair looked at past the one beside the record costs a step of the
  // budget, and none is looked at once it is spent.
  auto reach = [&](std::size_t pos, std::uint32_t place, int step, std::size_t limit) -> std::size_t {
    const std::uint32_t record = list[pos];
    std::uint32_t expected = record;
    for (std::size_t passed = 1; passed <= limit && (passed == 1 || budget.take(1)); ++passed) {
      const std::int64_t k = step < 0 ? std::int64_t{place} - static_cast<std::int64_t>(passed)
                                      : std::int64_t{place} + static_cast<std::int64_t>(passed) - 1;
      if (k < 0 || static_cast<std::size_t>(k) >= chain.size()) return 0;
      const std::uint32_t index = chain[static_cast<std::size_t>(k)].*side;
      if (index != (step < 0 ? expected - 1 : expected + 1) || signatures[index] != signatures[record]) return 0;
      expected = index;
      if (other_has(static_cast<std::size_t>(std::int64_t{place} + step * static_cast<std::int64_t>(passed)))) {
        return passed;
      }
    }
    return 0;
  };
  // Slides the record at `pos` over `passed` pairs: each pair passed takes
  // the index beside it, the record the last one's.
  auto slide = [&](std::size_t pos, std::uint32_t place, int step, std::size_t passed) {
    const std::uint32_t record = list[pos];
    std::uint32_t freed = record;
    for (std::size_t n = 1; n <= passed; ++n) {
      const std::size_t k = step < 0 ? place - n : place + n - 1;
      auto in_matched = std::lower_bound(matched.begin(), matched.end(), chain[k]);
      const std::uint32_t taken = chain[k].*side;
      (*in_matched).*side = freed;
      chain[k].*side = freed;
      freed = taken;
    }
    *std::lower_bound(alignment_list.begin(), alignment_list.end(), record) = freed;
    list[pos] = freed;
    list_places[pos] = static_cast<std::uint32_t>(std::int64_t{place} + step * static_cast<std::int64_t>(passed));
  };
  for (std::size_t begin = 0; begin < list.size();) {
    const std::uint32_t place = list_places[begin];
    std::size_t end = begin;
    while (end < list.size() && list_places[end] == place) ++end;
    if (!other_has(place)) {
      // The nearer of the two places, the lower one of two as near.
      const std::size_t down = reach(begin, place, -1, kMaxSlide);
      const std::size_t up = reach(end - 1, place, +1, down > 0 ? down - 1 : kMaxSlide);
      if (up > 0) {
        slide(end - 1, place, +1, up);
      } else if (down > 0) {
        slide(begin, place, -1, down);
      }
    }
    begin = end;
  }
}

// The bounds [begin, end) of the entries of `places` (ascending) equal to
// `place`.
std::pair<std::size_t, std::size_t> at_place(const std::vector<std::uint32_t>& places, std::uint32_t place) {
  const auto [first, last] = std::equal_range(places.begin(), places.end(), place);
  return {static_cast<std::size_t>(first - places.begin()), static_cast<std::size_t>(last - places.begin())};
}

// Halves this long or shorter are compared line by line for the test below.
constexpr std::size_t kMaxCoincidenceHalf = 64;

// A pair of equal lines that cuts a stretch of changed lines into halves of
// unequal lengths may be a coincidence: in a list of forecasts, one column
// wide, a revised month that equals another month's old value. The halves
// then leave every other line removed or added, though the stretch through
// the pair is as long on both sides and each of its positions reads as one
// line edited. Where those edits are fewer than the lines the halves leave
// one-sided (no line of a half being like one across it), the pair is
// dropped, and the stretch pairs by position: its pairs go to `pairs`, the
// dropped pair to `dropped`, and the two places to `handled`.
void pair_across_coincidences(const std::vector<IndexPair>& chain, std::size_t old_count, std::size_t new_count,
                              const std::vector<std::uint32_t>& deleted, const std::vector<std::uint32_t>& inserted,
                              const std::vector<std::uint32_t>& old_places,
                              const std::vector<std::uint32_t>& new_places, const Side& old_side,
                              const Side& new_side, CellAgreement& agree, std::vector<IndexPair>& pairs,
                              std::vector<IndexPair>& dropped, std::vector<bool>& handled) {
  // A pair cuts a stretch when lines lie on both of its sides: only places
  // next to each other that both hold lines are looked at.
  std::vector<std::uint32_t> occupied;
  std::merge(old_places.begin(), old_places.end(), new_places.begin(), new_places.end(), std::back_inserter(occupied));
  occupied.erase(std::unique(occupied.begin(), occupied.end()), occupied.end());
  for (std::size_t at = 0; at + 1 < occupied.size(); ++at) {
    const std::uint32_t k = occupied[at];
    if (occupied[at + 1] != k + 1 || k >= chain.size() || handled[k] || handled[k + 1]) continue;
    const auto [o1, o1_end] = at_place(old_places, k);
    const auto [n1, n1_end] = at_place(new_places, k);
    const auto [o2, o2_end] = at_place(old_places, k + 1);
    const auto [n2, n2_end] = at_place(new_places, k + 1);
    const std::size_t old_before = o1_end - o1, new_before = n1_end - n1;
    const std::size_t old_after = o2_end - o2, new_after = n2_end - n2;
    if (old_before == new_before || old_before + old_after != new_before + new_after || old_before + old_after < 2) {
      continue;
    }
    if (std::max({old_before, new_before, old_after, new_after}) > kMaxCoincidenceHalf) continue;
    // Every line between the neighbouring pairs is one-sided (no twin left
    // out), so that the stretch through the pair is whole.
    const std::size_t old_low = k > 0 ? chain[k - 1].first + 1 : 0, new_low = k > 0 ? chain[k - 1].second + 1 : 0;
    const std::size_t old_high = k + 1 < chain.size() ? chain[k + 1].first : old_count;
    const std::size_t new_high = k + 1 < chain.size() ? chain[k + 1].second : new_count;
    if (old_high - old_low != old_before + old_after + 1 || new_high - new_low != new_before + new_after + 1) continue;
    auto no_like_line = [&](std::size_t old_begin, std::size_t old_end, std::size_t new_begin, std::size_t new_end) {
      for (std::size_t o = old_begin; o < old_end; ++o) {
        for (std::size_t n = new_begin; n < new_end; ++n) {
          if (kinship(old_side, deleted[o], new_side, inserted[n], agree)) return false;
        }
      }
      return true;
    };
    if (!no_like_line(o1, o1_end, n1, n1_end) || !no_like_line(o2, o2_end, n2, n2_end)) continue;
    std::vector<std::uint32_t> old_stretch(deleted.begin() + o1, deleted.begin() + o1_end);
    old_stretch.push_back(chain[k].first);
    old_stretch.insert(old_stretch.end(), deleted.begin() + o2, deleted.begin() + o2_end);
    std::vector<std::uint32_t> new_stretch(inserted.begin() + n1, inserted.begin() + n1_end);
    new_stretch.push_back(chain[k].second);
    new_stretch.insert(new_stretch.end(), inserted.begin() + n2, inserted.begin() + n2_end);
    const std::size_t one_sided = old_before + new_before + old_after + new_after;
    std::size_t edits = 0;
    bool each_edited = true;
    for (std::size_t pos = 0; each_edited && pos < old_stretch.size(); ++pos) {
      const Line old_line = old_side.cells(old_stretch[pos]), new_line = new_side.cells(new_stretch[pos]);
      each_edited = one_line_edited(old_side, old_stretch[pos], new_side, new_stretch[pos], agree);
      edits += compare_lines(old_line, new_line, agree, one_sided).differing;
    }
    if (!each_edited || edits >= one_sided) continue;
    for (std::size_t pos = 0; pos < old_stretch.size(); ++pos) pairs.emplace_back(old_stretch[pos], new_stretch[pos]);
    dropped.push_back(chain[k]);
    handled[k] = handled[k + 1] = true;
  }
}

std::vector<IndexPair> pair_in_place(AlignmentResult& alignment, const Side& old_side, const Side& new_side,
                                     const StringPool& pool, const DiffConfig& config, Positional positional,
                                     StopCheck* stop = nullptr) {
  if (alignment.deleted.empty() || alignment.inserted.empty()) return {};
  // The matched pairs outside moves cut both sides into the same places.
  std::vector<IndexPair> chain;
  chain.reserve(alignment.matched.size());
  const MoveLookup moved(alignment.moves);
  for (const IndexPair& pair : alignment.matched) {
    if (!moved.carries(pair)) chain.push_back(pair);
  }
  for (std::size_t k = 1; k < chain.size(); ++k) {
    if (chain[k].first <= chain[k - 1].first || chain[k].second <= chain[k - 1].second) return {};
  }
  std::vector<std::uint32_t> deleted =
      without_twins(alignment.deleted, old_side.signatures, alignment.inserted, new_side.signatures);
  std::vector<std::uint32_t> inserted =
      without_twins(alignment.inserted, new_side.signatures, alignment.deleted, old_side.signatures);

  std::vector<std::uint32_t> old_places = places(deleted, chain, &IndexPair::first);
  std::vector<std::uint32_t> new_places = places(inserted, chain, &IndexPair::second);
  WorkBudget budget(config.alignment_work_budget);
  slide_lone_records(chain, inserted, new_places, old_places, &IndexPair::second, new_side.signatures,
                     alignment.inserted, alignment.matched, budget);
  slide_lone_records(chain, deleted, old_places, new_places, &IndexPair::first, old_side.signatures,
                     alignment.deleted, alignment.matched, budget);

  // Only rows hold coincidences: columns are read again by the joint
  // alignment.
  const bool rows = positional == Positional::WhenAlike;
  const bool coincidences = rows && alignment.moves.empty();
  // Where most lines found no equal partner, a change across the other
  // axis (a column moved) changed them all alike: they pair by position.
  if (alignment.matched.size() < alignment.deleted.size()) positional = Positional::Always;
  CellAgreement agree(pool);
  std::uint64_t read_budget = kMaxSimilarityCellReads;
  std::vector<IndexPair> pairs, dropped;
  std::vector<bool> handled(chain.size() + 1, false);
  if (coincidences) {
    pair_across_coincidences(chain, alignment.matched.size() + alignment.deleted.size(),
                             alignment.matched.size() + alignment.inserted.size(), deleted, inserted, old_places,
                             new_places, old_side, new_side, agree, pairs, dropped, handled);
  }
  std::size_t old_begin = 0, new_begin = 0;
  while (old_begin < deleted.size() && new_begin < inserted.size() && !stop_requested(stop)) {
    const std::uint32_t place = std::max(old_places[old_begin], new_places[new_begin]);
    if (old_places[old_begin] < place) {
      ++old_begin;
      continue;
    }
    if (new_places[new_begin] < place) {
      ++new_begin;
      continue;
    }
    std::size_t old_end = old_begin, new_end = new_begin;
    while (old_end < deleted.size() && old_places[old_end] == place) ++old_end;
    while (new_end < inserted.size() && new_places[new_end] == place) ++new_end;
    if (!handled[place]) {
      pair_stretch(std::span(deleted).subspan(old_begin, old_end - old_begin),
                   std::span(inserted).subspan(new_begin, new_end - new_begin), old_side, new_side, agree, config,
                   positional, rows, read_budget, pairs);
    }
    old_begin = old_end;
    new_begin = new_end;
  }
  if (pairs.empty()) return pairs;
  for (const IndexPair& pair : dropped) {
    alignment.matched.erase(std::lower_bound(alignment.matched.begin(), alignment.matched.end(), pair));
  }

  std::sort(pairs.begin(), pairs.end());
  std::vector<std::uint32_t> paired_old, paired_new;
  for (const auto& [old_index, new_index] : pairs) {
    paired_old.push_back(old_index);
    paired_new.push_back(new_index);
  }
  std::sort(paired_new.begin(), paired_new.end());
  std::erase_if(alignment.deleted,
                [&](std::uint32_t i) { return std::binary_search(paired_old.begin(), paired_old.end(), i); });
  std::erase_if(alignment.inserted,
                [&](std::uint32_t i) { return std::binary_search(paired_new.begin(), paired_new.end(), i); });
  // Both lists are sorted (the swaps above keep each pair between its
  // neighbours): the few new pairs are merged in from the back, in place,
  // where sorting all the pairs of a tall sheet cost more than the pairing.
  std::vector<IndexPair>& matched = alignment.matched;
  std::size_t kept = matched.size(), added = pairs.size();
  matched.resize(kept + added);
  for (std::size_t out = matched.size(); added > 0;) {
    matched[--out] = kept > 0 && pairs[added - 1] < matched[kept - 1] ? matched[--kept] : pairs[--added];
  }
  return pairs;
}

// The cells of the listed columns, each by row, from one walk over the rows.
std::unordered_map<std::uint32_t, std::vector<ViewCell>> column_cells(const GridView& view,
                                                                       const std::vector<std::uint32_t>& cols) {
  std::unordered_map<std::uint32_t, std::vector<ViewCell>> by_col;
  for (std::uint32_t col : cols) by_col.try_emplace(col);
  for (std::size_t row = 0; row < view.row_cells.size(); ++row) {
    for (const ViewCell vc : view.row_cells[row]) {
      if (auto it = by_col.find(vc.col); it != by_col.end()) {
        it->second.push_back(ViewCell{static_cast<std::uint32_t>(row), vc.cell});
      }
    }
  }
  return by_col;
}

// The rows of a view as a side of a pairing.
Side row_side(const GridView& view) {
  return Side{view.row_meta, [&view](std::uint32_t row) { return view.row_cells[row]; },
              static_cast<std::uint32_t>(view.row_cells.size())};
}

}  // namespace

PairedColumnCells::PairedColumnCells(std::span<const IndexPair> cols, std::uint32_t old_ncols,
                                     std::uint32_t new_ncols)
    : new_col_of_(old_ncols, kUnpaired), new_paired_(new_ncols, false) {
  for (const auto& [old_col, new_col] : cols) {
    new_col_of_[old_col] = new_col;
    new_paired_[new_col] = true;
  }
}

void PairedColumnCells::old_row(RowCellsRef cells, std::vector<ViewCell>& out) const {
  out.clear();
  for (const ViewCell vc : cells) {
    if (vc.col < new_col_of_.size() && new_col_of_[vc.col] != kUnpaired) out.push_back({new_col_of_[vc.col], vc.cell});
  }
}

void PairedColumnCells::new_row(RowCellsRef cells, std::vector<ViewCell>& out) const {
  out.clear();
  for (const ViewCell vc : cells) {
    if (vc.col < new_paired_.size() && new_paired_[vc.col]) out.push_back(vc);
  }
}

bool rows_alike(RowCellsRef old_row, RowCellsRef new_row, const StringPool& pool) {
  CellAgreement agree(pool);
  return cells_kept(
             old_row, new_row,
             [&](ViewCell old_vc, ViewCell new_vc) { return agree(old_vc.cell, new_vc.cell); })
      .most();
}

bool rows_one_record(const GridView& old_view, std::uint32_t old_row, const GridView& new_view, std::uint32_t new_row,
                     const StringPool& pool) {
  CellAgreement agree(pool);
  return kinship(row_side(old_view), old_row, row_side(new_view), new_row, agree).has_value();
}

std::vector<IndexPair> pair_rows_in_place(AlignmentResult& alignment, const GridView& old_view,
                                          const GridView& new_view, const StringPool& pool,
                                          const DiffConfig& config, StopCheck* stop) {
  if (alignment.deleted.empty() || alignment.inserted.empty()) return {};
  const Side old_side = row_side(old_view);
  const Side new_side = row_side(new_view);
  return pair_in_place(alignment, old_side, new_side, pool, config, Positional::WhenAlike, stop);
}

std::vector<IndexPair> pair_rows_in_place_across_columns(AlignmentResult& alignment,
                                                         std::span<const u128> old_signatures,
                                                         std::span<const u128> new_signatures,
                                                         const GridView& old_view, const GridView& new_view,
                                                         std::span<const IndexPair> cols, const StringPool& pool,
                                                         const DiffConfig& config) {
  if (alignment.deleted.empty() || alignment.inserted.empty()) return {};
  // Each side's rows with their cells at the new side's columns, made when
  // first asked for (the one-sided rows and the few their twins swap in).
  const PairedColumnCells paired(cols, old_view.grid->ncols(), new_view.grid->ncols());
  std::unordered_map<std::uint32_t, std::vector<ViewCell>> old_rows, new_rows;
  auto old_cells = [&](std::uint32_t row) {
    auto [it, made] = old_rows.try_emplace(row);
    if (made) paired.old_row(old_view.row_cells[row], it->second);
    return Line(it->second);
  };
  auto new_cells = [&](std::uint32_t row) {
    auto [it, made] = new_rows.try_emplace(row);
    if (made) paired.new_row(new_view.row_cells[row], it->second);
    return Line(it->second);
  };
  const Side old_side{old_signatures, old_cells, static_cast<std::uint32_t>(old_view.row_cells.size())};
  const Side new_side{new_signatures, new_cells, static_cast<std::uint32_t>(new_view.row_cells.size())};
  return pair_in_place(alignment, old_side, new_side, pool, config, Positional::WhenAlike);
}

std::vector<IndexPair> pair_columns_in_place(AlignmentResult& alignment, const GridView& old_view,
                                             const GridView& new_view, const StringPool& pool,
                                             const DiffConfig& config) {
  if (alignment.deleted.empty() || alignment.inserted.empty()) return {};
  auto old_cols = column_cells(old_view, alignment.deleted);
  auto new_cols = column_cells(new_view, alignment.inserted);
  // A lone column slides along a run of matched twins (slide_lone_records),
  // so a stretch may hold a column that was matched: its cells are read when
  // first asked for.
  auto cells_of = [](const GridView& view, std::unordered_map<std::uint32_t, std::vector<ViewCell>>& cols,
                     std::uint32_t col) {
    auto it = cols.find(col);
    if (it == cols.end()) it = cols.emplace(col, std::move(column_cells(view, {col}).at(col))).first;
    return Line(it->second);
  };
  const Side old_side{old_view.col_meta, [&](std::uint32_t col) { return cells_of(old_view, old_cols, col); },
                      static_cast<std::uint32_t>(old_view.col_meta.size())};
  const Side new_side{new_view.col_meta, [&](std::uint32_t col) { return cells_of(new_view, new_cols, col); },
                      static_cast<std::uint32_t>(new_view.col_meta.size())};
  return pair_in_place(alignment, old_side, new_side, pool, config, Positional::Always);
}

}  // namespace gridlark
