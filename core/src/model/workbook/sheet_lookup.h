// A sheet looked up by name as a user types it: case-insensitively, by full
// Unicode lower-casing of both names.
#pragma once

#include <span>
#include <string_view>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

// The first of `sheets` whose lower-cased name equals the lower-cased
// `name`, or null.
[[nodiscard]] const Sheet* find_sheet_by_lowered_name(std::span<const Sheet> sheets, std::string_view name,
                                                      const StringPool& pool);

}  // namespace gridlark
