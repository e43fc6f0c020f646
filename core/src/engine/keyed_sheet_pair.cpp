/*
 * Finds the sheet to compare in both workbooks by its lower-cased name, or reports which names
 * could have been asked for.
 */
#include "core/src/engine/keyed_sheet_pair.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/src/model/workbook/name_order.h"
#include "core/src/model/workbook/sheet_lookup.h"

namespace gridlark {

// The result points into the two workbooks' sheet lists, so both must outlive it unchanged.
std::expected<KeyedSheetPair, DiffError> find_sheet_pair(const Workbook& old_wb, const Workbook& new_wb,
                                                         std::string_view name, const StringPool& pool) {
  const Sheet* old_sheet = find_sheet_by_lowered_name(old_wb.sheets, name, pool);
  const Sheet* new_sheet = find_sheet_by_lowered_name(new_wb.sheets, name, pool);
  if (old_sheet != nullptr && new_sheet != nullptr) return KeyedSheetPair{old_sheet, new_sheet, old_sheet->name};

  // Reached also when just one side lacks the sheet, so the list may contain the requested name
  // itself.
  std::vector<std::string> available;
  std::set<std::string> seen;
  for (const Sheet& sheet : old_wb.sheets) {
    available.emplace_back(pool.resolve(sheet.name));
    seen.insert(unicode_lower(available.back()));
  }
  for (const Sheet& sheet : new_wb.sheets) {
    const std::string_view text = pool.resolve(sheet.name);
    // Old "Data" with new "DATA" and "Notes" lists "Data" and "Notes": the old spelling wins.
    if (seen.insert(unicode_lower(text)).second) available.emplace_back(text);
  }
  std::ranges::stable_sort(available);
  return std::unexpected(DiffError::sheet_not_found(std::string(name), std::move(available)));
}

bool has_sheet_named_data(const Workbook& wb, const StringPool& pool) {
  return find_sheet_by_lowered_name(wb.sheets, "data", pool) != nullptr;
}

}  // namespace gridlark
