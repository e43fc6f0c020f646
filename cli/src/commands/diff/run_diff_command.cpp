#include "cli/src/commands/diff/run_diff_command.h"

#include "cli/src/commands/diff/diff_plan.h"
#include "cli/src/commands/not_available.h"

namespace gridlark {

std::expected<int, CliError> run_diff_command(const DiffArgs& args, bool verbose) {
  std::expected<DiffPlan, CliError> plan = plan_diff(args, verbose);
  if (!plan) return std::unexpected(plan.error());
  return std::unexpected(not_available_yet("Opening input files"));
}

}  // namespace gridlark
