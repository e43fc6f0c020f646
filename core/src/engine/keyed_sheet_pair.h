// The sheet that database mode compares, looked up by name in both
// workbooks, case-insensitively by full Unicode lower-casing.
#pragma once

#include <expected>
#include <string_view>

#include "core/src/diff/diff_error.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/workbook.h"

namespace gridlark {

struct KeyedSheetPair {
  const Sheet* old_sheet = nullptr;
  const Sheet* new_sheet = nullptr;
  StringId sheet = 0;  // the old sheet's name, as the old workbook writes it
};

// The first sheet of each workbook whose lower-cased name equals the
// lower-cased request. Errors: `SheetNotFound` with the request as given and
// the old sheets' names, then the new names whose lower-cased form is new to
// the list, sorted by bytes.
[[nodiscard]] std::expected<KeyedSheetPair, DiffError> find_sheet_pair(const Workbook& old_wb,
                                                                       const Workbook& new_wb,
                                                                       std::string_view name,
                                                                       const StringPool& pool);

// Whether `wb` has a sheet whose lower-cased name is "data".
[[nodiscard]] bool has_sheet_named_data(const Workbook& wb, const StringPool& pool);

}  // namespace gridlark
