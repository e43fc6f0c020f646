// Every operation kind by name, with what the reports need to know of it:
// its serialised name, the section of the report it belongs to, the count
// of the summaries it adds to, and the line of the text summary it counts
// in. A new kind is one entry of `op_kind_entries`; the table by variant
// index is built from the entries, and the build fails when a kind has no
// entry or two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/src/diff/diff_op.h"

namespace gridlark {

// The part of a report an operation belongs to. Grid and chart operations
// name their sheet in `sheet`.
enum class OpSection : std::uint8_t { SheetGrid, SheetChart, Workbook, PowerQuery, Model };

// The count of the JSON summaries an operation adds to.
// `QueryMetadataChanged` is counted by its field (summary_sink.h).
enum class OpCount : std::uint8_t { Added, Removed, Modified, Moved };

// The line of the text summary an operation counts in, in the order the
// lines are written; `TotalOnly` counts only in the total.
enum class TextGroup : std::uint8_t {
  SheetChanges,
  RowChanges,
  ColumnChanges,
  BlockMoves,
  CellEdits,
  QueryChanges,
  ModelChanges,
  TotalOnly,
};
inline constexpr std::size_t kTextGroupCount = static_cast<std::size_t>(TextGroup::TotalOnly);

struct OpKind {
  std::string_view name;  // the variant's name, also the serialised "kind"
  OpSection section;
  OpCount count;
  TextGroup text_group;
};

// The variant index of the operation record `Op`.
template <class Op, std::size_t I = 0>
consteval std::size_t op_kind_index() {
  static_assert(I < kDiffOpKindCount, "not an operation record");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, DiffOp>, Op>) {
    return I;
  } else {
    return op_kind_index<Op, I + 1>();
  }
}

struct OpKindEntry {
  std::size_t index;
  OpKind kind;
};

template <class Op>
consteval OpKindEntry kind_of(std::string_view name, OpSection section, OpCount count, TextGroup text_group) {
  return {op_kind_index<Op>(), {name, section, count, text_group}};
}

// Any order; one entry per kind.
consteval auto op_kind_entries() {
  using enum OpSection;
  using enum OpCount;
  using enum TextGroup;
  return std::array{
    // clang-format off
    kind_of<SheetAdded>("SheetAdded", SheetGrid, Added, SheetChanges),
    kind_of<SheetRemoved>("SheetRemoved", SheetGrid, Removed, SheetChanges),
    kind_of<SheetRenamed>("SheetRenamed", SheetGrid, Modified, SheetChanges),
    kind_of<RowAdded>("RowAdded", SheetGrid, Added, RowChanges),
    kind_of<RowRemoved>("RowRemoved", SheetGrid, Removed, RowChanges),
    kind_of<DuplicateKeyCluster>("DuplicateKeyCluster", SheetGrid, Modified, RowChanges),
    kind_of<RowReplaced>("RowReplaced", SheetGrid, Modified, RowChanges),
    kind_of<ColumnAdded>("ColumnAdded", SheetGrid, Added, ColumnChanges),
    kind_of<ColumnRemoved>("ColumnRemoved", SheetGrid, Removed, ColumnChanges),
    kind_of<BlockMovedRows>("BlockMovedRows", SheetGrid, Moved, BlockMoves),
    kind_of<BlockMovedColumns>("BlockMovedColumns", SheetGrid, Moved, BlockMoves),
    kind_of<BlockMovedRect>("BlockMovedRect", SheetGrid, Moved, BlockMoves),
    kind_of<RectReplaced>("RectReplaced", SheetGrid, Modified, BlockMoves),
    kind_of<CellEdited>("CellEdited", SheetGrid, Modified, CellEdits),
    kind_of<VbaModuleAdded>("VbaModuleAdded", Workbook, Added, TotalOnly),
    kind_of<VbaModuleRemoved>("VbaModuleRemoved", Workbook, Removed, TotalOnly),
    kind_of<VbaModuleChanged>("VbaModuleChanged", Workbook, Modified, TotalOnly),
    kind_of<NamedRangeAdded>("NamedRangeAdded", Workbook, Added, TotalOnly),
    kind_of<NamedRangeRemoved>("NamedRangeRemoved", Workbook, Removed, TotalOnly),
    kind_of<NamedRangeChanged>("NamedRangeChanged", Workbook, Modified, TotalOnly),
    kind_of<ChartAdded>("ChartAdded", SheetChart, Added, TotalOnly),
    kind_of<ChartRemoved>("ChartRemoved", SheetChart, Removed, TotalOnly),
    kind_of<ChartChanged>("ChartChanged", SheetChart, Modified, TotalOnly),
    kind_of<QueryAdded>("QueryAdded", PowerQuery, Added, QueryChanges),
    kind_of<QueryRemoved>("QueryRemoved", PowerQuery, Removed, QueryChanges),
    kind_of<QueryRenamed>("QueryRenamed", PowerQuery, Modified, QueryChanges),
    kind_of<QueryDefinitionChanged>("QueryDefinitionChanged", PowerQuery, Modified, QueryChanges),
    kind_of<QueryMetadataChanged>("QueryMetadataChanged", PowerQuery, Modified, QueryChanges),
    kind_of<TableAdded>("TableAdded", Model, Added, ModelChanges),
    kind_of<TableRemoved>("TableRemoved", Model, Removed, ModelChanges),
    kind_of<ModelColumnAdded>("ModelColumnAdded", Model, Added, ModelChanges),
    kind_of<ModelColumnRemoved>("ModelColumnRemoved", Model, Removed, ModelChanges),
    kind_of<ModelColumnTypeChanged>("ModelColumnTypeChanged", Model, Modified, ModelChanges),
    kind_of<ModelColumnPropertyChanged>("ModelColumnPropertyChanged", Model, Modified, ModelChanges),
    kind_of<CalculatedColumnDefinitionChanged>("CalculatedColumnDefinitionChanged", Model, Modified, ModelChanges),
    kind_of<RelationshipAdded>("RelationshipAdded", Model, Added, ModelChanges),
    kind_of<RelationshipRemoved>("RelationshipRemoved", Model, Removed, ModelChanges),
    kind_of<RelationshipPropertyChanged>("RelationshipPropertyChanged", Model, Modified, ModelChanges),
    kind_of<MeasureAdded>("MeasureAdded", Model, Added, ModelChanges),
    kind_of<MeasureRemoved>("MeasureRemoved", Model, Removed, ModelChanges),
    kind_of<MeasureDefinitionChanged>("MeasureDefinitionChanged", Model, Modified, ModelChanges),
    kind_of<ModelObjectPropertyChanged>("ModelObjectPropertyChanged", Model, Modified, ModelChanges),
    // clang-format on
  };
}
inline constexpr auto kOpKindEntries = op_kind_entries();

namespace op_kinds_detail {
consteval std::array<OpKind, kDiffOpKindCount> by_index() {
  std::array<OpKind, kDiffOpKindCount> kinds{};
  std::array<bool, kDiffOpKindCount> seen{};
  for (const OpKindEntry& entry : kOpKindEntries) {
    if (seen[entry.index]) throw "an operation kind has two entries";
    seen[entry.index] = true;
    kinds[entry.index] = entry.kind;
  }
  for (bool found : seen) {
    if (!found) throw "an operation kind has no entry";
  }
  return kinds;
}
}  // namespace op_kinds_detail

// The kinds by variant index.
inline constexpr std::array<OpKind, kDiffOpKindCount> kOpKinds = op_kinds_detail::by_index();

inline const OpKind& op_kind(const DiffOp& op) { return kOpKinds[op.index()]; }

}  // namespace gridlark
