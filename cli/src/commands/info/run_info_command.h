// `gridlark info PATH`: describes one input: for a workbook its file name,
// the number of its sheets and one line per sheet with its kind; for a Power
// BI package the line "PBIX/PBIT: {file name}". With `--queries`, the
// Power Query block follows (power_query_info.h).
//
// Example output:
//   Workbook: book.xlsx
//   Sheets: 2
//   - Data (worksheet)
//   - Plot (chart)
#pragma once

#include <expected>

#include "cli/src/args/cli_args.h"
#include "cli/src/output/error_chain.h"

namespace gridlark {

// Returns exit code 0 or the error that ends the run:
//  - "Unsupported input extension: {path}" for an extension that is neither a
//    workbook's nor a Power BI package's;
//  - the opening errors of `open_input_listing` with the label "input" (a
//    workbook's shared strings and worksheets are not read, so their faults
//    do not show);
//  - the write error when standard output fails (lines already written stay).
[[nodiscard]] std::expected<int, CliError> run_info_command(const InfoArgs& args);

}  // namespace gridlark
