/*
 * Answers two questions about an operation from its variant index: its serialised name and, for
 * grid operations, its sheet. Both depend on the order of alternatives in `DiffOp`.
 */
#include "core/src/diff/diff_op.h"

namespace gridlark {
namespace {

// Entries follow the order of `DiffOp`; the assertion below compares only the lengths, so a
// swapped pair would still compile.
constexpr std::string_view kKindNames[] = {
    "SheetAdded",
    "SheetRemoved",
    "SheetRenamed",
    "RowAdded",
    "RowRemoved",
    "DuplicateKeyCluster",
    "RowReplaced",
    "ColumnAdded",
    "ColumnRemoved",
    "BlockMovedRows",
    "BlockMovedColumns",
    "BlockMovedRect",
    "RectReplaced",
    "CellEdited",
    "VbaModuleAdded",
    "VbaModuleRemoved",
    "VbaModuleChanged",
    "NamedRangeAdded",
    "NamedRangeRemoved",
    "NamedRangeChanged",
    "ChartAdded",
    "ChartRemoved",
    "ChartChanged",
    "QueryAdded",
    "QueryRemoved",
    "QueryRenamed",
    "QueryDefinitionChanged",
    "QueryMetadataChanged",
    "TableAdded",
    "TableRemoved",
    "ModelColumnAdded",
    "ModelColumnRemoved",
    "ModelColumnTypeChanged",
    "ModelColumnPropertyChanged",
    "CalculatedColumnDefinitionChanged",
    "RelationshipAdded",
    "RelationshipRemoved",
    "RelationshipPropertyChanged",
    "MeasureAdded",
    "MeasureRemoved",
    "MeasureDefinitionChanged",
    "ModelObjectPropertyChanged",
};
static_assert(std::size(kKindNames) == kDiffOpKindCount);

// Covers indices 0 (`SheetAdded`) to 13 (`CellEdited`).
constexpr std::size_t kGridOpCount = 14;

}  // namespace

std::string_view diff_op_kind_name(const DiffOp& op) { return kKindNames[op.index()]; }

std::optional<StringId> grid_op_sheet(const DiffOp& op) {
  // Chart operations also have a `sheet` field, so without this test `ChartAdded` (index 20) would
  // return its sheet.
  if (op.index() >= kGridOpCount) return std::nullopt;
  return std::visit(
      [](const auto& record) -> std::optional<StringId> {
        // `std::visit` instantiates the lambda for every alternative, including records without
        // `sheet`, so the member access must be discarded at compile time for those.
        if constexpr (requires { record.sheet; }) {
          return record.sheet;
        } else {
          return std::nullopt;
        }
      },
      op);
}

}  // namespace gridlark
