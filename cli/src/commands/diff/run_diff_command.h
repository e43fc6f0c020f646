// `gridlark diff OLD NEW`: plans the run, then opens and compares the inputs.
#pragma once

#include <expected>

#include "cli/src/args/cli_args.h"
#include "cli/src/output/error_chain.h"

namespace gridlark {

// Returns the exit code (0 no difference, 1 differences or an incomplete
// result) or the error that ends the run.
[[nodiscard]] std::expected<int, CliError> run_diff_command(const DiffArgs& args, bool verbose);

}  // namespace gridlark
