// The JSON-lines road of `diff`: the operations of two workbooks written as
// one JSON line each while the comparison runs, so that a diff of millions
// of cells never holds its grid operations in memory. Only the object
// operations (defined names, charts, VBA modules), which are few, are held:
// they are computed before the grid diff, so that every text they refer to
// is in the header's string table, and written after it.
//
// Standard output carries, in order: the header line, the sheet and grid
// operations in the engine's order, then the defined-name, chart and VBA
// module operations (two Power BI packages: the header, the query and then the
// model operations). Standard error carries the progress output, the end of
// the progress line and then the warnings.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "cli/src/output/error_chain.h"
#include "cli/src/progress/progress_reporter.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/model/pbix_package/pbix_package.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// "Streaming diff failed" over the engine's error; borrows the thread's pool
// to name the error's texts, so the caller must not hold it.
[[nodiscard]] CliError streaming_diff_failure(const DiffError& error);

// Holds the standard-output lock for the whole run and borrows the calling
// thread's pool (the inputs must have been opened on this thread) from the
// object diffs until the binding warnings are added. `reporter` may be null.
//
// Returns 1 when any operation was written or the result is incomplete (a
// limit was reached, a binding warning was added), else 0. Errors:
//  - "Streaming diff failed" over the engine's `DiffError` when the grid diff
//    fails or the sink cannot write (lines already written stay written);
//  - the write error itself when the final flush of standard output fails;
//  - with `metrics_path`, "--metrics-json requires gridlark to be built with
//    --features perf-metrics", after every line is written and without
//    printing the warnings.
//
// Example:
//   auto code = run_diff_streaming_jsonl(*old_input, *new_input, config, reporter.get(),
//                                        args.metrics_json);
[[nodiscard]] std::expected<int, CliError> run_diff_streaming_jsonl(
    const WorkbookPackage& old_input, const WorkbookPackage& new_input, const DiffConfig& config,
    ProgressReporter* reporter, const std::optional<std::string>& metrics_path);

// The same for two Power BI packages: the header, the query operations, then
// the model operations. The reporter sees only the phase "m_diff" at 0.0 and
// at 1.0 (also when the diff fails).
[[nodiscard]] std::expected<int, CliError> run_diff_streaming_jsonl(
    const PbixPackage& old_input, const PbixPackage& new_input, const DiffConfig& config,
    ProgressReporter* reporter, const std::optional<std::string>& metrics_path);

}  // namespace gridlark
