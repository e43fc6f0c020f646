// Proposes key columns for a sheet when the user gave none. Row 0 is the
// header; the data rows are the rest (a one-row grid uses its only row as
// both). Columns that are filled in every data row are candidates; a column
// whose header reads like an identifier ("id", "Customer_ID", "sku", "key")
// is preferred; unique single columns beat unique pairs of columns. Any
// ambiguity gives no key, and the caller decides what to do.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

// Empty, one column, or two columns in ascending order. Reads the grid and
// the pool only. Each column is read once for filling and distinctness; the
// pair search looks at the first six candidates only (15 pairs at most).
// Example: headers ID, Name, Qty with distinct ids give {0}.
std::vector<std::uint32_t> detect_key_columns(const Grid& grid, const StringPool& pool);

// `text` without the Unicode white space at both ends.
std::string_view trim_unicode_space(std::string_view text);

// True when the header cell (row 0, `col`) is text that, with Unicode white
// space trimmed at both ends and fully lower-cased, is "key" or "sku",
// contains "_id" or ends with "id" (so "ID", "Customer_ID", "userid" and
// "Paid" all count).
bool header_looks_like_id(const Grid& grid, const StringPool& pool, std::uint32_t col);

}  // namespace gridlark
