/*
 * Diffs two opened inputs and ends in one JSON document on standard output. The payload road holds
 * the whole report; the outcome road wraps that same payload with a summary, or, for a large
 * workbook run, streams the operations into counters and holds no report. On all roads the
 * progress line is ended before the warnings are printed, and the stdout lock is taken only after
 * the diff is done. A failed write returns its error in place of the exit code.
 */
#include "cli/src/commands/diff/document_routes.h"

#include <utility>

#include "cli/src/commands/diff/document_writers.h"
#include "cli/src/commands/diff/json_lines_run.h"
#include "cli/src/commands/diff/print_warnings.h"
#include "cli/src/commands/input_labels.h"
#include "cli/src/output/std_streams.h"
#include "core/src/engine/diff_entry.h"
#include "core/src/output/json/summary_sink.h"
#include "ui_payload/src/lib/ui_payload.h"

namespace gridlark {
namespace {

// Overloaded on the package type so that the routes below read the same for workbooks and
// packages. `reporter` may be null, which means no progress line to end.
UiPayload payload_of(const WorkbookPackage& old_input, const WorkbookPackage& new_input, const DiffConfig& config,
                     ProgressReporter* reporter) {
  UiPayload payload = build_payload_workbooks(old_input, new_input, config, reporter);
  if (reporter != nullptr) reporter->finish_progress_line();
  return payload;
}

// The package diff reports no progress; a bar line is still ended.
UiPayload payload_of(const PbixPackage& old_input, const PbixPackage& new_input, const DiffConfig& config,
                     ProgressReporter* reporter) {
  UiPayload payload = build_payload_pbix(old_input, new_input, config);
  if (reporter != nullptr) reporter->finish_progress_line();
  return payload;
}

std::expected<int, CliError> write_payload_route(const UiPayload& payload, const DiffArgs& args) {
  print_warnings(payload.report.warnings);
  // Tested after the warnings and before the lock: a refused run still shows its warnings but
  // leaves standard output untouched.
  if (args.metrics_json) {
    return std::unexpected(CliError("--metrics-json requires gridlark to be built with --features perf-metrics"));
  }
  StdoutLock lock;
  if (auto written = write_payload_json(lock, payload); !written) return std::unexpected(written.error());
  return report_exit_code(payload.report);
}

// The outcome of a run whose whole report is held: counted from the
// payload, which the document carries.
DiffOutcome payload_outcome(UiPayload payload, OutcomeLabels labels) {
  DiffOutcome outcome;
  // The summary is counted while `payload` is still whole; the move into the outcome has to stay
  // last, since the warnings are read from it too.
  outcome.summary = outcome_from_payload(payload, std::move(labels));
  print_warnings(payload.report.warnings);
  outcome.payload = std::move(payload);
  return outcome;
}

std::expected<int, CliError> write_outcome_route(DiffOutcome& outcome, Preset preset, const DiffConfig& config,
                                                 int exit_code) {
  // Both modes get their configuration here, so `outcome` arrives with summary and, in payload
  // mode, payload set, but without `config`. The exit code comes in ready-made because the two
  // modes derive it from different data.
  outcome.config = outcome_config(preset, config);
  StdoutLock lock;
  if (auto written = write_outcome_json(lock, outcome); !written) return std::unexpected(written.error());
  return exit_code;
}

// Large inputs: only counters are kept while the diff streams. The sink is
// spent here, on this thread, so it borrows the thread's pool.
std::expected<DiffOutcome, CliError> large_outcome(const WorkbookPackage& old_input,
                                                   const WorkbookPackage& new_input, const DiffConfig& config,
                                                   ProgressReporter* reporter, OutcomeLabels labels) {
  SummarySink sink = new_summary_sink(PoolTexts::Borrowed);
  // The sink is passed to the run as an lvalue and filled during the diff; it is moved into the
  // summary below once the run has succeeded.
  std::expected<DiffSummary, DiffError> summary =
      diff_workbooks(old_input, new_input, DiffRun{config, sink, reporter});
  if (!summary) return std::unexpected(streaming_diff_failure(summary.error()));
  if (reporter != nullptr) reporter->finish_progress_line();
  DiffOutcome outcome{.mode = OutcomeMode::Large};
  outcome.summary = outcome_from_summary(std::move(sink), std::move(*summary), std::move(labels));
  // Read through the outcome, because `summary` was moved from in the line above.
  print_warnings(outcome.summary->warnings);
  return outcome;
}

}  // namespace

// An empty list of operations is not enough for 0: a run stopped by a limit may have found nothing
// yet, so an incomplete report gives 1.
int report_exit_code(const DiffReport& report) { return report.ops.empty() && report.complete ? 0 : 1; }

OutcomeLabels outcome_labels(std::string_view old_path, std::string_view new_path) {
  InputLabels labels = input_labels(old_path, new_path);
  return OutcomeLabels{.old_path = std::move(labels.old_path),
                       .new_path = std::move(labels.new_path),
                       .old_name = std::move(labels.old_name),
                       .new_name = std::move(labels.new_name)};
}

OutcomeConfig outcome_config(Preset preset, const DiffConfig& config) {
  OutcomePreset echoed = OutcomePreset::Balanced;
  // There is no default case, so a compiler that checks enum switches can point here when Preset
  // gains a value; until it has a case, such a value would be echoed as balanced.
  switch (preset) {
    case Preset::Fastest:
      echoed = OutcomePreset::Fastest;
      break;
    case Preset::Balanced:
      echoed = OutcomePreset::Balanced;
      break;
    case Preset::MostPrecise:
      echoed = OutcomePreset::MostPrecise;
      break;
  }
  return outcome_config_echo(echoed, config);
}

std::expected<int, CliError> run_payload_route(const WorkbookPackage& old_input, const WorkbookPackage& new_input,
                                               const DiffArgs& args, const DiffConfig& config,
                                               ProgressReporter* reporter) {
  return write_payload_route(payload_of(old_input, new_input, config, reporter), args);
}

std::expected<int, CliError> run_payload_route(const PbixPackage& old_input, const PbixPackage& new_input,
                                               const DiffArgs& args, const DiffConfig& config,
                                               ProgressReporter* reporter) {
  return write_payload_route(payload_of(old_input, new_input, config, reporter), args);
}

std::expected<int, CliError> run_outcome_route(const WorkbookPackage& old_input, const WorkbookPackage& new_input,
                                               const DiffArgs& args, Preset preset, const DiffConfig& config,
                                               bool large, ProgressReporter* reporter) {
  OutcomeLabels labels = outcome_labels(args.old_path, args.new_path);
  if (large) {
    std::expected<DiffOutcome, CliError> counted = large_outcome(old_input, new_input, config, reporter, std::move(labels));
    if (!counted) return std::unexpected(std::move(counted.error()));
    // The rule of report_exit_code applied to counters, as no report exists here: 0 operations
    // with `complete` false still gives 1. `summary` is set on every successful return of
    // large_outcome.
    const int exit_code = counted->summary->op_count != 0 || !counted->summary->complete ? 1 : 0;
    return write_outcome_route(*counted, preset, config, exit_code);
  }
  DiffOutcome outcome = payload_outcome(payload_of(old_input, new_input, config, reporter), std::move(labels));
  // The payload was moved into `outcome`, so the report is read from there; payload_outcome always
  // sets it, which makes the dereference valid.
  return write_outcome_route(outcome, preset, config, report_exit_code(outcome.payload->report));
}

std::expected<int, CliError> run_outcome_route(const PbixPackage& old_input, const PbixPackage& new_input,
                                               const DiffArgs& args, Preset preset, const DiffConfig& config,
                                               ProgressReporter* reporter) {
  OutcomeLabels labels = outcome_labels(args.old_path, args.new_path);
  DiffOutcome outcome = payload_outcome(payload_of(old_input, new_input, config, reporter), std::move(labels));
  return write_outcome_route(outcome, preset, config, report_exit_code(outcome.payload->report));
}

}  // namespace gridlark
