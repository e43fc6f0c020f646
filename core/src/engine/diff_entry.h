// The engine's one way in for a diff of two opened inputs, and the reports
// built on it. A run borrows the calling thread's pool for the whole call (a
// borrow already held is an internal error), computes the operations that
// intern texts first, begins the sink with the pool's texts, and sends every
// operation through one gate (`emit_op`), so the time and operation limits
// count all of them. The sink's `finish` is its owner's business.
//
// Workbooks: sheet and grid operations (or, in database mode, the keyed diff
// of one sheet), then the defined-name, chart and VBA module operations, then
// the query operations of both inputs' DataMashups; then the warnings of what
// the readers decided, of VBA modules and queries that could not be compared,
// and of permission bindings. Power BI packages: the query operations, then
// the model operations (core/src/engine/package_diff/package_diff.h), then the binding
// warnings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_report.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/engine/run_limits.h"
#include "core/src/model/mashup_records/datamashup_records.h"
#include "core/src/model/pbix_package/pbix_package.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// Database mode: the one sheet of that name (lower-cased match), its rows
// matched by the key columns.
struct KeyedSheet {
  std::string_view sheet_name;
  std::span<const std::uint32_t> key_columns;
};

// What a run needs besides its two inputs. All borrowed for the call.
struct DiffRun {
  const DiffConfig& config;
  DiffSink& sink;
  ProgressCallback* progress = nullptr;
  const KeyedSheet* keyed = nullptr;  // workbooks only; null for the ordinary diff
};

// Errors: the sink's `SinkError`; the grid diff's `LimitsExceeded` under
// `return_error`; in database mode `SheetNotFound` (before the sink begins)
// and the keyed diff's errors. Nothing is emitted after an error.
//
// Example:
//   JsonLinesSink sink(writer, "1");
//   auto summary = diff_workbooks(old_pkg, new_pkg, DiffRun{config, sink, &reporter});
//   (void)sink.finish();
[[nodiscard]] std::expected<DiffSummary, DiffError> diff_workbooks(const WorkbookPackage& old_pkg,
                                                                   const WorkbookPackage& new_pkg,
                                                                   const DiffRun& run);
// Reports "m_diff" progress 0 and 1 around the run when `run.progress` is
// set. Errors: the sink's `SinkError`.
[[nodiscard]] std::expected<DiffSummary, DiffError> diff_packages(const PbixPackage& old_pkg,
                                                                  const PbixPackage& new_pkg, const DiffRun& run);

// A report is a run into a `VecSink`. An error of the ordinary workbook diff
// becomes an incomplete report without operations whose one warning is the
// error's text; the package report never fails; the database-mode report
// returns its errors. `strings` Borrowed: the report's table views the
// calling thread's pool, so the report must stay on this thread and be
// gone before it ends.
DiffReport workbook_report(const WorkbookPackage& old_pkg, const WorkbookPackage& new_pkg,
                           const DiffConfig& config, ProgressCallback* progress = nullptr,
                           PoolTexts strings = PoolTexts::Copied);
[[nodiscard]] std::expected<DiffReport, DiffError> keyed_report(const WorkbookPackage& old_pkg,
                                                                const WorkbookPackage& new_pkg,
                                                                const KeyedSheet& keyed,
                                                                const DiffConfig& config,
                                                                PoolTexts strings = PoolTexts::Copied);
DiffReport package_report(const PbixPackage& old_pkg, const PbixPackage& new_pkg, const DiffConfig& config,
                          PoolTexts strings = PoolTexts::Copied);

}  // namespace gridlark
