#include "cli/src/commands/diff/run_diff_command.h"

#include "cli/src/commands/diff/diff_plan.h"
#include "cli/src/commands/not_available.h"
#include "cli/src/commands/open_input.h"

namespace gridlark {

std::expected<int, CliError> run_diff_command(const DiffArgs& args, bool verbose) {
  std::expected<DiffPlan, CliError> plan = plan_diff(args, verbose);
  if (!plan) return std::unexpected(plan.error());
  // NEW is not opened when OLD fails.
  std::expected<WorkbookPackage, CliError> old_input = open_input(args.old_path, plan->kind, "old");
  if (!old_input) return std::unexpected(std::move(old_input.error()));
  std::expected<WorkbookPackage, CliError> new_input = open_input(args.new_path, plan->kind, "new");
  if (!new_input) return std::unexpected(std::move(new_input.error()));
  return std::unexpected(not_available_yet("The workbook diff"));
}

}  // namespace gridlark
