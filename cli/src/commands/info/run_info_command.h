// `gridlark info PATH`: describes one workbook or Power BI package.
#pragma once

#include <expected>

#include "cli/src/cli_args.h"
#include "cli/src/error_chain.h"

namespace gridlark {

// Returns exit code 0 or the error that ends the run.
[[nodiscard]] std::expected<int, CliError> run_info_command(const InfoArgs& args);

}  // namespace gridlark
