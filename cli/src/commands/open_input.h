// Opening one input of a command: the whole file read under the container
// limits into a WorkbookPackage, every text interned into the calling
// thread's pool. Errors keep their typed causes in the chain so that the
// program entry can still recognise them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "cli/src/commands/diff/host_kind.h"
#include "cli/src/error_chain.h"
#include "core/src/workbook/workbook.h"

namespace gridlark {

// `label` is "old", "new" or "input". Errors:
//  - "Failed to open {label} file: {path}" over the operating system's error
//    (a missing file, a directory, no permission);
//  - "Failed to parse {label} workbook: {path}" over the PackageError;
//  - for a Power BI package, "Opening Power BI packages is not available yet".
[[nodiscard]] std::expected<WorkbookPackage, CliError> open_input(const std::string& path, HostKind kind,
                                                                  std::string_view label);

}  // namespace gridlark
