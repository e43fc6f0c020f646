#include "core/src/testing/replay.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/common/overloaded.h"
#include "core/src/model/workbook/name_order.h"

namespace gridlark::testing {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

std::uint64_t place_key(std::uint32_t row, std::uint32_t col) { return (std::uint64_t{row} << 32) | col; }
std::uint32_t row_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
std::uint32_t col_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

class Recorder {
 public:
  Recorder(ReplayResult& out, std::size_t max_kept) : out_(out), max_kept_(max_kept) {}
  void add(std::string_view sheet, std::string where, std::string expected, std::string got) {
    ++out_.total;
    if (out_.differences.size() < max_kept_) {
      out_.differences.push_back({std::string(sheet), std::move(where), std::move(expected), std::move(got)});
    }
  }

 private:
  ReplayResult& out_;
  std::size_t max_kept_;
};

// What the replay expects at one place, or what a workbook or a snapshot
// holds there: an optional value and an optional formula text. An old
// formula carried over without an operation may also read as it was
// re-addressed for the sheet's structural change (`readdressed`).
struct CellContent {
  std::optional<CellValue> value;
  std::optional<std::string> formula;
  std::optional<std::string> readdressed;
};

CellContent content_of(const Cell* cell, const StringPool& pool) {
  if (cell == nullptr) return {};
  CellContent content{cell->value(), std::nullopt};
  if (const auto formula = cell->formula()) content.formula = std::string(pool.resolve(*formula));
  return content;
}

CellContent content_of(const CellSnapshot& snapshot, const StringPool& pool) {
  CellContent content{snapshot.value, std::nullopt};
  if (snapshot.formula) content.formula = std::string(pool.resolve(*snapshot.formula));
  return content;
}

// `expected` against what a workbook or a snapshot holds.
bool same_content(const CellContent& expected, const CellContent& got) {
  const CellContent& a = expected;
  const CellContent& b = got;
  if (a.formula != b.formula && (!a.readdressed || a.readdressed != b.formula)) return false;
  // A formula's value that one side never computed is unknown, not different.
  if (a.value.has_value() != b.value.has_value()) return a.formula.has_value() && b.formula.has_value();
  return !a.value || cell_values_equal(*a.value, *b.value);
}

std::string value_text(const CellValue& value, const StringPool& pool) {
  switch (value.kind) {
    case ValueKind::Blank: return "blank";
    case ValueKind::Number: return fmt::format("{}", value.number);
    case ValueKind::Text: return fmt::format("\"{}\"", pool.resolve(value.id));
    case ValueKind::Bool: return value.boolean ? "TRUE" : "FALSE";
    case ValueKind::Error: return std::string(pool.resolve(value.id));
  }
  return "?";
}

std::string content_text(const CellContent& content, const StringPool& pool) {
  if (!content.value && !content.formula) return "empty";
  std::string text = content.value ? value_text(*content.value, pool) : "no value";
  if (content.formula) text += " (=" + *content.formula + ")";
  if (content.readdressed && content.readdressed != content.formula) text += " (or =" + *content.readdressed + ")";
  return text;
}

// The operations of one axis of a sheet pair.
struct LineMove {
  std::uint32_t src = 0;
  std::uint32_t count = 0;
  std::uint32_t dst = 0;
};
struct AxisOps {
  std::vector<std::uint32_t> removed;  // old indices
  std::vector<std::uint32_t> added;    // new indices
  std::vector<LineMove> moves;
};

// Which new line each old line became, and back; kNone for a removed or an
// added line.
struct LineMap {
  std::vector<std::uint32_t> old_to_new;
  std::vector<std::uint32_t> new_to_old;
  // Old lines past the new extent that no operation names, paired on in
  // order with places past the new sheet's end: their cells must leave
  // through edits to nothing there.
  std::unordered_map<std::uint32_t, std::uint32_t> old_past_end;
};

struct Axis {
  const char* name;  // "row" or "column"
  std::string (*label)(std::uint32_t);
  std::vector<std::uint32_t> old_cells;  // stored cells per old line
  std::vector<std::uint32_t> new_cells;
};

std::string row_label(std::uint32_t row) { return std::to_string(std::uint64_t{row} + 1); }
std::string col_label(std::uint32_t col) { return column_letters(col); }

LineMap build_line_map(const AxisOps& ops, const Axis& axis, std::string_view sheet, Recorder& rec) {
  const auto old_count = static_cast<std::uint32_t>(axis.old_cells.size());
  const auto new_count = static_cast<std::uint32_t>(axis.new_cells.size());
  LineMap map{std::vector<std::uint32_t>(old_count, kNone), std::vector<std::uint32_t>(new_count, kNone)};
  std::vector<bool> old_claimed(old_count), new_claimed(new_count);
  auto claim = [&](std::vector<bool>& claimed, std::uint32_t index, const char* side, std::uint32_t count,
                   const std::string& op) {
    if (index >= count) {
      rec.add(sheet, op, fmt::format("{} {} {} inside the {} sheet", side, axis.name, axis.label(index), side),
              fmt::format("the {} sheet has {} {}s", side, count, axis.name));
      return false;
    }
    if (claimed[index]) {
      rec.add(sheet, op, fmt::format("one operation for {} {} {}", side, axis.name, axis.label(index)),
              "a second one");
      return false;
    }
    claimed[index] = true;
    return true;
  };
  for (const std::uint32_t old_line : ops.removed) {
    claim(old_claimed, old_line, "old", old_count, fmt::format("{} {} removed", axis.name, axis.label(old_line)));
  }
  for (const std::uint32_t new_line : ops.added) {
    claim(new_claimed, new_line, "new", new_count, fmt::format("{} {} added", axis.name, axis.label(new_line)));
  }
  for (const LineMove& move : ops.moves) {
    const std::string op = fmt::format("{}s {}+{} moved to {}", axis.name, axis.label(move.src), move.count,
                                       axis.label(move.dst));
    for (std::uint32_t k = 0; k < move.count; ++k) {
      const std::uint64_t src = std::uint64_t{move.src} + k, dst = std::uint64_t{move.dst} + k;
      if (src >= old_count || dst >= new_count) {
        rec.add(sheet, op, "a block inside both sheets",
                fmt::format("the sheets have {} and {} {}s", old_count, new_count, axis.name));
        break;
      }
      const bool old_ok = claim(old_claimed, static_cast<std::uint32_t>(src), "old", old_count, op);
      const bool new_ok = claim(new_claimed, static_cast<std::uint32_t>(dst), "new", new_count, op);
      if (old_ok && new_ok) {
        map.old_to_new[src] = static_cast<std::uint32_t>(dst);
        map.new_to_old[dst] = static_cast<std::uint32_t>(src);
      }
    }
  }
  // The lines no operation names pair in order. Lines left over on the
  // longer side must be empty: a trailing blank line says nothing.
  std::uint32_t old_line = 0, new_line = 0;
  auto next_free = [](const std::vector<bool>& claimed, std::uint32_t from) {
    while (from < claimed.size() && claimed[from]) ++from;
    return from;
  };
  old_line = next_free(old_claimed, 0);
  new_line = next_free(new_claimed, 0);
  while (old_line < old_count && new_line < new_count) {
    map.old_to_new[old_line] = new_line;
    map.new_to_old[new_line] = old_line;
    old_line = next_free(old_claimed, old_line + 1);
    new_line = next_free(new_claimed, new_line + 1);
  }
  // Old lines past the new extent that no operation names lost their
  // cells through edits to nothing, which land outside the new sheet.
  const bool old_past_end =
      new_line >= new_count && !std::any_of(new_claimed.begin(), new_claimed.end(), [](bool c) { return c; });
  if (old_past_end) {
    for (std::uint32_t past = new_count; old_line < old_count; old_line = next_free(old_claimed, old_line + 1)) {
      map.old_past_end[old_line] = past++;
    }
  }
  for (; old_line < old_count; old_line = next_free(old_claimed, old_line + 1)) {
    if (axis.old_cells[old_line] == 0) continue;
    rec.add(sheet, fmt::format("old {} {}", axis.name, axis.label(old_line)),
            fmt::format("an operation that removes or moves it ({} cells)", axis.old_cells[old_line]),
            fmt::format("no new {} left to pair it with", axis.name));
  }
  // New lines past the old extent that no operation names are lines the
  // old sheet had empty there: they stand for old places past its end, so
  // their cells arrive as edits from nothing.
  if (old_line >= old_count && !std::any_of(old_claimed.begin(), old_claimed.end(), [](bool c) { return c; })) {
    for (std::uint32_t past = old_count; new_line < new_count; new_line = next_free(new_claimed, new_line + 1)) {
      map.new_to_old[new_line] = past++;
    }
  }
  for (; new_line < new_count; new_line = next_free(new_claimed, new_line + 1)) {
    if (axis.new_cells[new_line] == 0) continue;
    rec.add(sheet, fmt::format("new {} {}", axis.name, axis.label(new_line)),
            fmt::format("an operation that adds or moves it ({} cells)", axis.new_cells[new_line]),
            fmt::format("no old {} left to pair it with", axis.name));
  }
  return map;
}

struct Rect {
  std::uint32_t row = 0, rows = 0, col = 0, cols = 0;
  bool contains(std::uint32_t r, std::uint32_t c) const {
    return r >= row && r - row < rows && c >= col && c - col < cols;
  }
  bool inside(const Grid& grid) const {
    return std::uint64_t{row} + rows <= grid.nrows() && std::uint64_t{col} + cols <= grid.ncols();
  }
};

struct RectMove {
  Rect src;  // old side
  std::uint32_t dst_row = 0, dst_col = 0;
};

// A rectangle moved along its own rows or columns alone, in a sheet whose
// lines all stayed, may be cells inserted or deleted with a shift: the
// formulas that read its cells may then read as the application
// re-addressed them for the shift. Beside lines added, removed or moved
// the move's two corners are on different sides of those maps, so equal
// numbers say nothing of a shift, and a band read from them would send the
// references of the cells around it astray.
std::optional<ShiftedBand> band_of(const RectMove& move, const AxisMap& rows, const AxisMap& cols) {
  const Rect& src = move.src;
  if (src.rows == 0 || src.cols == 0 || !rows.is_identity() || !cols.is_identity()) return std::nullopt;
  const auto by = [](std::uint32_t from, std::uint32_t to) {
    return static_cast<std::int32_t>(std::int64_t{to} - std::int64_t{from});
  };
  if (move.dst_col == src.col && move.dst_row != src.row) {
    return shifted_band(true, src.col, src.col + src.cols - 1, src.row, by(src.row, move.dst_row));
  }
  if (move.dst_row == src.row && move.dst_col != src.col) {
    return shifted_band(false, src.row, src.row + src.rows - 1, src.col, by(src.col, move.dst_col));
  }
  return std::nullopt;
}

// The grid operations of one sheet pair, sorted by what they do.
struct SheetOps {
  AxisOps rows, cols;
  std::unordered_set<std::uint32_t> replaced_rows;  // new side
  std::vector<Rect> replaced_rects;                 // new side
  std::vector<RectMove> rect_moves;
  std::vector<const CellEdited*> edits;
};

// The structural change of a sheet pair as the application rewrites
// formulas for it: its line maps and every sheet renamed in the report.
// The lines of `moves` go as moved ones: a range whose end row moved away
// keeps the ends of its lines that stayed.
AxisMap axis_map(const LineMap& map, std::span<const LineMove> moves) {
  std::vector<bool> moved(map.old_to_new.size());
  for (const LineMove& m : moves) {
    for (std::uint32_t k = 0; k < m.count && m.src + k < moved.size(); ++k) moved[m.src + k] = true;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept, moved_pairs;
  for (std::uint32_t old_line = 0; old_line < map.old_to_new.size(); ++old_line) {
    if (map.old_to_new[old_line] == kNone) continue;
    (moved[old_line] ? moved_pairs : kept).emplace_back(old_line, map.old_to_new[old_line]);
  }
  return AxisMap::from_pairs(static_cast<std::uint32_t>(map.old_to_new.size()), kept, moved_pairs);
}

// The row and column maps of a sheet pair's operations. Only cells that
// hold something count: an empty cell element stores nothing.
std::pair<LineMap, LineMap> line_maps(const Grid& old_grid, const Grid& new_grid, const SheetOps& ops,
                                      std::string_view sheet, Recorder& rec) {
  Axis rows{"row", row_label, std::vector<std::uint32_t>(old_grid.nrows()),
            std::vector<std::uint32_t>(new_grid.nrows())};
  Axis cols{"column", col_label, std::vector<std::uint32_t>(old_grid.ncols()),
            std::vector<std::uint32_t>(new_grid.ncols())};
  old_grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (cell.is_empty()) return;
    ++rows.old_cells[row];
    ++cols.old_cells[col];
  });
  new_grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    if (cell.is_empty()) return;
    ++rows.new_cells[row];
    ++cols.new_cells[col];
  });
  LineMap row_map = build_line_map(ops.rows, rows, sheet, rec);
  return {std::move(row_map), build_line_map(ops.cols, cols, sheet, rec)};
}

