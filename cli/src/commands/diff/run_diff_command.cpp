#include "cli/src/commands/diff/run_diff_command.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "cli/src/commands/diff/cell_estimate.h"
#include "cli/src/commands/diff/diff_plan.h"
#include "cli/src/commands/not_available.h"
#include "cli/src/commands/open_input.h"
#include "cli/src/output/std_streams.h"
#include "cli/src/progress/progress_reporter.h"

namespace gridlark {
namespace {

// A large `json` run would hold every operation in memory; it streams JSON
// lines instead unless the user insisted on JSON (or asked for git-diff text,
// which never switches).
OutputFormat output_format_for(const DiffArgs& args, std::uint64_t estimate) {
  if (estimate < kLargeModeThreshold || args.format != OutputFormat::Json || args.force_json ||
      args.git_diff) {
    return args.format;
  }
  write_stderr(fmt::format("Warning: estimated {} cells; switching to JSONL output. Use --force-json to keep JSON.\n",
                           estimate));
  return OutputFormat::Jsonl;
}

}  // namespace

std::expected<int, CliError> run_diff_command(const DiffArgs& args, bool verbose) {
  std::expected<DiffPlan, CliError> plan = plan_diff(args, verbose);
  if (!plan) return std::unexpected(plan.error());
  // NEW is not opened when OLD fails.
  std::expected<WorkbookPackage, CliError> old_input = open_input(args.old_path, plan->kind, "old");
  if (!old_input) return std::unexpected(std::move(old_input.error()));
  std::expected<WorkbookPackage, CliError> new_input = open_input(args.new_path, plan->kind, "new");
  if (!new_input) return std::unexpected(std::move(new_input.error()));
  if (args.database) return std::unexpected(not_available_yet("Database mode"));

  const OutputFormat format =
      output_format_for(args, estimate_cell_count(old_input->workbook.sheets, new_input->workbook.sheets));
  std::optional<ProgressReporter> reporter;
  if (args.progress) reporter.emplace();

  switch (format) {
    case OutputFormat::Outcome:
      return std::unexpected(not_available_yet("The outcome output"));
    case OutputFormat::Payload:
      return std::unexpected(not_available_yet("The payload output"));
    case OutputFormat::Jsonl:
      return std::unexpected(not_available_yet("The JSON lines output"));
    case OutputFormat::Text:
    case OutputFormat::Json:
      break;
  }
  return std::unexpected(not_available_yet("The workbook diff"));
}

}  // namespace gridlark
