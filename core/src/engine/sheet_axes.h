// The structural change of sheet pairs, read back from their row and column
// operations. A reference into another sheet is no edit when it is the old
// one re-addressed by that sheet's alignment, so the sheets that formulas
// point into are aligned before those formulas are compared: as they are
// diffed when they come first, else aside beforehand.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/src/engine/emit.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/workbook/grid.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// A block of rows or columns moved: old start, count, new start.
struct AxisMoves {
  std::uint32_t src = 0;
  std::uint32_t count = 0;
  std::uint32_t dst = 0;
};

// For each sheet of `sheets` (by ASCII-lower-cased name), the other sheets
// that a prefixed reference of its formulas names, lower-cased too.
std::map<std::string, std::set<std::string>> sheets_referenced_across(std::span<const Sheet> sheets,
                                                                      const StringPool& pool);

// Keeps the row and column operations of one sheet pair's diff, handing
// every operation on to `forward` when it is given.
class AxisOpsRecorder final : public DiffSink {
 public:
  explicit AxisOpsRecorder(DiffSink* forward = nullptr) : forward_(forward) {}
  std::expected<void, DiffError> begin(TextsView) override { return {}; }
  std::expected<void, DiffError> emit(DiffOp op) override;
  std::expected<void, DiffError> finish() override { return {}; }

  // The rows and columns of `old_grid` as the operations moved them, the
  // old sheet named `old_name`; none when no row or column moved.
  std::optional<SheetAxes> axes(const Grid& old_grid, const Grid& new_grid, std::string old_name) const;

 private:
  DiffSink* forward_;
  std::vector<std::uint32_t> rows_added_, rows_removed_, cols_added_, cols_removed_;
  std::vector<AxisMoves> row_moves_, col_moves_;
};

// The pair's axes found by diffing it aside (its own limits copy, warnings
// and sink; nothing reaches `run`'s sink). None when no row or column moved
// or when the pair was not aligned (the aside run warned, as a comparison by
// position, an exceeded limit or the time limit do): references into it
// keep their numbers then.
std::optional<SheetAxes> aligned_sheet_axes(const EmitContext& run, const Grid& old_grid, const Grid& new_grid,
                                            std::string old_name);

// The map of one axis from a diff's operations on it: `removed` old
// indices, `added` new ones, moved blocks; every other index pairs in order
// with the next one left on the other side.
AxisMap axis_map_of_ops(std::uint32_t old_count, std::uint32_t new_count, std::span<const std::uint32_t> removed,
                        std::span<const std::uint32_t> added, std::span<const AxisMoves> moves);

}  // namespace gridlark
