#include "core/src/testing/everyday_edits.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark::testing {
namespace {

enum class ColKind : std::uint8_t { Key, Number, Word, Product, Rate };
enum class RowRole : std::uint8_t { Params, Header, Data, Blank, Total };

struct Col {
  ColKind kind = ColKind::Number;
  std::uint32_t a = 0;  // the logical columns a formula reads
  std::uint32_t b = 0;
  // A rate formula names the rate cell as $B$1, or as B1 the way a formula
  // typed row by row does.
  bool absolute_rate = true;
};
struct Row {
  RowRole role = RowRole::Data;
  bool in_total = false;  // one of the rows the totals' SUMs cover
  std::optional<std::uint32_t> repeats;  // the row whose key and values this one repeats
};

using Literal = std::variant<double, std::string>;

constexpr const char* kWords[] = {"north", "south", "east", "west", "open", "closed", "done", "late"};
constexpr std::uint32_t kParamsRow = 0;
constexpr std::uint32_t kRateCol = 1;  // the rate sits in the params row of this column

std::uint64_t cell_key(std::uint32_t row, std::uint32_t col) { return (std::uint64_t{row} << 32) | col; }

// One side of a case: the logical rows and columns ever made, the order in
// which this side shows the ones it holds, and the literal cells.
struct Table {
  std::vector<Row> rows;
  std::vector<Col> cols;
  std::vector<std::uint32_t> row_order;
  std::vector<std::uint32_t> col_order;
  std::map<std::uint64_t, Literal> values;
  bool formulas = true;  // the totals row holds SUMs
  bool spaced = false;   // a blank row stands between the data and the totals
  // The neighbours (logical columns, or none at an edge) each deleted
  // column left between them, where a column inserted later would stand in
  // its place and read as it, edited.
  std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> deleted_between;

