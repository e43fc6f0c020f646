/*
 * Finds which sheets the formulas of each sheet point into, and turns the row and column
 * operations of a sheet pair's diff into maps from old to new indices. For a pair not yet diffed,
 * aligned_sheet_axes runs the diff into an AxisOpsRecorder with no sink behind it; the recorder
 * gathers the operations, and axes() hands them to axis_map_of_ops once per axis. The recorder can
 * also stand in front of a real sink and pass the operations on.
 */
#include "core/src/engine/sheet_axes.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/src/engine/grid_diff.h"
#include "core/src/model/common/ascii_case.h"
#include "core/src/model/workbook/formula_refs.h"

namespace gridlark {
namespace {

// The sheets `text` names by a prefix, other than `own` (lower-cased).
// `last` is the prefix text read before (a view into the pool): a column of
// formulas into one sheet writes the same prefix in every row, and it is
// lower-cased once.
void add_prefixes(std::string_view text, std::string_view own, FormulaTokens& tokens, std::string_view& last,
                  std::set<std::string>& out) {
  find_formula_tokens(text, tokens);
  for (const SheetPrefix& p : tokens.prefixes) {
    // Skipped before `last` is touched, so an external prefix does not break a run of equal ones.
    if (p.external) continue;
    const std::string_view written = text.substr(p.begin, p.end - p.begin);
    // Compares the spelling as written; two spellings that differ in case are both lower-cased,
    // and the set merges them.
    if (written == last) continue;
    last = written;
    std::string name = ascii_lower(unquoted_sheet_name(written));
    if (name != own) out.insert(std::move(name));
  }
}

}  // namespace

// Names come from the prefixes alone and are not checked against `sheets`, so a result may name a
// sheet that is not in the list. A sheet whose formulas name no other has no entry.
std::map<std::string, std::set<std::string>> sheets_referenced_across(std::span<const Sheet> sheets,
                                                                      const StringPool& pool) {
  std::map<std::string, std::set<std::string>> out;
  if (sheets.size() < 2) return out;
  FormulaTokens tokens;
  for (const Sheet& sheet : sheets) {
    const std::string own = ascii_lower(pool.resolve(sheet.name));
    std::set<std::string> named;
    // Most formulas name no sheet; one that does is read once, however
    // often it was filled.
    std::unordered_set<StringId> seen;
    // Starts empty for each sheet, as `named` and `seen` do: a prefix carried over from the sheet
    // before would be skipped here and go missing from this sheet's set.
    std::string_view last;
    sheet.grid.for_each_cell([&](std::uint32_t, std::uint32_t, const Cell& cell) {
      const auto formula = cell.formula();
      if (!formula) return;
      const std::string_view text = pool.resolve(*formula);
      // The search for '!' comes first, so `seen` holds only formulas that may have a prefix. A
      // '!' can also stand elsewhere, as in #REF!; the tokens decide.
      if (text.find('!') != std::string_view::npos && seen.insert(*formula).second) {
        add_prefixes(text, own, tokens, last, named);
      }
    });
    if (!named.empty()) out[own] = std::move(named);
  }
  return out;
}

// The lists only grow, so one recorder serves one sheet pair. Operations of other kinds are not
// recorded, only forwarded.
std::expected<void, DiffError> AxisOpsRecorder::emit(DiffOp op) {
  if (const auto* a = std::get_if<RowAdded>(&op)) rows_added_.push_back(a->row_idx);
  if (const auto* r = std::get_if<RowRemoved>(&op)) rows_removed_.push_back(r->row_idx);
  if (const auto* a = std::get_if<ColumnAdded>(&op)) cols_added_.push_back(a->col_idx);
  if (const auto* r = std::get_if<ColumnRemoved>(&op)) cols_removed_.push_back(r->col_idx);
  if (const auto* m = std::get_if<BlockMovedRows>(&op)) row_moves_.push_back({m->src_start_row, m->row_count, m->dst_start_row});
  if (const auto* m = std::get_if<BlockMovedColumns>(&op)) {
    col_moves_.push_back({m->src_start_col, m->col_count, m->dst_start_col});
  }
  // Must come last, since the move leaves nothing dependable in `op` to record. An error of the
  // sink goes back to the caller.
  return forward_ != nullptr ? forward_->emit(std::move(op)) : std::expected<void, DiffError>{};
}

std::optional<SheetAxes> AxisOpsRecorder::axes(const Grid& old_grid, const Grid& new_grid, std::string old_name) const {
  SheetAxes axes{std::move(old_name),
                 axis_map_of_ops(old_grid.nrows(), new_grid.nrows(), rows_removed_, rows_added_, row_moves_),
                 axis_map_of_ops(old_grid.ncols(), new_grid.ncols(), cols_removed_, cols_added_, col_moves_)};
  if (axes.rows.is_identity() && axes.cols.is_identity()) return std::nullopt;
  return axes;
}

// Example: with 4 old and 4 new rows and row 0 moved to 3, old 0 and new 3 are taken; the rest
// pair in order as 1 to 0, 2 to 1 and 3 to 2.
AxisMap axis_map_of_ops(std::uint32_t old_count, std::uint32_t new_count, std::span<const std::uint32_t> removed,
                        std::span<const std::uint32_t> added, std::span<const AxisMoves> moves) {
  std::vector<bool> old_taken(old_count), new_taken(new_count);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
  for (const std::uint32_t index : removed) {
    if (index < old_count) old_taken[index] = true;
  }
  for (const std::uint32_t index : added) {
    if (index < new_count) new_taken[index] = true;
  }
  for (const AxisMoves& move : moves) {
    for (std::uint32_t k = 0; k < move.count; ++k) {
      // Added in 64 bits, so a block near the top of the 32-bit range cannot wrap round to a small
      // index that passes the test below.
      const std::uint64_t src = std::uint64_t{move.src} + k, dst = std::uint64_t{move.dst} + k;
      if (src >= old_count || dst >= new_count) break;
      old_taken[src] = new_taken[dst] = true;
      moved.emplace_back(static_cast<std::uint32_t>(src), static_cast<std::uint32_t>(dst));
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
  // Both indices only rise, so kept pairs never cross; a crossing has to come from `moves`.
  for (std::uint32_t old_index = 0, new_index = 0; old_index < old_count; ++old_index) {
    if (old_taken[old_index]) continue;
    while (new_index < new_count && new_taken[new_index]) ++new_index;
    // No new index is left, so the remaining old ones stay without a partner.
    if (new_index == new_count) break;
    kept.emplace_back(old_index, new_index++);
  }
  return AxisMap::from_pairs(old_count, kept, moved);
}

std::optional<SheetAxes> aligned_sheet_axes(const EmitContext& run, const Grid& old_grid, const Grid& new_grid,
                                            std::string old_name) {
  AxisOpsRecorder recorder;
  RunLimits aside = run.controller.aside_copy();
  std::vector<std::string> warnings;
  std::uint64_t op_count = 0;
  EmitContext ctx{run.pool, run.config, run.formula_cache, recorder, op_count, warnings, aside, run.sheet, run.renames};
  // An incomplete list of operations would still give a map, but a wrong one: if the removal of
  // row 1 were lacking, old row 1 would pair with the new row that belongs to old row 2, and so on
  // down. Hence an error, a warning or an abort discards the whole result.
  if (!diff_sheet_grids_untraced(ctx, old_grid, new_grid) || !warnings.empty() || aside.aborted()) return std::nullopt;
  return recorder.axes(old_grid, new_grid, std::move(old_name));
}

}  // namespace gridlark
