/*
 * Finds a sheet by a linear scan that lowers the wanted name once and each visited sheet's name
 * anew, returning a pointer into the caller's span.
 */
#include "core/src/model/workbook/sheet_lookup.h"

#include <string>

#include "core/src/model/workbook/name_order.h"

namespace gridlark {

const Sheet* find_sheet_by_lowered_name(std::span<const Sheet> sheets, std::string_view name,
                                        const StringPool& pool) {
  const std::string lowered = unicode_lower(name);
  for (const Sheet& sheet : sheets) {
    if (unicode_lower(pool.resolve(sheet.name)) == lowered) return &sheet;
  }
  return nullptr;
}

}  // namespace gridlark