// `others` holds every pair's maps by old sheet name: references into
// another sheet follow them.
void replay_sheet(const Sheet& old_sheet, const Sheet& new_sheet, const SheetOps& ops,
                  const std::vector<SheetRename>& renames, std::span<const SheetAxes> others, const StringPool& pool,
                  Recorder& rec) {
  const Grid& old_grid = old_sheet.grid;
  const Grid& new_grid = new_sheet.grid;
  const std::string_view sheet = pool.resolve(new_sheet.name);

  const auto [row_map, col_map] = line_maps(old_grid, new_grid, ops, sheet, rec);
  Readdressing readdressing{axis_map(row_map, ops.rows.moves), axis_map(col_map, ops.cols.moves),
                            std::string(pool.resolve(old_sheet.name)), renames};
  readdressing.other_sheets = others;
  if (ops.rect_moves.size() == 1) {
    readdressing.band = band_of(ops.rect_moves.front(), readdressing.rows, readdressing.cols);
  }

  for (const std::uint32_t row : ops.replaced_rows) {
    if (row >= new_grid.nrows()) rec.add(sheet, fmt::format("row {} replaced", row_label(row)), "a new row", "none");
  }
  for (const Rect& rect : ops.replaced_rects) {
    if (!rect.inside(new_grid)) {
      rec.add(sheet, fmt::format("rectangle {} replaced", format_a1_address(rect.row, rect.col)),
              "a rectangle inside the new sheet", "one past its end");
    }
  }
  // Moved rectangles: each destination stands for its source cell, and the
  // places the source went to under the line maps are left empty.
  std::unordered_map<std::uint64_t, std::uint64_t> moved_from;  // new place -> old place
  std::unordered_set<std::uint64_t> vacated;                    // new places
  for (const RectMove& move : ops.rect_moves) {
    const Rect dst{move.dst_row, move.src.rows, move.dst_col, move.src.cols};
    if (!move.src.inside(old_grid) || !dst.inside(new_grid)) {
      rec.add(sheet, fmt::format("rectangle {} moved", format_a1_address(move.src.row, move.src.col)),
              "a rectangle inside both sheets", "one past an end");
      continue;
    }
    for (std::uint32_t i = 0; i < move.src.rows; ++i) {
      for (std::uint32_t j = 0; j < move.src.cols; ++j) {
        const std::uint32_t old_row = move.src.row + i, old_col = move.src.col + j;
        moved_from[place_key(dst.row + i, dst.col + j)] = place_key(old_row, old_col);
        const std::uint32_t new_row = row_map.old_to_new[old_row], new_col = col_map.old_to_new[old_col];
        if (new_row != kNone && new_col != kNone) vacated.insert(place_key(new_row, new_col));
      }
    }
  }

  auto from_new_side = [&](std::uint32_t new_row, std::uint32_t new_col) {
    if (row_map.new_to_old[new_row] == kNone || col_map.new_to_old[new_col] == kNone) return true;
    if (ops.replaced_rows.contains(new_row)) return true;
    return std::any_of(ops.replaced_rects.begin(), ops.replaced_rects.end(),
                       [&](const Rect& rect) { return rect.contains(new_row, new_col); });
  };
  // The old place a new place stands for (it is not from the new side).
  auto stands_for = [&](std::uint32_t new_row, std::uint32_t new_col) {
    if (const auto it = moved_from.find(place_key(new_row, new_col)); it != moved_from.end()) return it->second;
    return place_key(row_map.new_to_old[new_row], col_map.new_to_old[new_col]);
  };
  // What the operations other than the cell edits leave at a new place.
  auto base_content = [&](std::uint32_t new_row, std::uint32_t new_col) -> CellContent {
    const std::uint64_t here = place_key(new_row, new_col);
    if (!moved_from.contains(here) && vacated.contains(here)) return {};
    const std::uint64_t old_place = stands_for(new_row, new_col);
    CellContent content = content_of(old_grid.get_cell(row_of(old_place), col_of(old_place)), pool);
    if (content.formula && !readdressing.is_identity()) {
      content.readdressed = readdress_formula(*content.formula, readdressing);
    }
    return content;
  };

  std::unordered_map<std::uint64_t, CellContent> edited;
  std::unordered_map<std::uint64_t, const CellEdited*> outside;  // edits to nothing past the new sheet's end
  for (const CellEdited* edit : ops.edits) {
    const CellAddress addr = edit->addr;
    const std::string where = fmt::format("{} edited", to_string(addr));
    if (addr.row >= new_grid.nrows() || addr.col >= new_grid.ncols()) {
      if (!edit->to.value && !edit->to.formula && outside.try_emplace(place_key(addr.row, addr.col), edit).second) {
        continue;
      }
      rec.add(sheet, where, "a cell inside the new sheet",
              fmt::format("the new sheet has {} rows and {} columns", new_grid.nrows(), new_grid.ncols()));
      continue;
    }
    if (from_new_side(addr.row, addr.col)) {
      rec.add(sheet, where, "no edit where the report takes the new side whole",
              "an edit inside an added or replaced line or rectangle");
      continue;
    }
    if (!edited.try_emplace(place_key(addr.row, addr.col), content_of(edit->to, pool)).second) {
      rec.add(sheet, where, "one edit per cell", "a second one");
      continue;
    }
    const CellContent from = content_of(edit->from, pool);
    // A place a moved rectangle left empty is edited from nothing: an edit
    // from the cell that moved away says the move did not take it.
    const std::uint64_t here = place_key(addr.row, addr.col);
    if (!moved_from.contains(here) && vacated.contains(here)) {
      if (from.value || from.formula) {
        rec.add(sheet, where, fmt::format("from {}", content_text(from, pool)), "a place a moved rectangle left empty");
      }
      continue;
    }
    const std::uint64_t old_place = stands_for(addr.row, addr.col);
    const CellContent old_cell = content_of(old_grid.get_cell(row_of(old_place), col_of(old_place)), pool);
    if (!same_content(from, old_cell)) {
      rec.add(sheet, where, fmt::format("from {}", content_text(from, pool)),
              fmt::format("old cell {} holds {}", format_a1_address(row_of(old_place), col_of(old_place)),
                          content_text(old_cell, pool)));
    }
  }

  // Every place either side could fill, row-major.
  std::vector<std::uint64_t> places;
  places.reserve(new_grid.cell_count() + old_grid.cell_count() + edited.size() + moved_from.size());
  new_grid.for_each_cell(
      [&](std::uint32_t row, std::uint32_t col, const Cell&) { places.push_back(place_key(row, col)); });
  // Old cells on lines past the new sheet's end leave through an edit to
  // nothing at their place there; every such edit stands for one.
  auto past_end = [](const LineMap& map, std::uint32_t old_line) {
    if (map.old_to_new[old_line] != kNone) return map.old_to_new[old_line];
    const auto it = map.old_past_end.find(old_line);
    return it == map.old_past_end.end() ? kNone : it->second;
  };
  old_grid.for_each_cell([&](std::uint32_t row, std::uint32_t col, const Cell& cell) {
    const std::uint32_t new_row = row_map.old_to_new[row], new_col = col_map.old_to_new[col];
    if (new_row != kNone && new_col != kNone) {
      places.push_back(place_key(new_row, new_col));
      return;
    }
    const std::uint32_t far_row = past_end(row_map, row), far_col = past_end(col_map, col);
    if (far_row == kNone || far_col == kNone) return;
    // A cell a moved rectangle took left with it, though the shift that
    // moved it also shortened the sheet.
    if (std::any_of(ops.rect_moves.begin(), ops.rect_moves.end(),
                    [&](const RectMove& move) { return move.src.contains(row, col); })) {
      return;
    }
    const CellContent old_cell = content_of(&cell, pool);
    const auto edit = outside.find(place_key(far_row, far_col));
    if (edit == outside.end()) {
      rec.add(sheet, format_a1_address(row, col), "an edit to nothing past the new sheet's end",
              content_text(old_cell, pool));
      return;
    }
    const CellContent from = content_of(edit->second->from, pool);
    if (!same_content(from, old_cell)) {
      rec.add(sheet, fmt::format("{} edited", format_a1_address(far_row, far_col)),
              fmt::format("from {}", content_text(from, pool)),
              fmt::format("old cell {} holds {}", format_a1_address(row, col), content_text(old_cell, pool)));
    }
    outside.erase(edit);
  });
  for (const auto& [place, edit] : outside) {
    rec.add(sheet, fmt::format("{} edited", to_string(edit->addr)), "an old cell that leaves there", "none");
  }
  for (const auto& [place, content] : edited) places.push_back(place);
  for (const auto& [place, old_place] : moved_from) places.push_back(place);
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());

  for (const std::uint64_t place : places) {
    const std::uint32_t new_row = row_of(place), new_col = col_of(place);
    if (from_new_side(new_row, new_col)) continue;
    const auto edit = edited.find(place);
    const CellContent expected = edit != edited.end() ? edit->second : base_content(new_row, new_col);
    const CellContent got = content_of(new_grid.get_cell(new_row, new_col), pool);
    if (!same_content(expected, got)) {
      rec.add(sheet, format_a1_address(new_row, new_col), content_text(expected, pool), content_text(got, pool));
    }
  }
}

