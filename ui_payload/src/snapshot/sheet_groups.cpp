/*
 * Works out from a report which sheets changed and which operations belong to each. The touched
 * set goes by id but the groups go by name, so two ids with one name share a group. The groups
 * point into the report's operations, which must stay in place while they are used.
 */
#include "ui_payload/src/snapshot/sheet_groups.h"

namespace gridlark {

TouchedSheets touched_sheet_set(const std::vector<DiffOp>& ops) {
  TouchedSheets touched;
  for (const DiffOp& op : ops) {
    if (const std::optional<StringId> sheet = grid_op_sheet(op)) touched.insert(*sheet);
    // The old workbook holds a renamed sheet under its former name, so without this id its old
    // side would get no preview.
    if (const auto* renamed = std::get_if<SheetRenamed>(&op)) touched.insert(renamed->from);
  }
  return touched;
}

std::string_view sheet_name_in(const TextTable& strings, StringId id) {
  return id < strings.size() ? strings[id] : kUnknownSheetName;
}

SheetOpGroups sheet_op_groups(const DiffReport& report) {
  SheetOpGroups groups;
  for (const DiffOp& op : report.ops) {
    const std::optional<StringId> sheet = grid_op_sheet(op);
    if (!sheet) continue;
    const std::string_view name = sheet_name_in(report.strings, *sheet);
    auto found = groups.find(name);
    if (found == groups.end()) found = groups.emplace(std::string(name), std::vector<const DiffOp*>{}).first;
    found->second.push_back(&op);
  }
  return groups;
}

std::span<const DiffOp* const> group_of(const SheetOpGroups& groups, std::string_view name) {
  const auto found = groups.find(name);
  if (found == groups.end()) return {};
  return found->second;
}

}  // namespace gridlark
