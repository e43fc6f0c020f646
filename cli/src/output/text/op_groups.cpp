/*
 * Sorts a report's operations into sections by their kind, storing pointers into report.ops in
 * report order.
 */
#include "cli/src/output/text/op_groups.h"

#include <variant>

#include "cli/src/output/text/report_texts.h"
#include "core/src/diff/op_kinds.h"

namespace gridlark {
namespace {

// Every grid and chart operation has a `sheet` field.
StringId sheet_of(const DiffOp& op) {
  return std::visit(
      [](const auto& record) -> StringId {
        if constexpr (requires { record.sheet; }) {
          return record.sheet;
        } else {
          // Only satisfies the return type; group_ops asks for the sheet of grid and chart
          // operations alone.
          return 0;
        }
      },
      op);
}

}  // namespace

OpGroups group_ops(const DiffReport& report) {
  OpGroups groups;
  for (const DiffOp& op : report.ops) {
    switch (op_kind(op).section) {
      case OpSection::SheetGrid:
      // The key is the text, so different ids without text share one "<unknown>" section.
      case OpSection::SheetChart: groups.sheets[text_or_unknown(report.strings, sheet_of(op))].push_back(&op); break;
      case OpSection::Workbook: groups.workbook.push_back(&op); break;
      case OpSection::PowerQuery: groups.power_query.push_back(&op); break;
      case OpSection::Model: groups.model.push_back(&op); break;
    }
  }
  return groups;
}

}  // namespace gridlark
