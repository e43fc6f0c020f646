// The engine's public entry points for two opened workbooks: report diffs,
// which collect everything into a `DiffReport` and never fail, and summary
// diffs, whose operations stream into a sink. Both add, after the sheet
// part, the defined-name, chart and VBA module operations, then the query
// operations of both inputs' DataMashups, and the warnings for VBA modules
// and queries that could not be compared and for permission bindings. Beside
// them, the streaming diff of two Power BI packages (their report diff is
// `diff_pbix_packages`, core/src/package/package_diff.h).
#pragma once

#include <expected>
#include <optional>

#include "core/src/common/string_pool.h"
#include "core/src/datamashup/datamashup_records.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_report.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/engine/hardening.h"
#include "core/src/package/pbix_package.h"
#include "core/src/workbook/workbook.h"

namespace gridlark {

// The sheet part into a report: sheet and grid operations with `strings`
// copied from the pool after the diff. Errors of the sheet part come back
// unchanged.
[[nodiscard]] std::expected<DiffReport, DiffError> collect_workbook_diff(
    const Workbook& old_wb, const Workbook& new_wb, const StringPool& pool,
    const DiffConfig& config, ProgressCallback* progress);

// As `collect_workbook_diff`, but an error becomes an incomplete report
// without operations whose one warning is the error's text.
DiffReport diff_workbooks_to_report(const Workbook& old_wb, const Workbook& new_wb,
                                    const StringPool& pool, const DiffConfig& config,
                                    ProgressCallback* progress);

// The whole report diff. `pool` is the caller's borrowed pool, in which both
// packages were opened. Object operations follow the sheet operations and
// are added even when the sheet part stopped early or failed; they are not
// subject to its limits.
//
// Example:
//   DiffReport report = with_thread_string_pool(
//       [&](StringPool& pool) { return diff_workbooks(old_pkg, new_pkg, pool, config); });
DiffReport diff_workbooks(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                          StringPool& pool, const DiffConfig& config);
DiffReport diff_workbooks_with_progress(const WorkbookPackage& old_pkg,
                                        const WorkbookPackage& new_pkg, StringPool& pool,
                                        const DiffConfig& config, ProgressCallback& progress);

// The streaming diff into any sink (a counting `SummarySink`, a
// `JsonLinesSink`): borrows the thread's pool for the whole call, so the
// caller must not hold it. The held defined-name, chart and VBA operations
// are computed first, so the string table handed to the sink's `begin`
// holds their texts, and emitted after the sheet part, bypassing its
// operation limit. The sink's `begin` is called, `finish` is not.
// Errors: the first `DiffError` of the sheet part or of the sink.
[[nodiscard]] std::expected<DiffSummary, DiffError> diff_workbooks_summary(
    const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, const DiffConfig& config,
    DiffSink& sink);
[[nodiscard]] std::expected<DiffSummary, DiffError> diff_workbooks_summary_with_progress(
    const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg, const DiffConfig& config,
    DiffSink& sink, ProgressCallback& progress);

// The streaming diff of two Power BI packages: the query operations, then
// the model operations, into `sink`, whose `begin` and `finish` it calls.
// Borrows the thread's pool for the whole call. The summary carries the
// model diff's warnings and then the permission-binding warnings.
// Errors: the first `DiffError` of the sink (after an `emit` failure `finish`
// is still called and its result ignored).
[[nodiscard]] std::expected<DiffSummary, DiffError> diff_package_streaming(const PbixPackage& old_pkg,
                                                                          const PbixPackage& new_pkg,
                                                                          const DiffConfig& config, DiffSink& sink);

// Append the permission-binding warnings of the two DataMashups. They alone
// never make the result incomplete: nothing reads the permissions.
void add_binding_warnings_to_report(DiffReport& report,
                                    const std::optional<DataMashup>& old_mashup,
                                    const std::optional<DataMashup>& new_mashup);
void append_binding_warnings(DiffSummary& summary, const std::optional<DataMashup>& old_mashup,
                             const std::optional<DataMashup>& new_mashup);

}  // namespace gridlark
