#include "cli/src/commands/diff/run_diff_command.h"

#include <unistd.h>

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "cli/src/commands/diff/cell_estimate.h"
#include "cli/src/commands/diff/diff_plan.h"
#include "cli/src/commands/diff/document_routes.h"
#include "cli/src/commands/diff/document_writers.h"
#include "cli/src/commands/diff/json_lines_run.h"
#include "cli/src/commands/diff/keyed_mode.h"
#include "cli/src/commands/diff/print_warnings.h"
#include "cli/src/commands/open_input.h"
#include "cli/src/output/std_streams.h"
#include "cli/src/progress/progress_reporter.h"
#include "core/src/engine/diff_entry.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {
namespace {

// A large `json` run would hold every operation in memory; it streams JSON
// lines instead unless the user insisted on JSON (or asked for git-diff text,
// which never switches).
OutputFormat output_format_for(const DiffArgs& args, std::uint64_t estimate, ProgressReporter* reporter) {
  if (estimate < kLargeModeThreshold || args.format != OutputFormat::Json || args.force_json ||
      args.git_diff) {
    return args.format;
  }
  // The bar of the read stays above the warning; the next phase starts a new line.
  if (reporter != nullptr) reporter->finish_progress_line();
  write_stderr(fmt::format("Warning: estimated {} cells; switching to JSONL output. Use --force-json to keep JSON.\n",
                           estimate));
  return OutputFormat::Jsonl;
}

// Text, JSON or git-diff: the whole report is built by `diff`, then written.
// Engine trouble arrives as warnings of an incomplete report, never as an
// error. The report is written on this thread and gone before it ends, so
// it borrows the thread's pool rather than copy a large table of it.
template <class Diff>
std::expected<int, CliError> run_report_route(Diff diff, const DiffArgs& args, const DiffPlan& plan,
                                              OutputFormat format, ProgressReporter* reporter) {
  const DiffReport report = diff();
  if (reporter != nullptr) reporter->finish_progress_line();
  print_warnings(report.warnings);
  if (args.metrics_json) {
    return std::unexpected(CliError("--metrics-json requires gridlark to be built with --features perf-metrics"));
  }
  StdoutLock lock;
  if (auto written = write_report_document(lock, report, args, format, plan.detail); !written) {
    return std::unexpected(written.error());
  }
  return report_exit_code(report);
}

// Two Power BI packages: the package diff, whole for a report or a
// document, streamed for JSON lines.
std::expected<int, CliError> run_package_routes(const PbixPackage& old_input, const PbixPackage& new_input,
                                                const DiffArgs& args, const DiffPlan& plan,
                                                ProgressReporter* reporter) {
  switch (args.format) {
    case OutputFormat::Outcome:
      return run_outcome_route(old_input, new_input, args, plan.preset, plan.config, reporter);
    case OutputFormat::Payload:
      return run_payload_route(old_input, new_input, args, plan.config, reporter);
    case OutputFormat::Jsonl:
      return run_diff_streaming_jsonl(old_input, new_input, plan.config, reporter, args.metrics_json);
    case OutputFormat::Text:
    case OutputFormat::Json:
      break;
  }
  return run_report_route([&] { return package_report(old_input, new_input, plan.config, PoolTexts::Borrowed); },
                          args, plan, args.format, reporter);
}

}  // namespace

std::expected<int, CliError> run_diff_command(const DiffArgs& args, bool verbose) {
  std::expected<DiffPlan, CliError> plan = plan_diff(args, verbose);
  if (!plan) return std::unexpected(plan.error());
  // Reading the inputs is most of a large run, so progress starts before
  // OLD is opened. Database mode shows none.
  std::optional<ProgressReporter> reporter;
  if (args.progress && !args.database) reporter.emplace();
  ProgressReporter* const progress = reporter ? &*reporter : nullptr;
  if (progress != nullptr) progress->on_progress("read", 0.0f);
  std::expected<InputPair, CliError> inputs = open_input_pair(args.old_path, args.new_path, plan->kind, progress);
  if (!inputs) {
    if (progress != nullptr) progress->finish_progress_line();  // the error line starts a line of its own
    return std::unexpected(std::move(inputs.error()));
  }
  if (progress != nullptr) progress->on_progress("read", 1.0f);
  if (plan->kind == HostKind::Pbix) {
    // Packages are never large: no estimate, no switch to JSON lines.
    return run_package_routes(std::get<PbixPackage>(inputs->old_input), std::get<PbixPackage>(inputs->new_input),
                              args, *plan, progress);
  }
  const WorkbookPackage& old_workbook = std::get<WorkbookPackage>(inputs->old_input);
  const WorkbookPackage& new_workbook = std::get<WorkbookPackage>(inputs->new_input);
  if (args.database) {
    return run_keyed_mode(old_workbook, new_workbook, args, plan->config, plan->preset, plan->detail);
  }

  const std::uint64_t estimate = estimate_cell_count(old_workbook.workbook.sheets, new_workbook.workbook.sheets);
  const OutputFormat format = output_format_for(args, estimate, progress);
  const bool streams_ops =
      format == OutputFormat::Jsonl || (format == OutputFormat::Outcome && estimate >= kLargeModeThreshold);
  if (!streams_ops) plan->config = with_held_ops_limit(plan->config);

  switch (format) {
    case OutputFormat::Outcome:
      return run_outcome_route(old_workbook, new_workbook, args, plan->preset, plan->config,
                               estimate >= kLargeModeThreshold, progress);
    case OutputFormat::Payload:
      return run_payload_route(old_workbook, new_workbook, args, plan->config, progress);
    case OutputFormat::Jsonl:
      return run_diff_streaming_jsonl(old_workbook, new_workbook, plan->config, progress, args.metrics_json);
    case OutputFormat::Text:
    case OutputFormat::Json:
      break;
  }
  return run_report_route(
      [&] { return workbook_report(old_workbook, new_workbook, plan->config, progress, PoolTexts::Borrowed); }, args,
      *plan, format, progress);
}

}  // namespace gridlark