  std::size_t first_data() const { return 2; }                 // after the params and header rows
  // The totals row (last), or the blank row above it: the place after the data.
  std::size_t total_pos() const { return row_order.size() - (spaced ? 2 : 1); }
  std::size_t data_count() const { return total_pos() - first_data(); }
};

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::size_t between(std::size_t lo, std::size_t hi) {  // inclusive
    return std::uniform_int_distribution<std::size_t>(lo, hi)(engine_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  // Quarters, so sums and products stay exact.
  double number() { return static_cast<double>(between(4, 3996)) / 4.0; }
  std::string word() { return kWords[between(0, std::size(kWords) - 1)]; }

 private:
  std::mt19937_64 engine_;
};

Literal fresh_literal(ColKind kind, Random& rng) {
  if (kind == ColKind::Word) return rng.word();
  return rng.number();
}

void fill_row(Table& t, std::uint32_t row, Random& rng) {
  for (const std::uint32_t col : t.col_order) {
    const ColKind kind = t.cols[col].kind;
    if (kind == ColKind::Number || kind == ColKind::Word) t.values[cell_key(row, col)] = fresh_literal(kind, rng);
  }
}

Table initial_table(Random& rng, TableContents contents, TableShape shape) {
  Table t;
  t.formulas = contents == TableContents::WithFormulas;
  if (shape == TableShape::List) {
    t.cols = {{ColKind::Number}};
  } else {
    t.cols = {{ColKind::Key}, {ColKind::Number}, {ColKind::Number}};
    if (rng.chance(0.7)) t.cols.push_back({ColKind::Word});
    if (t.formulas) t.cols.push_back({ColKind::Product, 1, 2});
    if (t.formulas && rng.chance(0.7)) t.cols.push_back({ColKind::Rate, 2, 0, rng.chance(0.5)});
    if (rng.chance(0.5)) t.cols.push_back({ColKind::Number});
  }
  for (std::uint32_t col = 0; col < t.cols.size(); ++col) t.col_order.push_back(col);
  t.rows = {{RowRole::Params}, {RowRole::Header}};
  const std::size_t period = shape == TableShape::Repeating ? rng.between(2, 5) : 0;
  const std::size_t data = period > 0 ? period * rng.between(4, 8) : rng.between(4, 30);
  for (std::size_t k = 0; k < data; ++k) {
    t.rows.push_back({RowRole::Data, true});
    if (k >= period && period > 0) t.rows.back().repeats = static_cast<std::uint32_t>(t.first_data() + k % period);
  }
  t.spaced = shape == TableShape::SpacedTotals;
  if (t.spaced) t.rows.push_back({RowRole::Blank});
  t.rows.push_back({RowRole::Total});
  for (std::uint32_t row = 0; row < t.rows.size(); ++row) t.row_order.push_back(row);
  for (const std::uint32_t row : t.row_order) {
    if (t.rows[row].role != RowRole::Data) continue;
    if (const std::optional<std::uint32_t> first = t.rows[row].repeats) {
      for (const std::uint32_t col : t.col_order) {
        if (const auto it = t.values.find(cell_key(*first, col)); it != t.values.end()) {
          t.values[cell_key(row, col)] = it->second;
        }
      }
    } else {
      fill_row(t, row, rng);
    }
  }
  t.values[cell_key(kParamsRow, kRateCol)] = 1.5;
  return t;
}

// The edits, each on the new side's table. They say what they did.
std::string insert_rows(Table& t, Random& rng) {
  const std::size_t count = rng.between(1, 3);
  const std::size_t at = rng.between(t.first_data(), t.total_pos());
  auto member = [&](std::size_t pos) { return t.rows[t.row_order[pos]].in_total; };
  bool before = false, after = false;
  for (std::size_t pos = t.first_data(); pos < t.total_pos(); ++pos) (pos < at ? before : after) |= member(pos);
  // Only rows inserted inside the range make a SUM grow.
  for (std::size_t k = 0; k < count; ++k) {
    const auto row = static_cast<std::uint32_t>(t.rows.size());
    t.rows.push_back({RowRole::Data, before && after});
    t.row_order.insert(t.row_order.begin() + static_cast<std::ptrdiff_t>(at + k), row);
    fill_row(t, row, rng);
  }
  return fmt::format("insert rows {}+{}", at + 1, count);
}

std::string delete_rows(Table& t, Random& rng) {
  if (t.data_count() <= 3) return "delete rows (too few)";
  const std::size_t count = rng.between(1, std::min<std::size_t>(3, t.data_count() - 2));
  const std::size_t at = rng.between(t.first_data(), t.total_pos() - count);
  t.row_order.erase(t.row_order.begin() + static_cast<std::ptrdiff_t>(at),
                    t.row_order.begin() + static_cast<std::ptrdiff_t>(at + count));
  return fmt::format("delete rows {}+{}", at + 1, count);
}

std::string move_rows(Table& t, Random& rng, std::size_t& count, std::size_t& distance, std::size_t fewest = 1,
                      std::size_t most = 3) {
  if (t.data_count() < 2 * fewest + 2) return "move rows (too few)";
  count = rng.between(fewest, std::min<std::size_t>(most, t.data_count() / 2));
  const std::size_t from = rng.between(t.first_data(), t.total_pos() - count);
  std::vector<std::uint32_t> block(t.row_order.begin() + static_cast<std::ptrdiff_t>(from),
                                   t.row_order.begin() + static_cast<std::ptrdiff_t>(from + count));
  t.row_order.erase(t.row_order.begin() + static_cast<std::ptrdiff_t>(from),
                    t.row_order.begin() + static_cast<std::ptrdiff_t>(from + count));
  std::size_t to = from;
  while (to == from) to = rng.between(t.first_data(), t.total_pos());
  t.row_order.insert(t.row_order.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
  distance = to > from ? to - from : from - to;
  return fmt::format("move rows {}+{} to {}", from + 1, count, to + 1);
}

std::string sort_rows(Table& t, Random& rng) {
  std::vector<std::uint32_t> numbers;
  for (const std::uint32_t col : t.col_order) {
    if (t.cols[col].kind == ColKind::Number) numbers.push_back(col);
  }
  if (numbers.empty()) return "sort rows (no number column)";
  const std::uint32_t by = numbers[rng.between(0, numbers.size() - 1)];
  const bool descending = rng.chance(0.5);
  auto value = [&](std::uint32_t row) { return std::get<double>(t.values.at(cell_key(row, by))); };
  std::stable_sort(t.row_order.begin() + static_cast<std::ptrdiff_t>(t.first_data()),
                   t.row_order.begin() + static_cast<std::ptrdiff_t>(t.total_pos()),
                   [&](std::uint32_t a, std::uint32_t b) { return descending ? value(a) > value(b) : value(a) < value(b); });
  return fmt::format("sort rows by logical column {}{}", by, descending ? " descending" : "");
}

std::string edit_cells(Table& t, Random& rng, std::size_t& count) {
  std::vector<std::uint32_t> editable;
  for (const std::uint32_t col : t.col_order) {
    if (t.cols[col].kind == ColKind::Number || t.cols[col].kind == ColKind::Word) editable.push_back(col);
  }
  if (editable.empty() || t.data_count() == 0) return "edit cells (nothing editable)";
  count = rng.between(1, 3);
  std::string text = "edit";
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t pos = rng.between(t.first_data(), t.total_pos() - 1);
    const std::uint32_t col = editable[rng.between(0, editable.size() - 1)];
    Literal& cell = t.values[cell_key(t.row_order[pos], col)];
    const Literal before = cell;
    while (cell == before) cell = fresh_literal(t.cols[col].kind, rng);
    const auto col_pos = std::find(t.col_order.begin(), t.col_order.end(), col) - t.col_order.begin();
    text += " " + format_a1_address(static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(col_pos));
  }
  return text;
}

std::string revise_row(Table& t, Random& rng) {
  if (t.data_count() == 0) return "revise a row (no data)";
  const std::size_t pos = rng.between(t.first_data(), t.total_pos() - 1);
  const std::uint32_t row = t.row_order[pos];
  for (const std::uint32_t col : t.col_order) {
    const ColKind kind = t.cols[col].kind;
    if (kind != ColKind::Number && kind != ColKind::Word) continue;
    Literal& cell = t.values[cell_key(row, col)];
    const Literal before = cell;
    while (cell == before) cell = fresh_literal(kind, rng);
  }
  return fmt::format("revise row {}", pos + 1);
}

std::string edit_and_insert_below(Table& t, Random& rng) {
  std::vector<std::uint32_t> editable;
  for (const std::uint32_t col : t.col_order) {
    if (t.cols[col].kind == ColKind::Number || t.cols[col].kind == ColKind::Word) editable.push_back(col);
  }
  if (editable.empty() || t.data_count() == 0) return "edit and insert (nothing editable)";
  const std::size_t pos = rng.between(t.first_data(), t.total_pos() - 1);
  const std::uint32_t col = editable[rng.between(0, editable.size() - 1)];
  Literal& cell = t.values[cell_key(t.row_order[pos], col)];
  const Literal before = cell;
  while (cell == before) cell = fresh_literal(t.cols[col].kind, rng);
  // The new row is inside the totals' range unless it follows its last row.
  const auto row = static_cast<std::uint32_t>(t.rows.size());
  t.rows.push_back({RowRole::Data, pos + 1 < t.total_pos()});
  t.row_order.insert(t.row_order.begin() + static_cast<std::ptrdiff_t>(pos + 1), row);
  fill_row(t, row, rng);
  const auto col_pos = std::find(t.col_order.begin(), t.col_order.end(), col) - t.col_order.begin();
  return fmt::format("edit {} and insert row {}",
                     format_a1_address(static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(col_pos)), pos + 2);
}

// One data row cut and inserted two or more rows away (a row moved by one
// is also its neighbour moved the other way), from any data row but to
// neither end of the data, so the totals keep their ranges (the application
// keeps a range whose end row moved inside it); and one of its cells edited
// that no formula of its row reads, so the row carries that one edit (in a
// table of formulas a number's total changes with it, in place). The edit
// is in one of the first `old_cols` logical columns: the cells of a column
// inserted before it are new whatever they hold.
std::string move_and_edit_row(Table& t, Random& rng, std::size_t old_cols, std::optional<std::uint32_t>& moved_row) {
  auto read_in_row = [&](std::uint32_t col) {
    return std::any_of(t.cols.begin(), t.cols.end(), [&](const Col& c) {
      return (c.kind == ColKind::Product && (c.a == col || c.b == col)) || (c.kind == ColKind::Rate && c.a == col);
    });
  };
  std::vector<std::uint32_t> editable;
  for (const std::uint32_t col : t.col_order) {
    const ColKind kind = t.cols[col].kind;
    const bool literal = kind == ColKind::Word || (kind == ColKind::Number && !(t.formulas && read_in_row(col)));
    if (literal && col < old_cols) editable.push_back(col);
  }
  if (editable.empty() || t.data_count() < 6) return "move and edit a row (nothing editable)";
  const std::size_t from = rng.between(t.first_data(), t.total_pos() - 1);
  const std::uint32_t row = t.row_order[from];
  t.row_order.erase(t.row_order.begin() + static_cast<std::ptrdiff_t>(from));
  std::vector<std::size_t> places;
  for (std::size_t to = t.first_data() + 1; to < t.total_pos(); ++to) {
    if (to + 2 <= from || to >= from + 2) places.push_back(to);
  }
  const std::size_t to = places[rng.between(0, places.size() - 1)];
  t.row_order.insert(t.row_order.begin() + static_cast<std::ptrdiff_t>(to), row);
  const std::uint32_t col = editable[rng.between(0, editable.size() - 1)];
  Literal& cell = t.values[cell_key(row, col)];
  const Literal before = cell;
  while (cell == before) cell = fresh_literal(t.cols[col].kind, rng);
  moved_row = row;
  const auto col_pos = std::find(t.col_order.begin(), t.col_order.end(), col) - t.col_order.begin();
  return fmt::format("move row {} to {}, edit {}", from + 1, to + 1,
                     format_a1_address(static_cast<std::uint32_t>(to), static_cast<std::uint32_t>(col_pos)));
}

std::string reverse_rows(Table& t) {
  std::reverse(t.row_order.begin() + static_cast<std::ptrdiff_t>(t.first_data()),
               t.row_order.begin() + static_cast<std::ptrdiff_t>(t.total_pos()));
  return fmt::format("reverse rows {}+{}", t.first_data() + 1, t.data_count());
}

// Where moved cells went: the block's first logical row and column at its
// source and its destination, and its size.
struct CellsMoved {
  std::uint32_t src_row = 0, dst_row = 0, rows = 0;
  std::vector<std::uint32_t> cols;  // logical, in column order
};

std::string move_cells(Table& t, Random& rng, bool beside, std::optional<CellsMoved>& moved) {
  auto literal_col = [&](std::size_t pos) {
    const Col& c = t.cols[t.col_order[pos]];
    return c.kind == ColKind::Number || c.kind == ColKind::Word;
  };
  auto read_by_formula = [&](std::uint32_t col) {
    return std::any_of(t.cols.begin(), t.cols.end(), [&](const Col& c) {
      return (c.kind == ColKind::Product && (c.a == col || c.b == col)) || (c.kind == ColKind::Rate && c.a == col);
    });
  };
  std::vector<std::size_t> starts;  // column positions where a block may start
  const std::size_t width = t.formulas ? 1 : 2;
  for (std::size_t pos = 0; pos + width <= t.col_order.size(); ++pos) {
    bool fits = true;
    for (std::size_t k = 0; k < width; ++k) fits = fits && literal_col(pos + k);
    if (fits && (!t.formulas || !read_by_formula(t.col_order[pos]))) starts.push_back(pos);
  }
  if (starts.empty() || t.data_count() < 4) return "move cells (nothing to move)";
  const std::size_t col_pos = starts[rng.between(0, starts.size() - 1)];
  const std::size_t last = t.total_pos() - 2;  // the last data row a block of two may start at
  const std::size_t src = rng.between(t.first_data(), last);
  // Rows where a block of two may land: right beside its source, or with
  // a row between them.
  std::vector<std::size_t> dsts;
  for (std::size_t d = t.first_data(); d <= last; ++d) {
    if (beside ? d + 2 == src || d == src + 2 : d + 2 < src || d > src + 2) dsts.push_back(d);
  }
  if (dsts.empty()) return "move cells (no room)";
  const std::size_t dst = dsts[rng.between(0, dsts.size() - 1)];
  CellsMoved m{t.row_order[src], t.row_order[dst], 2, {}};
  for (std::size_t k = 0; k < width; ++k) m.cols.push_back(t.col_order[col_pos + k]);
  auto at = [&](std::size_t pos, std::uint32_t col) -> Literal& { return t.values[cell_key(t.row_order[pos], col)]; };
  for (std::uint32_t i = 0; i < m.rows; ++i) {
    for (const std::uint32_t col : m.cols) {
      // Distinct values at both places, so that every cell of both changed.
      if (at(src + i, col) == at(dst + i, col)) return "move cells (alike at both places)";
    }
  }
  for (std::uint32_t i = 0; i < m.rows; ++i) {
    for (const std::uint32_t col : m.cols) {
      const Literal cut = at(src + i, col);
      const Literal overwritten = at(dst + i, col);
      at(dst + i, col) = cut;
      // Neither the block nor what it was pasted over: typing the latter
      // back would make the edit a swap, which has no one reading.
      while (at(src + i, col) == cut || at(src + i, col) == overwritten) {
        at(src + i, col) = fresh_literal(t.cols[col].kind, rng);
      }
    }
  }
  moved = std::move(m);
  return fmt::format("move {}:{} to {}", format_a1_address(static_cast<std::uint32_t>(src), static_cast<std::uint32_t>(col_pos)),
                     format_a1_address(static_cast<std::uint32_t>(src + 1), static_cast<std::uint32_t>(col_pos + width - 1)),
                     format_a1_address(static_cast<std::uint32_t>(dst), static_cast<std::uint32_t>(col_pos)));
}

// Cells inserted (`by` > 0) or deleted (`by` < 0) at line `at` of a band
// of places, in rendered positions: along the rows (a shift down or up)
// with the band a run of columns, or along the columns with the band a run
// of rows.
struct CellShiftEdit {
  bool down = true;
  std::uint32_t at = 0;
  std::uint32_t band_first = 0, band_count = 0;
  std::int32_t by = 0;
  // What was typed into the inserted cells: (row, column) and its text.
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> typed;
};

// Draws a shift inside the table: down or up in one or two columns, right
// or left in one or two data rows. In a table of formulas the application
// re-addresses every reference to a shifted cell, so cells that hold
// formulas and cells that formulas read shift too; but a deleted cell that
// a formula beside the band reads would turn it into #REF!, so deletes
// take only columns that nothing but their own total reads (the key, a
// word or a formula column). Across, a data row of formulas shifted would
// put each formula under another column's total: there the shift takes
// the header row, which nothing reads, or the row of the rate that the
// rate formulas read (a delete there only before the rate). Inserted
// cells are typed into or left blank.
std::string shift_cells(const Table& t, Random& rng, EditKind kind, std::optional<CellShiftEdit>& out) {
  const bool down = kind == EditKind::InsertCellsDown || kind == EditKind::DeleteCellsUp;
  const bool insert = kind == EditKind::InsertCellsDown || kind == EditKind::InsertCellsRight;
  CellShiftEdit shift;
  shift.down = down;
  std::uint32_t lines = 0;  // how many lines the band holds
  if (down) {
    auto may_shift = [&](std::uint32_t pos) {
      return !t.formulas || insert || t.cols[t.col_order[pos]].kind != ColKind::Number;
    };
    std::vector<std::uint32_t> starts;
    for (std::uint32_t pos = 0; pos < t.col_order.size(); ++pos) {
      if (may_shift(pos)) starts.push_back(pos);
    }
    if (starts.empty() || t.data_count() < 3) return "shift cells (nothing to shift)";
    shift.band_first = starts[rng.between(0, starts.size() - 1)];
    const bool fits_two = shift.band_first + 2 < t.col_order.size() && may_shift(shift.band_first + 1);
    const bool two = fits_two && rng.chance(0.5);
    shift.band_count = two ? 2 : 1;
    shift.at = static_cast<std::uint32_t>(rng.between(t.first_data(), t.total_pos() - 2));
    lines = static_cast<std::uint32_t>(t.row_order.size());
  } else {
    if (t.formulas) {
      const bool rate_row = rng.chance(0.5);
      shift.band_first = rate_row ? kParamsRow : 1;  // else the header row
      shift.band_count = 1;
      if (rate_row && !insert) {
        // The label before the rate, so that the rate shifts into its place.
        shift.at = 0;
        shift.by = -1;
        out = std::move(shift);
        return "delete 1 cells at A1 across 1, shifting left";
      }
    } else {
      if (t.data_count() < 2) return "shift cells (nothing to shift)";
      shift.band_first = static_cast<std::uint32_t>(rng.between(t.first_data(), t.total_pos() - 2));
      shift.band_count = rng.chance(0.5) ? 2 : 1;
    }
    shift.at = static_cast<std::uint32_t>(rng.between(0, t.col_order.size() - 2));
    lines = static_cast<std::uint32_t>(t.col_order.size());
  }
  // A delete leaves at least one cell of the band to shift in.
  const std::uint32_t most = insert ? 2 : std::min<std::uint32_t>(2, lines - shift.at - 1);
  const auto count = static_cast<std::uint32_t>(rng.between(1, most));
  shift.by = insert ? static_cast<std::int32_t>(count) : -static_cast<std::int32_t>(count);
  if (insert && rng.chance(0.7)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      for (std::uint32_t j = 0; j < shift.band_count; ++j) {
        const std::uint32_t line = shift.at + i, across = shift.band_first + j;
        const auto place = down ? std::pair{line, across} : std::pair{across, line};
        shift.typed.emplace_back(place, fmt::format("typed-{}", format_a1_address(place.first, place.second)));
      }
    }
  }
  const std::string where = down ? format_a1_address(shift.at, shift.band_first) : format_a1_address(shift.band_first, shift.at);
  const std::string what = fmt::format("{} {} cells at {} across {}, shifting {}", insert ? "insert" : "delete", count, where,
                                       shift.band_count, down ? (insert ? "down" : "up") : (insert ? "right" : "left"));
  out = std::move(shift);
  return what;
}

using Neighbours = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

// The logical columns either side of the place before position `at` of the
// column order (none at an edge).
Neighbours neighbours(const Table& t, std::size_t at) {
  auto col = [&](std::size_t pos) {
    return pos < t.col_order.size() ? std::optional(t.col_order[pos]) : std::nullopt;
  };
  return {at == 0 ? std::nullopt : col(at - 1), col(at)};
}

std::string insert_column(Table& t, Random& rng) {
  const auto col = static_cast<std::uint32_t>(t.cols.size());
  const ColKind kind = rng.chance(0.6) ? ColKind::Number : ColKind::Word;
  t.cols.push_back({kind});
  auto in_a_deleted_place = [&](std::size_t at) {
    return std::find(t.deleted_between.begin(), t.deleted_between.end(), neighbours(t, at)) !=
           t.deleted_between.end();
  };
  std::size_t at = rng.between(0, t.col_order.size());
  while (in_a_deleted_place(at)) at = rng.between(0, t.col_order.size());
  t.col_order.insert(t.col_order.begin() + static_cast<std::ptrdiff_t>(at), col);
  for (const std::uint32_t row : t.row_order) {
    if (t.rows[row].role == RowRole::Data) t.values[cell_key(row, col)] = fresh_literal(kind, rng);
  }
  return fmt::format("insert column {}", column_letters(static_cast<std::uint32_t>(at)));
}

std::string delete_column_at(Table& t, std::size_t at) {
  t.col_order.erase(t.col_order.begin() + static_cast<std::ptrdiff_t>(at));
  t.deleted_between.push_back(neighbours(t, at));
  return fmt::format("delete column {}", column_letters(static_cast<std::uint32_t>(at)));
}

std::string delete_column(Table& t, Random& rng) {
  if (t.col_order.size() <= 2) return "delete column (too few)";
  std::size_t at = rng.between(0, t.col_order.size() - 1);
  while (t.cols[t.col_order[at]].kind == ColKind::Key) at = rng.between(0, t.col_order.size() - 1);
  return delete_column_at(t, at);
}

// The columns a formula column of the table reads, by position: the
// inputs of each product and rate, and the rate cell's column.
std::vector<std::size_t> read_columns(const Table& t) {
  std::vector<std::uint32_t> read;
  for (const std::uint32_t col : t.col_order) {
    const Col& c = t.cols[col];
    if (c.kind == ColKind::Product) read.insert(read.end(), {c.a, c.b});
    if (c.kind == ColKind::Rate) read.insert(read.end(), {c.a, kRateCol});
  }
  std::vector<std::size_t> positions;
  for (std::size_t pos = 0; pos < t.col_order.size(); ++pos) {
    if (std::find(read.begin(), read.end(), t.col_order[pos]) != read.end()) positions.push_back(pos);
  }
  return positions;
}

std::string replace_read_columns(Table& t, Random& rng) {
  std::string text = "replace";
  for (int k = 0; k < 2; ++k) {
    std::vector<std::size_t> read = read_columns(t);
    if (read.empty()) {
      for (std::size_t pos = 0; pos < t.col_order.size(); ++pos) {
        if (t.cols[t.col_order[pos]].kind != ColKind::Key) read.push_back(pos);
      }
    }
    text += ": " + delete_column_at(t, read[rng.between(0, read.size() - 1)]);
  }
  for (int k = 0; k < 2; ++k) text += ": " + insert_column(t, rng);
  return text;
}

std::string move_column(Table& t, Random& rng) {
  const std::size_t from = rng.between(0, t.col_order.size() - 1);
  const std::uint32_t col = t.col_order[from];
  t.col_order.erase(t.col_order.begin() + static_cast<std::ptrdiff_t>(from));
  std::size_t to = from;
  while (to == from) to = rng.between(0, t.col_order.size());
  t.col_order.insert(t.col_order.begin() + static_cast<std::ptrdiff_t>(to), col);
  return fmt::format("move column {} to {}", column_letters(static_cast<std::uint32_t>(from)),
                     column_letters(static_cast<std::uint32_t>(to)));
}

// A computed value: a number or the #REF! error.
struct Value {
  bool ref_error = false;
  double number = 0;
};

// A place of a rendered side: (row, column).
using Place = std::pair<std::uint32_t, std::uint32_t>;

// The values of a side's formulas computed from its cells, as the
// application computes the few forms the tables hold: a product of
// references, and the SUM of a range in one column.
class ShiftedValues {
 public:
  explicit ShiftedValues(const std::map<Place, TestCell>& cells) : cells_(cells) {}

