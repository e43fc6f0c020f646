// The VBA project part of a macro-enabled workbook, read from the package and
// handed to the compound-file reader.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/package_error/package_error.h"

namespace gridlark {

// The package's VBA modules: none when it has no "xl/vbaProject.bin".
// Example: `auto modules = read_vba_modules(container, pool);`
// Errors: Container holding the container's error when the part cannot be
// read (a limit included); UnsupportedFormat "failed to parse
// xl/vbaProject.bin: {}" with read_vba_project's text.
[[nodiscard]] std::expected<std::optional<std::vector<VbaModule>>, PackageError>
read_vba_modules(ZipContainer& container, StringPool& pool);

}  // namespace gridlark
