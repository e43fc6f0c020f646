#include "core/src/testing/everyday_replay.h"

#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/src/testing/replay_run.h"
#include "core/src/testing/xlsx_writer.h"

namespace gridlark::testing {
namespace {

constexpr std::size_t kFailuresShown = 3;

using K = EditKind;

// The first CellEdited of a report (as `op_summary` lines) that lands on a
// moved column's destination, or "": a moved column holding an edited cell
// is a removed and an added column. (A moved row keeps its edits.)
std::string edit_on_moved_column(const std::vector<std::string>& ops) {
  struct Moved {
    unsigned dst, count;
  };
  std::vector<Moved> moved;
  for (const std::string& op : ops) {
    unsigned src = 0, count = 0, dst = 0;
    if (std::sscanf(op.c_str(), "BlockMovedColumns %u+%u->%u", &src, &count, &dst) == 3) moved.push_back({dst, count});
  }
  for (const std::string& op : ops) {
    char letters[4] = {};
    unsigned row = 0;
    if (std::sscanf(op.c_str(), "CellEdited %3[A-Z]%u", letters, &row) != 2) continue;
    unsigned col = 0;
    for (const char* l = letters; *l != '\0'; ++l) col = col * 26 + static_cast<unsigned>(*l - 'A' + 1);
    for (const Moved& m : moved) {
      if (col - 1 >= m.dst && col - 1 - m.dst < m.count) return op;
    }
  }
  return "";
}

// Why a case fails, or "" when it passes.
std::string check_case(const EverydayCase& c, const DiffConfig& config) {
  const std::string old_xlsx = XlsxWriter().sheet("Data", c.old_cells).build();
  const std::string new_xlsx = XlsxWriter().sheet("Data", c.new_cells).build();
  const ReplayRun run = diff_and_replay(old_xlsx, new_xlsx, config);
  std::string why;
  if (!run.open_error.empty()) {
    why = "did not open: " + run.open_error;
  } else if (!run.warnings.empty()) {
    why = "incomplete: " + run.warnings.front();
  } else if (!run.replay.ok()) {
    why = "does not replay:\n" + run.replay.describe();
  } else if (const std::string edit = edit_on_moved_column(run.ops); !edit.empty()) {
    why = edit + " lands on a moved column";
  } else if (run.ops.size() > c.planted.size()) {
    why = "more operations than planted";
  } else if (c.exact && (config.enable_fuzzy_moves || !c.moves_edited_row) && run.ops != c.planted) {
    why = "not the planted operations";
  }
  if (why.empty()) return why;
  return fmt::format("{}\n  planted: {}\n  report:  {}\n  {}", c.description, fmt::join(c.planted, ", "),
                     fmt::join(run.ops, ", "), why);
}

// Rows that stay one row whatever their edits, and blank rows that stay
// where they were: each fault a report once showed as rows removed and added.
void append_row_pairing_plants(TableContents contents, std::vector<EverydayPlant>& out) {
  out.push_back({"revise a row", {K::ReviseRow}, contents});
  out.push_back({"edit a cell and insert a row below it", {K::EditAndInsertBelow}, contents});
  out.push_back({"edit a cell and insert a row below it in a list", {K::EditAndInsertBelow}, contents, TableShape::List});
  out.push_back({"reverse rows above a blank row", {K::ReverseRows}, contents, TableShape::SpacedTotals});
  out.push_back({"sort rows above a blank row, edit cells", {K::SortRows, K::EditCells}, contents,
                 TableShape::SpacedTotals});
  out.push_back({"move a row and edit it", {K::MoveAndEditRow}, contents});
  out.push_back({"insert column, move a row and edit it", {K::InsertColumns, K::MoveAndEditRow}, contents});
}

// Cells inserted or deleted with the rest of their column or row shifted
// along: one moved rectangle, once shown as edits and lines added and
// removed across the untouched cells.
void append_shift_plants(TableContents contents, std::vector<EverydayPlant>& out) {
  out.push_back({"insert cells shifting down", {K::InsertCellsDown}, contents});
  out.push_back({"delete cells shifting up", {K::DeleteCellsUp}, contents});
  out.push_back({"insert cells shifting right", {K::InsertCellsRight}, contents});
  out.push_back({"delete cells shifting left", {K::DeleteCellsLeft}, contents});
}

// A block moved among rows that repeat, where anchors (rows of unique
// content) are none: once read as many short moves. Equal rows make several
// moves say the same, so the report is held to one move of no more rows.
void append_repeated_row_plants(TableContents contents, std::vector<EverydayPlant>& out) {
  out.push_back({"move a block of repeated rows", {K::MoveRowBlock}, contents, TableShape::Repeating});
}

}  // namespace

const std::vector<EverydayPlant>& everyday_plants() {
  struct Edits {
    const char* name;
    std::vector<EditKind> edits;
  };
  const Edits edits[] = {
      {"insert rows", {K::InsertRows}},
      {"delete rows", {K::DeleteRows}},
      {"edit cells", {K::EditCells}},
      {"move rows", {K::MoveRows}},
      {"sort rows", {K::SortRows}},
      {"insert column", {K::InsertColumns}},
      {"delete column", {K::DeleteColumns}},
      {"move column", {K::MoveColumns}},
      {"replace columns read by formulas", {K::ReplaceReadColumns}},
      {"insert rows, edit cells", {K::InsertRows, K::EditCells}},
      {"delete rows, edit cells", {K::DeleteRows, K::EditCells}},
      {"insert and delete rows", {K::InsertRows, K::DeleteRows}},
      {"move rows, edit cells", {K::MoveRows, K::EditCells}},
      {"sort rows, edit cells", {K::SortRows, K::EditCells}},
      {"insert column, insert rows", {K::InsertColumns, K::InsertRows}},
      {"delete column, delete rows", {K::DeleteColumns, K::DeleteRows}},
      {"move column, edit cells", {K::MoveColumns, K::EditCells}},
      {"move column, insert rows", {K::MoveColumns, K::InsertRows}},
      {"move column, delete rows", {K::MoveColumns, K::DeleteRows}},
      {"everything at once", {K::InsertRows, K::DeleteRows, K::MoveRows, K::EditCells, K::InsertColumns}},
      {"move cells", {K::MoveCells}},
      {"move cells beside", {K::MoveCellsBeside}},
  };
  static const std::vector<EverydayPlant> plants = [&] {
    std::vector<EverydayPlant> out;
    for (const Edits& e : edits) {
      out.push_back({e.name, e.edits, TableContents::ValuesOnly});
    }
    for (const Edits& e : edits) {
      out.push_back({e.name, e.edits, TableContents::WithFormulas});
    }
    for (const TableContents contents : {TableContents::ValuesOnly, TableContents::WithFormulas}) {
      append_row_pairing_plants(contents, out);
      append_shift_plants(contents, out);
      append_repeated_row_plants(contents, out);
    }
    return out;
  }();
  return plants;
}

std::string plant_label(const EverydayPlant& plant) {
  return fmt::format("{} ({})", plant.name,
                     plant.contents == TableContents::ValuesOnly ? "values only" : "with formulas");
}

PlantOutcome run_everyday_plant(const EverydayPlant& plant, std::uint64_t first_seed, std::size_t seeds,
                                const DiffConfig& config) {
  PlantOutcome outcome;
  for (std::uint64_t seed = first_seed; seed < first_seed + seeds; ++seed) {
    const EverydayCase c = everyday_case(seed, plant.edits, plant.contents, plant.shape);
    ++outcome.cases;
    std::string why = check_case(c, config);
    if (why.empty()) continue;
    ++outcome.failed;
    if (outcome.first_failures.size() < kFailuresShown) outcome.first_failures.push_back(std::move(why));
  }
  return outcome;
}

}  // namespace gridlark::testing