  Value at(Place place) {
    if (const auto it = known_.find(place); it != known_.end()) return it->second;
    const auto it = cells_.find(place);
    Value v;
    if (it != cells_.end() && it->second.formula) {
      v = computed(*it->second.formula);
    } else if (it != cells_.end() && it->second.type == TestCell::Type::Number) {
      v.number = std::stod(it->second.value);
    }
    known_.emplace(place, v);
    return v;
  }

 private:
  static std::optional<Place> place_of(std::string_view ref) {
    std::uint32_t col = 0, row = 0;
    std::size_t pos = 0;
    if (pos < ref.size() && ref[pos] == '$') ++pos;
    const std::size_t letters = pos;
    for (; pos < ref.size() && ref[pos] >= 'A' && ref[pos] <= 'Z'; ++pos) col = col * 26 + static_cast<std::uint32_t>(ref[pos] - 'A' + 1);
    if (pos == letters) return std::nullopt;
    if (pos < ref.size() && ref[pos] == '$') ++pos;
    const std::size_t digits = pos;
    for (; pos < ref.size() && ref[pos] >= '0' && ref[pos] <= '9'; ++pos) row = row * 10 + static_cast<std::uint32_t>(ref[pos] - '0');
    if (pos != ref.size() || pos == digits || row == 0) return std::nullopt;
    return Place{row - 1, col - 1};
  }

