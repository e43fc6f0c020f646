// Two xlsx packages held in memory, opened into the thread's pool (which the
// caller must not hold), for tests that diff what the test writer built.
#pragma once

#include <string_view>
#include <utility>

#include "core/src/model/workbook/workbook.h"

namespace gridlark::testing {

// A package that does not open fails the calling test and comes back empty.
std::pair<WorkbookPackage, WorkbookPackage> open_xlsx_pair(std::string_view old_xlsx, std::string_view new_xlsx);

}  // namespace gridlark::testing
