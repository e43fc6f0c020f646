// The `diff` roads that end in an interface document: `-f payload` and
// `-f outcome` for two opened workbooks or two Power BI packages, and the pieces of the outcome that
// database mode assembles the same way.
#pragma once

#include <expected>
#include <string_view>

#include "cli/src/args/cli_args.h"
#include "cli/src/output/error_chain.h"
#include "cli/src/progress/progress_reporter.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_report.h"
#include "core/src/model/pbix_package/pbix_package.h"
#include "core/src/model/workbook/workbook.h"
#include "ui_payload/src/outcome/diff_outcome.h"

namespace gridlark {

// 1 when the report holds an operation or is incomplete, else 0.
[[nodiscard]] int report_exit_code(const DiffReport& report);

// The labels of OLD and NEW as the outcome's summary shows them.
[[nodiscard]] OutcomeLabels outcome_labels(std::string_view old_path, std::string_view new_path);

// The configuration echo: the preset and the run's limits.
[[nodiscard]] OutcomeConfig outcome_config(Preset preset, const DiffConfig& config);

// The diff (with progress when `reporter` is set), the end of the progress
// line, the warnings, then the refusal of `--metrics-json` before anything
// is written; else the payload on standard output. Exit code from the report.
[[nodiscard]] std::expected<int, CliError> run_payload_route(const WorkbookPackage& old_input,
                                                             const WorkbookPackage& new_input, const DiffArgs& args,
                                                             const DiffConfig& config, ProgressReporter* reporter);
// Two packages: the package diff's report alone, without progress (a
// reporter only has its line ended).
[[nodiscard]] std::expected<int, CliError> run_payload_route(const PbixPackage& old_input,
                                                             const PbixPackage& new_input, const DiffArgs& args,
                                                             const DiffConfig& config, ProgressReporter* reporter);

// A `large` run streams the diff into counters (whatever --force-json says);
// otherwise the payload is built and counted. `--metrics-json` is ignored.
// Errors: "Streaming diff failed" over the engine's error (large runs), the
// write error of standard output.
[[nodiscard]] std::expected<int, CliError> run_outcome_route(const WorkbookPackage& old_input,
                                                             const WorkbookPackage& new_input, const DiffArgs& args,
                                                             Preset preset, const DiffConfig& config, bool large,
                                                             ProgressReporter* reporter);
// Two packages are never large: the outcome is always counted from the
// payload of the package diff.
[[nodiscard]] std::expected<int, CliError> run_outcome_route(const PbixPackage& old_input,
                                                             const PbixPackage& new_input, const DiffArgs& args,
                                                             Preset preset, const DiffConfig& config,
                                                             ProgressReporter* reporter);

}  // namespace gridlark
