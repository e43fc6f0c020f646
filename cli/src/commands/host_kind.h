// The kind of an input, decided by its file extension alone (nothing is read).
#pragma once

#include <cstdint>
#include <string_view>

#include "cli/src/output/error_chain.h"

namespace gridlark {

enum class HostKind : std::uint8_t { Workbook = 0, Pbix = 1, Unsupported = 2 };

// The part of the file name after its last "." in ASCII lower case:
// "xlsx", "xlsm", "xltx", "xltm", "xlsb" give Workbook, "pbix", "pbit" give
// Pbix. No extension (no dot, a leading dot only as in ".xlsx", "..", a
// trailing "/") or any other extension gives Unsupported.
// Example: host_kind_from_extension("dir/Q1.XLSX") == HostKind::Workbook.
[[nodiscard]] HostKind host_kind_from_extension(std::string_view path);

// Whether the file name has no extension at all (as "/dev/null" or
// "/dev/fd/63"), rather than one that is not known (as "data.csv" or "book.").
[[nodiscard]] bool has_no_extension(std::string_view path);

// The diff command's "unsupported input extension: {path}".
[[nodiscard]] CliError unsupported_input_extension_error(std::string_view path);

// The info command's "Unsupported input extension: {path}".
[[nodiscard]] CliError unsupported_extension_error(std::string_view path);

}  // namespace gridlark
