// The program entry: parse, answer --version and the bare program name,
// dispatch to the named command, print its final error and pick the exit code.
#pragma once

#include <span>
#include <string>

#include "cli/src/output/error_chain.h"

namespace gridlark {

// Runs one command line (`args` as argv, program name first) and returns the
// process exit code: 0 / 1 from the commands, 2 for usage and other errors,
// 3 for an error whose chain holds the engine's internal error.
[[nodiscard]] int cli_main(std::span<const char* const> args);

// "gridlark 0.1.0\n", and with `verbose` the features, presets and
// large-mode threshold lines.
[[nodiscard]] std::string version_text(bool verbose);

// Whether the error or any cause in its chain is the engine's InternalError
// (other DiffError kinds do not stop the walk).
[[nodiscard]] bool is_internal_diff_error(const CliError& error);

// The exit code of a command that ended with `error`: 3 when
// `is_internal_diff_error`, else 2.
[[nodiscard]] int error_exit_code(const CliError& error);

}  // namespace gridlark
