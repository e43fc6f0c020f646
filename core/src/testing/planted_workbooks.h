// Test-only pairs of large one-sheet workbooks of numbers (N rows x 10
// columns, every row distinct) with planted changes: 100 edited cells, 20
// deleted rows, 20 inserted rows and one block of 50 rows moved from a
// quarter of the way down to three quarters. The operations a diff must
// give for them are listed in the form `jsonl_op_summaries` reads from
// `gridlark diff --format jsonl`, so a run can be checked exactly.
//
// Example:
//   PlantedPair pair = plant_changes(500000);
//   write_file(old_path, planted_workbook(pair.old_ids, {}));
//   write_file(new_path, planted_workbook(pair.new_ids, pair.edited));
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark::testing {

struct PlantedPair {
  std::vector<std::uint64_t> old_ids;  // the content of each row, in order
  std::vector<std::uint64_t> new_ids;
  std::map<std::uint64_t, std::uint32_t> edited;  // row content -> column edited on the new side
  std::vector<std::string> expected_ops;          // sorted, as jsonl_op_summaries gives them
};

// With `header_row` the rows sit below a row of column names (the first,
// "Code", unique in every row; none of them reads like an identifier), and
// the expected operations count it.
PlantedPair plant_changes(std::uint32_t rows, bool header_row = false);

// The 100 edited cells alone, rows in the same order on both sides: above
// the engine's row-alignment limit (500000 rows by default) sheets are
// compared by position, where an inserted or moved row would show as an
// edit of every row after it.
PlantedPair plant_edits(std::uint32_t rows);

// A deflated workbook with one sheet "Data" holding the rows `ids` (with the
// cells of `edited` changed), below the names row when `header_row`. The
// sheet states its `<dimension>` unless `with_dimension` is false, as some
// writers leave it out.
std::string planted_workbook(const std::vector<std::uint64_t>& ids,
                             const std::map<std::uint64_t, std::uint32_t>& edited, bool header_row = false,
                             bool with_dimension = true);

// The operations database mode keyed on the first column must give: the
// same without the moved block, which keeps its keys.
std::vector<std::string> keyed_expected_ops(const PlantedPair& pair);

// One line per operation of a JSON-lines report, sorted: "RowAdded 12",
// "RowRemoved 7", "BlockMovedRows 125000+50->374990", "CellEdited C77",
// other kinds by their kind alone. The header line is left out.
std::vector<std::string> jsonl_op_summaries(std::string_view jsonl);

}  // namespace gridlark::testing