struct SheetPair {
  const Sheet* old_sheet = nullptr;
  const Sheet* new_sheet = nullptr;
  SheetOps ops;
};

void sort_grid_op(const DiffOp& op, SheetOps& ops) {
  std::visit(Overloaded{
                 [&](const RowAdded& o) { ops.rows.added.push_back(o.row_idx); },
                 [&](const RowRemoved& o) { ops.rows.removed.push_back(o.row_idx); },
                 [&](const ColumnAdded& o) { ops.cols.added.push_back(o.col_idx); },
                 [&](const ColumnRemoved& o) { ops.cols.removed.push_back(o.col_idx); },
                 [&](const BlockMovedRows& o) { ops.rows.moves.push_back({o.src_start_row, o.row_count, o.dst_start_row}); },
                 [&](const BlockMovedColumns& o) {
                   ops.cols.moves.push_back({o.src_start_col, o.col_count, o.dst_start_col});
                 },
                 [&](const BlockMovedRect& o) {
                   ops.rect_moves.push_back(
                       {{o.src_start_row, o.src_row_count, o.src_start_col, o.src_col_count}, o.dst_start_row, o.dst_start_col});
                 },
                 [&](const RowReplaced& o) { ops.replaced_rows.insert(o.row_idx); },
                 [&](const RectReplaced& o) {
                   ops.replaced_rects.push_back({o.start_row, o.row_count, o.start_col, o.col_count});
                 },
                 [&](const CellEdited& o) { ops.edits.push_back(&o); },
                 [](const auto&) {},
             },
             op);
}

}  // namespace

