// The whole database-mode report diff of two workbooks: the keyed diff of
// the one named sheet, then the defined-name, chart, VBA module and query
// operations as in the ordinary report diff.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/common/string_pool.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_op.h"
#include "core/src/diff/diff_report.h"
#include "core/src/workbook/workbook.h"

namespace gridlark {

// What a database-mode diff adds after its sheet part, shared by the report
// and the streaming routes, each DataMashup's queries collected once for
// both halves.
struct ObjectAndQueryParts {
  // The defined-name, chart and VBA module operations, then the query
  // operations of the two DataMashups. They bypass the operation limit.
  std::vector<DiffOp> ops;
  // The warnings of the parts those operations could not compare: what the
  // readers had to decide about either input, unreadable VBA modules, then
  // queries whose section did not split. Each one makes the result
  // incomplete; they come after the sheet part's and before the
  // permission-binding warnings.
  std::vector<std::string> warnings;
};

// Interns into `pool`.
[[nodiscard]] ObjectAndQueryParts object_and_query_parts(const WorkbookPackage& old_pkg,
                                                         const WorkbookPackage& new_pkg, StringPool& pool,
                                                         const DiffConfig& config);

// `pool` is the caller's borrowed pool, in which both packages were opened.
// Unlike the ordinary report diff every engine error comes back as an error
// (`SheetNotFound` first of all); the object operations follow the sheet
// operations even when a limit stopped the sheet part.
[[nodiscard]] std::expected<DiffReport, DiffError> diff_sheet_database_mode(
    const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, std::string_view sheet_name,
    std::span<const std::uint32_t> key_columns, StringPool& pool, const DiffConfig& config);

// The same on the calling thread's pool, borrowed for the whole call.
[[nodiscard]] std::expected<DiffReport, DiffError> diff_database_mode(const WorkbookPackage& old_pkg,
                                                                      const WorkbookPackage& new_pkg,
                                                                      std::string_view sheet_name,
                                                                      std::span<const std::uint32_t> key_columns,
                                                                      const DiffConfig& config);

}  // namespace gridlark
