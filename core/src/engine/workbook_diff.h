// The sheet part of a workbook diff: pairs the sheets of two workbooks (by
// unique sheetId and kind first, where the names do not contradict it, then
// by lower-cased name and kind, then, for sheets still alone on both sides,
// by the cells they share at the same places), emits
// `SheetAdded` / `SheetRemoved` / `SheetRenamed`, and runs the grid diff of
// every pair, in the byte order of the pairs' lower-cased names. Defined
// names, charts, VBA modules and queries are the callers' business.
#pragma once

#include <expected>
#include <span>

#include "core/src/common/string_pool.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_report.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/engine/hardening.h"
#include "core/src/workbook/workbook.h"

namespace gridlark {

// Calls `sink.begin` once with the pool's texts, never `finish`; interns
// nothing. Sheet operations bypass `max_ops` but are counted. The time and
// operation limits end the walk early (a warning, no error).
// Errors: the sink's `SinkError`, or the grid diff's error (`LimitsExceeded`
// under `return_error`), unchanged; the rest of the diff is not run.
//
// Example:
//   VecSink sink;
//   auto summary = diff_workbooks_streaming(old_wb.sheets, new_wb.sheets, pool, config, sink,
//                                           nullptr);
[[nodiscard]] std::expected<DiffSummary, DiffError> diff_workbooks_streaming(
    std::span<const Sheet> old_sheets, std::span<const Sheet> new_sheets, const StringPool& pool,
    const DiffConfig& config, DiffSink& sink, ProgressCallback* progress);

}  // namespace gridlark
