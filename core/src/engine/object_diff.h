// The diff of what a workbook holds besides its grids: defined names, charts
// and VBA modules. Each operation returns a fresh list in ascending key order
// (keys are Unicode lower-cased texts compared as bytes); none touches a
// sink, a limit, a warning or progress, and none can fail. Callers place the
// three lists, in this order, behind the sheet operations; the defined
// names follow what the sheet part found.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/diff/diff_op.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// Matches defined names by lower-cased full name (of equal keys on one side
// the last wins): `NamedRangeAdded`, `NamedRangeRemoved`, or
// `NamedRangeChanged` (new name, both definitions) when the definitions
// differ. Definitions follow the sheets as formulas do: a new definition
// that is the old one with the sheets of `renames` renamed and the
// references into the sheets of `axes` re-addressed is no change. A name
// scoped to a renamed sheet is matched under the sheet's new name.
std::vector<DiffOp> diff_named_ranges(const Workbook& old_wb, const Workbook& new_wb,
                                      const StringPool& pool, std::span<const SheetRename> renames = {},
                                      std::span<const SheetAxes> axes = {});

// Matches charts first by (sheetId, lower-cased chart name), which follows a
// chart across a sheet rename, then the rest by (lower-cased sheet name,
// lower-cased chart name). A sheetId that one side's charts give with two
// sheet names is not trusted on that side. Pairs whose content hashes differ
// give `ChartChanged`.
std::vector<DiffOp> diff_charts(const Workbook& old_wb, const Workbook& new_wb,
                                const StringPool& pool);

// Matches modules by lower-cased name; an absent list counts as empty. Code
// is compared after `normalize_line_endings`; the module type is ignored. A
// module unreadable on either side gives no operation.
std::vector<DiffOp> diff_vba_modules(const std::optional<std::vector<VbaModule>>& old_modules,
                                     const std::optional<std::vector<VbaModule>>& new_modules,
                                     const StringPool& pool);

// "VBA module {name} could not be read: {reason}" for every module of the
// old list, then of the new one, whose source could not be read.
std::vector<std::string> unreadable_vba_warnings(const std::optional<std::vector<VbaModule>>& old_modules,
                                               const std::optional<std::vector<VbaModule>>& new_modules,
                                               const StringPool& pool);

// The sheetIds that `charts` give with two or more lower-cased sheet names.
std::set<std::uint32_t> ambiguous_chart_sheet_ids(std::span<const ChartObject> charts,
                                                  const StringPool& pool);

// CR LF (scanned left to right, no overlap) becomes LF, then every remaining
// CR becomes LF: "a\r\r\nb" -> "a\n\nb".
std::string normalize_line_endings(std::string_view text);

}  // namespace gridlark
