// What the payload builders derive from a report before they look at any
// workbook: the sheets its grid operations touch and those operations
// grouped by sheet name.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/src/diff/diff_report.h"
#include "core/src/model/common/fx_hash.h"

namespace gridlark {

// The name given to a sheet id the report's string table does not hold.
inline constexpr std::string_view kUnknownSheetName = "<unknown>";

// The `sheet` of every grid operation, plus the `from` of every rename.
using TouchedSheets = std::unordered_set<StringId, FxKeyHash>;
[[nodiscard]] TouchedSheets touched_sheet_set(const std::vector<DiffOp>& ops);

// Sheet name -> its grid operations in report order, borrowed from the
// report. Ordered by the bytes of the name, so everything built from the
// groups comes out in the same order on every run.
using SheetOpGroups = std::map<std::string, std::vector<const DiffOp*>, std::less<>>;
[[nodiscard]] SheetOpGroups sheet_op_groups(const DiffReport& report);

// The text of `id` in `strings`, "<unknown>" past its end.
[[nodiscard]] std::string_view sheet_name_in(const TextTable& strings, StringId id);

// The operations of `name`, or none.
[[nodiscard]] std::span<const DiffOp* const> group_of(const SheetOpGroups& groups, std::string_view name);

}  // namespace gridlark
