// The command-line definitions of `gridlark` and their parse into `Cli`.
//
// CLI11 does the parsing and writes the help; this module wraps it so that
// the process contract holds: a help request ends with 0 and every usage
// error with 2 (CLI11's own codes are 100 and up), enumerated values match
// exactly, and the limit options take plain decimal digits only.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/src/args/cli_args.h"

namespace gridlark {

// Why parsing ended without a record, and what to print before exiting.
struct ParseStop {
  int exit_code = 2;     // 0 after help, 2 after a usage error
  std::string out_text;  // for standard output (help)
  std::string err_text;  // for standard error (usage error)
};

// The whole command line: program "gridlark", `--version`, `-v/--verbose`
// and the subcommands of `build_subcommands`.
[[nodiscard]] std::unique_ptr<CLI::App> build_cli_command();

// Adds `diff`, `info` and `pbip` (with `normalize` and `diff`) to `app`.
void build_subcommands(CLI::App& app);

// Parses `args` (the program name first, as in argv). Returns the complete
// record, or the stop: help (exit 0, text for standard output) or a usage
// error (exit 2, text for standard error).
// Example: parse_cli_args({"gridlark", "diff", "a.xlsx", "b.xlsx"}).
[[nodiscard]] std::expected<Cli, ParseStop> parse_cli_args(std::span<const char* const> args);

// The top-level help, the text that `gridlark --help` prints.
[[nodiscard]] std::string top_level_help();

}  // namespace gridlark