  Value computed(std::string_view text) {
    if (text.find("#REF!") != std::string_view::npos) return {true};
    Value out;
    if (text.starts_with("SUM(")) {
      const std::string_view range = text.substr(4, text.size() - 5);
      const std::size_t colon = range.find(':');
      const auto top = place_of(range.substr(0, colon)), bottom = place_of(range.substr(colon + 1));
      if (colon == std::string_view::npos || !top || !bottom) return {true};
      for (std::uint32_t row = top->first; row <= bottom->first; ++row) {
        const Value v = at({row, top->second});
        out.ref_error |= v.ref_error;
        out.number += v.number;
      }
      return out;
    }
    out.number = 1;
    for (std::size_t begin = 0; begin <= text.size();) {
      const std::size_t star = std::min(text.find('*', begin), text.size());
      const auto place = place_of(text.substr(begin, star - begin));
      if (!place) return {true};
      const Value v = at(*place);
      out.ref_error |= v.ref_error;
      out.number *= v.number;
      begin = star + 1;
    }
    return out;
  }

  const std::map<Place, TestCell>& cells_;
  std::map<Place, Value> known_;
};

// One side rendered: where each logical row and column stands, and the
// cells as the application writes them.
class Rendered {
 public:
  explicit Rendered(const Table& t) : t_(t) {
    for (std::size_t pos = 0; pos < t.row_order.size(); ++pos) row_pos_[t.row_order[pos]] = static_cast<std::uint32_t>(pos);
    for (std::size_t pos = 0; pos < t.col_order.size(); ++pos) col_pos_[t.col_order[pos]] = static_cast<std::uint32_t>(pos);
  }

