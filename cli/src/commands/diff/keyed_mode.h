// `diff --database`: one sheet of two workbooks compared as a table whose
// rows are identified by key columns, given with --keys or detected with
// --auto-keys, written in any output format. No progress is reported.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/src/args/cli_args.h"
#include "cli/src/output/error_chain.h"
#include "cli/src/output/text/detail_level.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// The first sheet whose lower-cased name equals the lower-cased `name`.
// Error: "Sheet '{name}' not found. Available sheets: {names, joined by ", "}".
// Borrows the thread's pool.
[[nodiscard]] std::expected<const Sheet*, CliError> find_sheet_by_name(std::span<const Sheet> sheets,
                                                                       std::string_view name);

// The zero-based columns of a --keys text ("A,C", " a , b "), in order.
// Errors: "Invalid --keys: empty column token in '{text}'", "Invalid --keys:
// '{piece}' is not a valid column letter (must be letters only, e.g. A, B,
// AA)", "Column '{piece}' is out of range", "Invalid --keys: duplicate
// column '{piece}'".
[[nodiscard]] std::expected<std::vector<std::uint32_t>, CliError> parse_key_columns(std::string_view text);

// After a run whose keys could not be used, one hint on standard error:
// with --auto-keys to name the keys; with --keys the detected keys, if any.
void keyed_mode_fallback(std::span<const std::string> warnings, bool auto_keys, std::string_view sheet_name,
                            std::span<const Sheet> old_sheets);

// The whole run. Exit code 1 when anything differs or the result is
// incomplete, else 0.
[[nodiscard]] std::expected<int, CliError> run_keyed_mode(const WorkbookPackage& old_input,
                                                             const WorkbookPackage& new_input, const DiffArgs& args,
                                                             const DiffConfig& config, Preset preset,
                                                             DetailLevel detail);

}  // namespace gridlark
