// Previews of the cells of the changed sheets of one workbook: per touched
// sheet its size and a bounded selection of its non-empty cells as display
// texts, chosen near the sheet's changes when not all of them fit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/model/common/texts_view.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/output/json/pretty_json.h"
#include "ui_payload/src/snapshot/sheet_groups.h"

namespace gridlark {

struct PreviewOptions {
  std::uint64_t max_cells_per_sheet = 50000;
  std::uint32_t band_rows = 200;  // rows a column-shaped rectangle covers from row 0
  std::uint32_t band_cols = 80;   // columns a row-shaped rectangle covers from column 0
  std::uint32_t pad_rows = 1;     // context around every rectangle
  std::uint32_t pad_cols = 1;
};

// Cells the two workbooks of one payload may include together; the old
// workbook spends first.
inline constexpr std::uint64_t kSnapshotBudget = 200000;

struct PreviewCell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::optional<std::string> value;
  std::optional<std::string> formula;  // "=" and the formula text
};

struct SheetSnapshot {
  std::string name;
  std::uint32_t nrows = 0;
  std::uint32_t ncols = 0;
  std::vector<PreviewCell> cells;
  bool truncated = false;
  std::uint32_t included_cells = 0;
  std::uint32_t total_non_empty_cells = 0;  // saturated
  std::optional<std::string> note;
};

struct WorkbookSnapshot {
  std::vector<SheetSnapshot> sheets;
};

// One snapshot per sheet of `sheets` whose name is touched, in workbook
// order. `texts` are the pool texts the sheets' ids refer to; `budget` is
// read and lowered by the cells taken.
[[nodiscard]] std::vector<SheetSnapshot> build_sheet_snapshots(std::span<const Sheet> sheets,
                                                               const TouchedSheets& touched,
                                                               TextsView texts,
                                                               const SheetOpGroups& groups,
                                                               const PreviewOptions& options,
                                                               std::uint64_t& budget);

// Appends the display form of `cell` at (row, col): numbers as their
// shortest plain decimal digits (never an exponent), "NaN", "inf", "-inf";
// booleans "TRUE" / "FALSE"; texts and errors as their text; a formula with
// "=" in front.
void make_preview_cell(std::vector<PreviewCell>& cells, TextsView texts,
                       std::uint32_t row, std::uint32_t col, const Cell& cell);

// The shortest plain decimal text that reads back as `value`.
[[nodiscard]] std::string plain_number_text(double value);

// `key`: {"sheets": [...]} in the indented form.
void write_workbook_snapshot_field(PrettyWriter& w, std::string_view key, const WorkbookSnapshot& snapshot);

}  // namespace gridlark