  std::vector<TestCell> cells() const {
    std::vector<TestCell> out;
    for (const std::uint32_t row : t_.row_order) {
      for (const std::uint32_t col : t_.col_order) {
        if (auto cell = cell_at(row, col)) out.push_back(std::move(*cell));
      }
    }
    return out;
  }

  // The cells with some inserted or deleted along a band, as the
  // application shifts the rest of the band: every reference to a shifted
  // cell follows it, and the formulas whose value that changed (a total
  // whose range lost cells) are computed again; their places go to
  // `recomputed`. Row-major, with what was typed into the inserted cells.
  std::vector<TestCell> cells_shifted(const CellShiftEdit& shift, std::vector<Place>& recomputed) const {
    Readdressing how;
    const std::uint32_t start = shift.by > 0 ? shift.at : shift.at + static_cast<std::uint32_t>(-shift.by);
    how.band = shifted_band(shift.down, shift.band_first, shift.band_first + shift.band_count - 1, start, shift.by);
    std::map<Place, TestCell> placed;
    for (const std::uint32_t row : t_.row_order) {
      for (const std::uint32_t col : t_.col_order) {
        auto cell = cell_at(row, col);
        if (!cell) continue;
        std::uint32_t r = *row_pos(row), c = *col_pos(col);
        std::uint32_t& line = shift.down ? r : c;
        const std::uint32_t across = shift.down ? c : r;
        if (across >= shift.band_first && across - shift.band_first < shift.band_count && line >= shift.at) {
          if (shift.by < 0 && line - shift.at < static_cast<std::uint32_t>(-shift.by)) continue;  // deleted
          line = static_cast<std::uint32_t>(std::int64_t{line} + shift.by);
        }
        cell->ref = format_a1_address(r, c);
        if (cell->formula) cell->formula = readdress_formula(*cell->formula, how);
        placed.emplace(Place{r, c}, std::move(*cell));
      }
    }
    for (const auto& [place, text] : shift.typed) placed.emplace(place, shared(format_a1_address(place.first, place.second), text));
    ShiftedValues values(placed);
    for (auto& [place, cell] : placed) {
      if (!cell.formula) continue;
      const TestCell now = formula_cell(cell.ref, *cell.formula, values.at(place));
      if (now.type == cell.type && now.value == cell.value) continue;
      cell = now;
      recomputed.push_back(place);
    }
    std::vector<TestCell> out;
    for (auto& [place, cell] : placed) out.push_back(std::move(cell));
    return out;
  }

  // The value a cell shows, for telling which cells changed.
  std::string shown(std::uint32_t row, std::uint32_t col) const {
    const auto cell = cell_at(row, col);
    return cell ? fmt::format("{}:{}", static_cast<int>(cell->type), cell->value) : std::string();
  }

  std::optional<std::uint32_t> row_pos(std::uint32_t row) const { return find(row_pos_, row); }
  std::optional<std::uint32_t> col_pos(std::uint32_t col) const { return find(col_pos_, col); }

 private:
  static std::optional<std::uint32_t> find(const std::unordered_map<std::uint32_t, std::uint32_t>& map,
                                           std::uint32_t key) {
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional(it->second);
  }

  std::string ref(std::uint32_t row, std::uint32_t col, bool absolute) const {
    const auto r = row_pos(row), c = col_pos(col);
    if (!r || !c) return "#REF!";
    const char* dollar = absolute ? "$" : "";
    return fmt::format("{}{}{}{}", dollar, column_letters(*c), dollar, *r + 1);
  }

  const Literal* literal(std::uint32_t row, std::uint32_t col) const {
    const auto it = t_.values.find(cell_key(row, col));
    return it == t_.values.end() ? nullptr : &it->second;
  }

  Value number_of(std::uint32_t row, std::uint32_t col) const {
    if (!row_pos(row) || !col_pos(col)) return {true};
    const Col& c = t_.cols[col];
    switch (c.kind) {
      case ColKind::Number: {
        const Literal* lit = literal(row, col);
        return {false, lit != nullptr ? std::get<double>(*lit) : 0.0};
      }
      case ColKind::Product: {
        const Value a = number_of(row, c.a), b = number_of(row, c.b);
        return {a.ref_error || b.ref_error, a.number * b.number};
      }
      case ColKind::Rate: {
        const Value a = number_of(row, c.a), rate = number_of(kParamsRow, kRateCol);
        return {a.ref_error || rate.ref_error, a.number * rate.number};
      }
      default: return {false, 0};
    }
  }

  static TestCell formula_cell(std::string ref, std::string text, const Value& value) {
    if (value.ref_error) return {std::move(ref), TestCell::Type::Error, "#REF!", std::move(text)};
    return formula(std::move(ref), std::move(text), fmt::format("{}", value.number));
  }

  std::optional<TestCell> cell_at(std::uint32_t row, std::uint32_t col) const {
    const std::string at = format_a1_address(*row_pos(row), *col_pos(col));
    const Col& c = t_.cols[col];
    switch (t_.rows[row].role) {
      case RowRole::Params:
        if (c.kind == ColKind::Key) return shared(at, "Rate");
        if (col == kRateCol) return num(at, std::get<double>(*literal(row, col)));
        return std::nullopt;
      case RowRole::Header: {
        constexpr const char* kTitles[] = {"Item", "Amount", "Group", "Product", "Rated"};
        return shared(at, fmt::format("{} {}", kTitles[static_cast<int>(c.kind)], col));
      }
      case RowRole::Data:
        switch (c.kind) {
          case ColKind::Key: return shared(at, fmt::format("item-{}", t_.rows[row].repeats.value_or(row)));
          case ColKind::Number: return num(at, std::get<double>(*literal(row, col)));
          case ColKind::Word: return shared(at, std::get<std::string>(*literal(row, col)));
          case ColKind::Product:
            return formula_cell(at, ref(row, c.a, false) + "*" + ref(row, c.b, false), number_of(row, col));
          case ColKind::Rate:
            return formula_cell(at, ref(row, c.a, false) + "*" + ref(kParamsRow, kRateCol, c.absolute_rate),
                                number_of(row, col));
        }
        return std::nullopt;
      case RowRole::Blank: return std::nullopt;
      case RowRole::Total: return total_cell(at, col);
    }
    return std::nullopt;
  }