std::string ReplayResult::describe() const {
  std::string text;
  for (const ReplayDifference& d : differences) {
    text += fmt::format("Sheet \"{}\" {}: expected {}, got {}\n", d.sheet, d.where, d.expected, d.got);
  }
  if (total > differences.size()) text += fmt::format("... and {} more\n", total - differences.size());
  return text;
}

ReplayResult replay_report(const Workbook& old_wb, const Workbook& new_wb, const StringPool& pool,
                           const DiffReport& report, std::size_t max_kept) {
  ReplayResult result;
  Recorder rec(result, max_kept);
  auto key_of = [&](StringId name) { return unicode_lower(pool.resolve(name)); };
  auto find = [&](const Workbook& wb, StringId name) -> const Sheet* {
    const std::string key = key_of(name);
    for (const Sheet& sheet : wb.sheets) {
      if (key_of(sheet.name) == key) return &sheet;
    }
    return nullptr;
  };

  // Sheets: the report's removed, added and renamed ones, then the rest by name.
  std::vector<SheetPair> pairs;
  std::unordered_set<const Sheet*> old_done, new_done;
  for (const DiffOp& op : report.ops) {
    const std::string_view kind = diff_op_kind_name(op);
    if (const auto* removed = std::get_if<SheetRemoved>(&op)) {
      const Sheet* sheet = find(old_wb, removed->sheet);
      if (sheet == nullptr || !old_done.insert(sheet).second) {
        rec.add(pool.resolve(removed->sheet), std::string(kind), "an old sheet of that name, named once", "none");
      }
    } else if (const auto* added = std::get_if<SheetAdded>(&op)) {
      const Sheet* sheet = find(new_wb, added->sheet);
      if (sheet == nullptr || !new_done.insert(sheet).second) {
        rec.add(pool.resolve(added->sheet), std::string(kind), "a new sheet of that name, named once", "none");
      }
    } else if (const auto* renamed = std::get_if<SheetRenamed>(&op)) {
      const Sheet* old_sheet = find(old_wb, renamed->from);
      const Sheet* new_sheet = find(new_wb, renamed->to);
      if (old_sheet == nullptr || new_sheet == nullptr || !old_done.insert(old_sheet).second ||
          !new_done.insert(new_sheet).second) {
        rec.add(pool.resolve(renamed->to), std::string(kind),
                fmt::format("old sheet \"{}\" and new sheet \"{}\", each named once", pool.resolve(renamed->from),
                            pool.resolve(renamed->to)),
                "none");
        continue;
      }
      pairs.push_back({old_sheet, new_sheet, {}});
    } else if (std::holds_alternative<DuplicateKeyCluster>(op)) {
      rec.add(pool.resolve(std::get<DuplicateKeyCluster>(op).sheet), std::string(kind),
              "a spreadsheet-mode report", "a database-mode operation");
    }
  }
  for (const Sheet& old_sheet : old_wb.sheets) {
    if (old_done.contains(&old_sheet)) continue;
    const Sheet* new_sheet = find(new_wb, old_sheet.name);
    if (new_sheet == nullptr || new_done.contains(new_sheet)) {
      rec.add(pool.resolve(old_sheet.name), "sheet", "a new sheet of this name, or the sheet reported removed",
              "neither");
      continue;
    }
    old_done.insert(&old_sheet);
    new_done.insert(new_sheet);
    pairs.push_back({&old_sheet, new_sheet, {}});
  }
  for (const Sheet& new_sheet : new_wb.sheets) {
    if (!new_done.contains(&new_sheet)) {
      rec.add(pool.resolve(new_sheet.name), "sheet", "an old sheet of this name, or the sheet reported added",
              "neither");
    }
  }

  // Grid operations name their pair by its old or its new name.
  std::map<std::string, std::size_t> pair_of_name;
  for (std::size_t index = 0; index < pairs.size(); ++index) {
    pair_of_name.emplace(key_of(pairs[index].new_sheet->name), index);
    pair_of_name.emplace(key_of(pairs[index].old_sheet->name), index);
  }
  for (const DiffOp& op : report.ops) {
    if (std::holds_alternative<SheetAdded>(op) || std::holds_alternative<SheetRemoved>(op) ||
        std::holds_alternative<SheetRenamed>(op) || std::holds_alternative<DuplicateKeyCluster>(op)) {
      continue;
    }
    const std::optional<StringId> sheet = grid_op_sheet(op);
    if (!sheet) continue;
    const auto it = pair_of_name.find(key_of(*sheet));
    if (it == pair_of_name.end()) {
      rec.add(pool.resolve(*sheet), std::string(diff_op_kind_name(op)), "a sheet present on both sides",
              "an added, removed or unknown sheet");
      continue;
    }
    sort_grid_op(op, pairs[it->second].ops);
  }
  std::sort(pairs.begin(), pairs.end(), [&](const SheetPair& a, const SheetPair& b) {
    return pool.resolve(a.new_sheet->name) < pool.resolve(b.new_sheet->name);
  });
  std::vector<SheetRename> renames;
  for (const SheetPair& pair : pairs) {
    if (pair.old_sheet->name != pair.new_sheet->name) {
      renames.push_back({std::string(pool.resolve(pair.old_sheet->name)), std::string(pool.resolve(pair.new_sheet->name))});
    }
  }
  std::vector<SheetAxes> others;
  for (const SheetPair& pair : pairs) {
    ReplayResult unused;
    Recorder quiet(unused, 0);
    const auto [row_map, col_map] =
        line_maps(pair.old_sheet->grid, pair.new_sheet->grid, pair.ops, pool.resolve(pair.new_sheet->name), quiet);
    SheetAxes axes{std::string(pool.resolve(pair.old_sheet->name)), axis_map(row_map, pair.ops.rows.moves),
                   axis_map(col_map, pair.ops.cols.moves)};
    if (!axes.rows.is_identity() || !axes.cols.is_identity()) others.push_back(std::move(axes));
  }
  for (const SheetPair& pair : pairs) {
    replay_sheet(*pair.old_sheet, *pair.new_sheet, pair.ops, renames, others, pool, rec);
  }
  return result;
}

}  // namespace gridlark::testing
