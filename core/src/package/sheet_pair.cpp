/*
 * Looks up one sheet name in two workbooks without regard to case and, if either lacks it, fails
 * with the names that do exist. Sheet names are ids, so `pool` must be the one they were interned
 * into.
 */
#include "core/src/package/sheet_pair.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/src/workbook/name_order.h"

namespace gridlark {
namespace {

// `lowered` must already be lower case; the first match in workbook order wins.
const Sheet* find_lowered(const Workbook& wb, const std::string& lowered, const StringPool& pool) {
  for (const Sheet& sheet : wb.sheets) {
    if (unicode_lower(pool.resolve(sheet.name)) == lowered) return &sheet;
  }
  return nullptr;
}

}  // namespace

std::expected<SheetPair, DiffError> find_sheet_pair(const Workbook& old_wb, const Workbook& new_wb,
                                                    std::string_view name, const StringPool& pool) {
  const std::string lowered = unicode_lower(name);
  const Sheet* old_sheet = find_lowered(old_wb, lowered, pool);
  const Sheet* new_sheet = find_lowered(new_wb, lowered, pool);
  // The pair takes the old spelling: "Sheet1" against "SHEET1" gives "Sheet1".
  if (old_sheet != nullptr && new_sheet != nullptr) return SheetPair{old_sheet, new_sheet, old_sheet->name};

  std::vector<std::string> available;
  std::set<std::string> seen;
  for (const Sheet& sheet : old_wb.sheets) {
    available.emplace_back(pool.resolve(sheet.name));
    seen.insert(unicode_lower(available.back()));
  }
  for (const Sheet& sheet : new_wb.sheets) {
    const std::string_view text = pool.resolve(sheet.name);
    // A sheet in both workbooks is listed once, in the old spelling.
    if (seen.insert(unicode_lower(text)).second) available.emplace_back(text);
  }
  std::ranges::stable_sort(available);
  return std::unexpected(DiffError::sheet_not_found(std::string(name), std::move(available)));
}

bool has_sheet_named_data(const Workbook& wb, const StringPool& pool) {
  return find_lowered(wb, "data", pool) != nullptr;
}

}  // namespace gridlark