  // A SUM over the covered rows this side still holds, from the first to
  // the last of them.
  std::optional<TestCell> total_cell(const std::string& at, std::uint32_t col) const {
    const ColKind kind = t_.cols[col].kind;
    if (kind == ColKind::Key) return shared(at, "Total");
    if (kind == ColKind::Word || !t_.formulas) return std::nullopt;
    std::optional<std::uint32_t> top, bottom;
    Value sum;
    for (const std::uint32_t row : t_.row_order) {
      if (!t_.rows[row].in_total) continue;
      const std::uint32_t pos = *row_pos(row);
      top = std::min(top.value_or(pos), pos);
      bottom = std::max(bottom.value_or(pos), pos);
      const Value v = number_of(row, col);
      sum.ref_error |= v.ref_error;
      sum.number += v.number;
    }
    if (!top) return formula_cell(at, "SUM(#REF!)", {true});
    const std::string letters = column_letters(*col_pos(col));
    return formula_cell(at, fmt::format("SUM({}{}:{}{})", letters, *top + 1, letters, *bottom + 1), sum);
  }

  const Table& t_;
  std::unordered_map<std::uint32_t, std::uint32_t> row_pos_;
  std::unordered_map<std::uint32_t, std::uint32_t> col_pos_;
};

// Of the kept lines (in old order, each with its new position), those that
// stay in place: a run of strips (lines next to each other on both sides,
// taken whole) whose new positions increase, keeping the most lines, then
// the most strips (so the fewest runs move), then the earliest strips.
std::vector<bool> staying(const std::vector<std::uint32_t>& old_positions,
                          const std::vector<std::uint32_t>& new_positions) {
  const std::size_t n = old_positions.size();
  std::vector<std::size_t> strip_starts;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || old_positions[k] != old_positions[k - 1] + 1 || new_positions[k] != new_positions[k - 1] + 1) {
      strip_starts.push_back(k);
    }
  }
  const std::size_t strips = strip_starts.size();
  auto strip_end = [&](std::size_t s) { return s + 1 < strips ? strip_starts[s + 1] : n; };
  // best[s]: (lines, strips) of the best chain starting at strip s, by a
  // plain quadratic walk from the right; the tables here are small.
  std::vector<std::pair<std::size_t, std::size_t>> best(strips);
  for (std::size_t s = strips; s-- > 0;) {
    std::pair<std::size_t, std::size_t> after{0, 0};
    for (std::size_t t = s + 1; t < strips; ++t) {
      if (new_positions[strip_starts[t]] > new_positions[strip_starts[s]]) after = std::max(after, best[t]);
    }
    best[s] = {after.first + strip_end(s) - strip_starts[s], after.second + 1};
  }
  std::pair<std::size_t, std::size_t> need{0, 0};
  for (const auto& b : best) need = std::max(need, b);
  std::vector<bool> stays(n, false);
  std::optional<std::uint32_t> last_new;
  for (std::size_t s = 0; s < strips && need.first > 0; ++s) {
    if (best[s] != need || (last_new && new_positions[strip_starts[s]] <= *last_new)) continue;
    for (std::size_t k = strip_starts[s]; k < strip_end(s); ++k) stays[k] = true;
    last_new = new_positions[strip_end(s) - 1];
    need = {need.first - (strip_end(s) - strip_starts[s]), need.second - 1};
  }
  return stays;
}

// The lines of one axis on both sides: added and removed ones; the kept
// lines whose cells changed (`edited`) where they still stand between the
// lines that stay, otherwise each as a removed and an added line, unless it
// is listed in `mostly_kept` (a line that kept most of its cells: one line
// moved with its edits); then the other kept lines outside a longest run
// kept in order, grouped into runs next to each other on both sides.
// Returns the edited lines reported as removed and added.
std::vector<std::uint32_t> plant_lines(const std::vector<std::uint32_t>& old_order,
                                       const std::vector<std::uint32_t>& new_order,
                                       const std::vector<std::uint32_t>& edited,
                                       const std::vector<std::uint32_t>& mostly_kept, const char* added,
                                       const char* removed, const char* moved, std::vector<std::string>& out) {
  std::unordered_map<std::uint32_t, std::uint32_t> old_pos, new_pos;
  for (std::size_t pos = 0; pos < old_order.size(); ++pos) old_pos[old_order[pos]] = static_cast<std::uint32_t>(pos);
  for (std::size_t pos = 0; pos < new_order.size(); ++pos) new_pos[new_order[pos]] = static_cast<std::uint32_t>(pos);
  auto is_edited = [&](std::uint32_t line) {
    return std::find(edited.begin(), edited.end(), line) != edited.end() &&
           std::find(mostly_kept.begin(), mostly_kept.end(), line) == mostly_kept.end();
  };
  std::vector<std::uint32_t> kept;  // unedited logical lines on both sides, in old order
  for (std::size_t pos = 0; pos < old_order.size(); ++pos) {
    if (!new_pos.contains(old_order[pos])) {
      out.push_back(fmt::format("{} {}", removed, pos));
    } else if (!is_edited(old_order[pos])) {
      kept.push_back(old_order[pos]);
    }
  }
  for (std::size_t pos = 0; pos < new_order.size(); ++pos) {
    if (!old_pos.contains(new_order[pos])) out.push_back(fmt::format("{} {}", added, pos));
  }
  std::vector<std::uint32_t> kept_old, kept_new;
  for (const std::uint32_t line : kept) {
    kept_old.push_back(old_pos[line]);
    kept_new.push_back(new_pos[line]);
  }
  const std::vector<bool> in_run = staying(kept_old, kept_new);
  // An edited line stays at its place when it lies between the lines that
  // stay on both sides (and after the edited line kept before it).
  std::vector<std::uint32_t> replaced;
  std::optional<std::uint32_t> last_edited_new;
  for (std::size_t pos = 0; pos < old_order.size(); ++pos) {
    const std::uint32_t line = old_order[pos];
    if (!is_edited(line) || !new_pos.contains(line)) continue;
    std::optional<std::uint32_t> before, after;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (!in_run[k]) continue;
      if (kept_old[k] < pos) before = kept_new[k];
      if (kept_old[k] > pos && !after) after = kept_new[k];
    }
    const std::uint32_t at = new_pos[line];
    if ((!before || at > *before) && (!after || at < *after) && (!last_edited_new || at > *last_edited_new)) {
      last_edited_new = at;
      continue;
    }
    replaced.push_back(line);
    out.push_back(fmt::format("{} {}", removed, pos));
    out.push_back(fmt::format("{} {}", added, at));
  }
  for (std::size_t k = 0; k < kept.size();) {
    if (in_run[k]) {
      ++k;
      continue;
    }
    std::size_t end = k + 1;
    while (end < kept.size() && !in_run[end] && kept_new[end] == kept_new[end - 1] + 1 &&
           kept_old[end] == kept_old[end - 1] + 1) {
      ++end;
    }
    out.push_back(fmt::format("{} {}+{}->{}", moved, kept_old[k], end - k, kept_new[k]));
    k = end;
  }
  return replaced;
}

