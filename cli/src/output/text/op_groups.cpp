#include "cli/src/output/text/op_groups.h"

#include <variant>

#include "cli/src/output/text/report_texts.h"

namespace gridlark {
namespace {

// Variants 0-13 (sheets to cell edits) and 20-22 (charts) belong to a sheet.
constexpr std::uint64_t kSheetGroupMask = 0x703fff;
constexpr std::size_t kFirstQueryVariant = 23;
constexpr std::size_t kFirstModelVariant = 28;

// Every variant of the sheet mask has a `sheet` field.
StringId sheet_of(const DiffOp& op) {
  return std::visit(
      [](const auto& record) -> StringId {
        if constexpr (requires { record.sheet; }) {
          return record.sheet;
        } else {
          return 0;
        }
      },
      op);
}

}  // namespace

OpGroups group_ops(const DiffReport& report) {
  OpGroups groups;
  for (const DiffOp& op : report.ops) {
    const std::size_t variant = op.index();
    if (variant >= kFirstModelVariant) {
      groups.model.push_back(&op);
    } else if (variant >= kFirstQueryVariant) {
      groups.power_query.push_back(&op);
    } else if ((kSheetGroupMask >> variant) & 1) {
      groups.sheets[text_or_unknown(report.strings, sheet_of(op))].push_back(&op);
    } else {
      groups.workbook.push_back(&op);
    }
  }
  return groups;
}

}  // namespace gridlark
