// `gridlark pbip normalize PATH` and `gridlark pbip diff OLD NEW`.
#pragma once

#include <expected>

#include "cli/src/args/cli_args.h"
#include "cli/src/output/error_chain.h"

namespace gridlark {

// Returns exit code 0, or 2 for a fallback with --fail-on-error, or an error.
[[nodiscard]] std::expected<int, CliError> run_pbip_normalize(const PbipNormalizeArgs& args);

// Returns exit code 1 when a changed document could not be read or parsed, else 0, or an error.
[[nodiscard]] std::expected<int, CliError> run_pbip_diff(const PbipDiffArgs& args);

}  // namespace gridlark