// The operations of a shift alone: the band's cells from the first that
// moves to its last filled one on the old side as one moved rectangle, and
// an edit per typed cell.
// Whether a shifted cell holds what stood at its new place before: the
// shift then has another reading as short.
bool shift_has_twins(const CellShiftEdit& shift, const Table& old_table, const Rendered& old_side) {
  const std::uint32_t first = shift.by > 0 ? shift.at : shift.at + static_cast<std::uint32_t>(-shift.by);
  const std::size_t lines = shift.down ? old_table.row_order.size() : old_table.col_order.size();
  auto shown = [&](std::size_t line, std::uint32_t across) {
    return shift.down ? old_side.shown(old_table.row_order[line], old_table.col_order[across])
                      : old_side.shown(old_table.row_order[across], old_table.col_order[line]);
  };
  for (std::size_t line = first; line < lines; ++line) {
    const std::int64_t to = static_cast<std::int64_t>(line) + shift.by;
    if (to < 0 || static_cast<std::size_t>(to) >= lines) continue;
    for (std::uint32_t j = 0; j < shift.band_count; ++j) {
      const std::string here = shown(line, shift.band_first + j);
      if (!here.empty() && here == shown(static_cast<std::size_t>(to), shift.band_first + j)) return true;
    }
  }
  return false;
}

// `kept_one` tells whether some shifted cell kept its value: where the
// shift computed every one of them again, edits in place say as much.
std::vector<std::string> planted_shift(const CellShiftEdit& shift, const Table& old_table, const Rendered& old_side,
                                       const std::vector<Place>& recomputed, bool& kept_one) {
  const std::uint32_t first = shift.by > 0 ? shift.at : shift.at + static_cast<std::uint32_t>(-shift.by);
  auto in_band = [&](std::uint32_t across) {
    return across >= shift.band_first && across - shift.band_first < shift.band_count;
  };
  // The old side's filled cells of the band, as (line, place across).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> band;
  for (const std::uint32_t row : old_table.row_order) {
    for (const std::uint32_t col : old_table.col_order) {
      if (old_side.shown(row, col).empty()) continue;
      const std::uint32_t r = *old_side.row_pos(row), c = *old_side.col_pos(col);
      if (in_band(shift.down ? c : r)) band.emplace_back(shift.down ? r : c, shift.down ? c : r);
    }
  }
  std::optional<std::uint32_t> last;
  kept_one = false;
  for (const auto& [line, across] : band) {
    if (line < first) continue;
    last = std::max(last.value_or(line), line);
    const auto to = static_cast<std::uint32_t>(std::int64_t{line} + shift.by);
    const Place now = shift.down ? Place{to, across} : Place{across, to};
    kept_one |= std::find(recomputed.begin(), recomputed.end(), now) == recomputed.end();
  }
  auto a1 = [&](std::uint32_t line, std::uint32_t across) {
    return shift.down ? format_a1_address(line, across) : format_a1_address(across, line);
  };
  std::vector<std::string> planted;
  const std::uint32_t moved = last ? *last - first + 1 : 0;
  if (last) {
    const auto dst = static_cast<std::uint32_t>(std::int64_t{first} + shift.by);
    const std::uint32_t rows = shift.down ? moved : shift.band_count, cols = shift.down ? shift.band_count : moved;
    planted.push_back(fmt::format("BlockMovedRect {}+{}x{}->{}", a1(first, shift.band_first), rows, cols,
                                  a1(dst, shift.band_first)));
  }
  // Deleted cells the shifted ones did not cover are emptied.
  for (const auto& [line, across] : band) {
    if (shift.by < 0 && line >= shift.at + moved && line < first) planted.push_back("CellEdited " + a1(line, across));
  }
  for (const auto& [place, text] : shift.typed) planted.push_back("CellEdited " + format_a1_address(place.first, place.second));
  for (const auto& [row, col] : recomputed) planted.push_back("CellEdited " + format_a1_address(row, col));
  std::sort(planted.begin(), planted.end());
  return planted;
}

}  // namespace

std::string_view edit_kind_name(EditKind kind) {
  switch (kind) {
    case EditKind::InsertRows: return "insert rows";
    case EditKind::DeleteRows: return "delete rows";
    case EditKind::MoveRows: return "move rows";
    case EditKind::SortRows: return "sort rows";
    case EditKind::EditCells: return "edit cells";
    case EditKind::InsertColumns: return "insert column";
    case EditKind::DeleteColumns: return "delete column";
    case EditKind::MoveColumns: return "move column";
    case EditKind::ReplaceReadColumns: return "replace columns read by formulas";
    case EditKind::ReviseRow: return "revise a row";
    case EditKind::EditAndInsertBelow: return "edit a cell and insert a row below it";
    case EditKind::ReverseRows: return "reverse rows";
    case EditKind::MoveCells: return "move cells";
    case EditKind::MoveCellsBeside: return "move cells beside";
    case EditKind::InsertCellsDown: return "insert cells shifting down";
    case EditKind::DeleteCellsUp: return "delete cells shifting up";
    case EditKind::InsertCellsRight: return "insert cells shifting right";
    case EditKind::DeleteCellsLeft: return "delete cells shifting left";
    case EditKind::MoveRowBlock: return "move a block of rows";
    case EditKind::MoveAndEditRow: return "move a row and edit it";
  }
  return "?";
}

