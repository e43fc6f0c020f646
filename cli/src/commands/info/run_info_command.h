// `gridlark info PATH`: describes one workbook: its file name, the number of
// its sheets and one line per sheet with its kind.
//
// Example output:
//   Workbook: book.xlsx
//   Sheets: 2
//   - Data (worksheet)
//   - Plot (chart)
#pragma once

#include <expected>

#include "cli/src/cli_args.h"
#include "cli/src/error_chain.h"

namespace gridlark {

// Returns exit code 0 or the error that ends the run:
//  - "Unsupported input extension: {path}" for an extension that is neither a
//    workbook's nor a Power BI package's;
//  - "--queries is not available yet" with `--queries` (nothing is opened);
//  - the opening errors of `open_input` with the label "input" (a Power BI
//    package cannot be opened yet);
//  - the write error when standard output fails (lines already written stay).
[[nodiscard]] std::expected<int, CliError> run_info_command(const InfoArgs& args);

}  // namespace gridlark