EverydayCase everyday_case(std::uint64_t seed, std::span<const EditKind> edits, TableContents contents,
                           TableShape shape) {
  Random rng(seed);
  const Table old_table = initial_table(rng, contents, shape);
  Table new_table = old_table;
  EverydayCase out;
  out.description = fmt::format("seed {}:", seed);
  std::size_t moved = 0, distance = 0, edited = 0;
  std::optional<CellsMoved> cells_moved;
  std::optional<CellShiftEdit> cells_shifted;
  std::optional<std::uint32_t> moved_edited_row;
  for (const EditKind kind : edits) {
    std::string done;
    switch (kind) {
      case EditKind::InsertRows: done = insert_rows(new_table, rng); break;
      case EditKind::DeleteRows: done = delete_rows(new_table, rng); break;
      case EditKind::MoveRows: done = move_rows(new_table, rng, moved, distance); break;
      case EditKind::MoveRowBlock: done = move_rows(new_table, rng, moved, distance, 2, 8); break;
      case EditKind::SortRows: done = sort_rows(new_table, rng); break;
      case EditKind::EditCells: done = edit_cells(new_table, rng, edited); break;
      case EditKind::InsertColumns: done = insert_column(new_table, rng); break;
      case EditKind::DeleteColumns: done = delete_column(new_table, rng); break;
      case EditKind::MoveColumns: done = move_column(new_table, rng); break;
      case EditKind::ReplaceReadColumns: done = replace_read_columns(new_table, rng); break;
      case EditKind::ReviseRow: done = revise_row(new_table, rng); break;
      case EditKind::EditAndInsertBelow: done = edit_and_insert_below(new_table, rng); break;
      case EditKind::ReverseRows: done = reverse_rows(new_table); break;
      case EditKind::MoveAndEditRow: done = move_and_edit_row(new_table, rng, old_table.cols.size(), moved_edited_row);
        break;
      case EditKind::MoveCells: done = move_cells(new_table, rng, false, cells_moved); break;
      case EditKind::MoveCellsBeside: done = move_cells(new_table, rng, true, cells_moved); break;
      case EditKind::InsertCellsDown:
      case EditKind::DeleteCellsUp:
      case EditKind::InsertCellsRight:
      case EditKind::DeleteCellsLeft:
        done = edits.size() == 1 ? shift_cells(new_table, rng, kind, cells_shifted) : "shift cells (only alone)";
        break;
    }
    out.description += " " + done + ";";
  }
  out.moves_edited_row = moved_edited_row.has_value();
  const Rendered old_side(old_table), new_side(new_table);
  out.old_cells = old_side.cells();
  out.new_cells = new_side.cells();
  if (cells_shifted) {
    std::vector<Place> recomputed;
    out.new_cells = new_side.cells_shifted(*cells_shifted, recomputed);
    bool kept_one = false;
    out.planted = planted_shift(*cells_shifted, old_table, old_side, recomputed, kept_one);
    out.exact = kept_one && !shift_has_twins(*cells_shifted, old_table, old_side);
    return out;
  }

  // Whether moved cells were pasted at a logical cell.
  auto pasted_over = [&](std::uint32_t row, std::uint32_t col) {
    if (!cells_moved) return false;
    const std::uint32_t first = *new_side.row_pos(cells_moved->dst_row);
    const std::uint32_t pos = *new_side.row_pos(row);
    return pos >= first && pos - first < cells_moved->rows &&
           std::find(cells_moved->cols.begin(), cells_moved->cols.end(), col) != cells_moved->cols.end();
  };
  // The kept cells whose value changed, by logical row and column.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
  for (const std::uint32_t row : new_table.row_order) {
    if (!old_side.row_pos(row)) continue;
    for (const std::uint32_t col : new_table.col_order) {
      if (old_side.col_pos(col) && old_side.shown(row, col) != new_side.shown(row, col) && !pasted_over(row, col)) {
        changed.emplace_back(row, col);
      }
    }
  }
  if (cells_moved) {
    const auto first_col = *new_side.col_pos(cells_moved->cols.front());
    out.planted.push_back(fmt::format(
        "BlockMovedRect {}+{}x{}->{}", format_a1_address(*old_side.row_pos(cells_moved->src_row), first_col),
        cells_moved->rows, cells_moved->cols.size(),
        format_a1_address(*new_side.row_pos(cells_moved->dst_row), first_col)));
  }
  auto lines_of = [&](auto line, const std::vector<std::uint32_t>& skip_rows) {
    std::vector<std::uint32_t> lines;
    for (const auto& cell : changed) {
      if (std::find(skip_rows.begin(), skip_rows.end(), cell.first) == skip_rows.end()) lines.push_back(line(cell));
    }
    return lines;
  };
  // The edited rows that kept at least half of their cells' values (of
  // the fuller side's cells) move as one row with their edits, where the
  // columns stayed as they were. Rows aligned with their columns move by
  // their cells in the paired columns alone, an edited one removed and
  // added, unless it is the one row moved and edited: it carries its edit.
  const bool same_columns = old_table.col_order == new_table.col_order;
  auto paired_col = [&](std::uint32_t col) {
    return same_columns || (old_side.col_pos(col) && new_side.col_pos(col));
  };
  std::vector<std::uint32_t> mostly_kept_rows;
  for (const std::uint32_t row : new_table.row_order) {
    if (!old_side.row_pos(row) || (!same_columns && row != moved_edited_row)) continue;
    std::size_t old_cells = 0, new_cells = 0, kept = 0;
    for (const std::uint32_t col : old_table.col_order) {
      old_cells += paired_col(col) && !old_side.shown(row, col).empty() ? 1 : 0;
    }
    for (const std::uint32_t col : new_table.col_order) {
      const std::string shown = new_side.shown(row, col);
      if (shown.empty() || !paired_col(col)) continue;
      ++new_cells;
      kept += old_side.col_pos(col) && old_side.shown(row, col) == shown ? 1 : 0;
    }
    if (kept > 0 && 2 * kept >= std::max(old_cells, new_cells)) mostly_kept_rows.push_back(row);
  }
  const std::vector<std::uint32_t> replaced_rows = plant_lines(
      old_table.row_order, new_table.row_order, lines_of([](const auto& c) { return c.first; }, {}),
      mostly_kept_rows, "RowAdded", "RowRemoved", "BlockMovedRows", out.planted);
  const std::vector<std::uint32_t> replaced_cols = plant_lines(
      old_table.col_order, new_table.col_order, lines_of([](const auto& c) { return c.second; }, replaced_rows), {},
      "ColumnAdded", "ColumnRemoved", "BlockMovedColumns", out.planted);
  auto is_replaced = [](const std::vector<std::uint32_t>& lines, std::uint32_t line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  for (const auto& [row, col] : changed) {
    if (!is_replaced(replaced_rows, row) && !is_replaced(replaced_cols, col)) {
      out.planted.push_back("CellEdited " + format_a1_address(*new_side.row_pos(row), *new_side.col_pos(col)));
    }
  }
  // A formula naming a column reported as removed and added no longer
  // reads as its old text re-addressed: it is an edit too.
  for (const std::uint32_t row : new_table.row_order) {
    if (new_table.rows[row].role != RowRole::Data || !old_side.row_pos(row) || is_replaced(replaced_rows, row)) continue;
    for (const std::uint32_t col : new_table.col_order) {
      if (!old_side.col_pos(col) || is_replaced(replaced_cols, col) ||
          std::find(changed.begin(), changed.end(), std::pair{row, col}) != changed.end()) {
        continue;
      }
      const Col& c = new_table.cols[col];
      const bool names_replaced =
          (c.kind == ColKind::Product && (is_replaced(replaced_cols, c.a) || is_replaced(replaced_cols, c.b))) ||
          (c.kind == ColKind::Rate && (is_replaced(replaced_cols, c.a) || is_replaced(replaced_cols, kRateCol)));
      if (names_replaced) {
        out.planted.push_back("CellEdited " + format_a1_address(*new_side.row_pos(row), *new_side.col_pos(col)));
      }
    }
  }
  std::sort(out.planted.begin(), out.planted.end());

  if (edits.size() == 1) {
    switch (edits.front()) {
      case EditKind::InsertRows:
      case EditKind::DeleteRows: out.exact = true; break;
      case EditKind::EditCells: out.exact = edited == 1; break;
      case EditKind::MoveRows: out.exact = moved > 0 && moved < distance; break;
      case EditKind::ReplaceReadColumns: out.exact = true; break;
      case EditKind::ReviseRow:
      case EditKind::EditAndInsertBelow:
      case EditKind::ReverseRows: out.exact = true; break;
      case EditKind::MoveCells:
      case EditKind::MoveCellsBeside: out.exact = true; break;
      case EditKind::MoveAndEditRow: out.exact = moved_edited_row.has_value(); break;
      default: break;
    }
  }
  // A column inserted beside the row moved and edited adds its own one reading.
  const EditKind column_and_row[] = {EditKind::InsertColumns, EditKind::MoveAndEditRow};
  if (std::equal(edits.begin(), edits.end(), std::begin(column_and_row), std::end(column_and_row))) {
    out.exact = moved_edited_row.has_value();
  }
  return out;
}

}  // namespace gridlark::testing
