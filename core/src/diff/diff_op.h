// One difference is one `DiffOp`: a variant of 42 plain records in a fixed
// order (the order is part of the output contract: writers and counters
// dispatch on the alternative index). Every text is a pool `StringId`; row
// and column indices are zero-based. Operations own their lists and are moved
// into a sink by value.
//
// The JSON keys "old" and "new" of the property and metadata changes
// are spelled `old_value` and `new_value` here, `new` being a keyword.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/src/diff/model_op_records.h"
#include "core/src/diff/query_op_records.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/common/u128.h"
#include "core/src/model/workbook/cell.h"

namespace gridlark {

struct RowSignature {
  u128 hash = 0;
};
struct ColSignature {
  u128 hash = 0;
};

// One side of a changed cell. `value` is absent when the cell holds no value
// or does not exist on that side.
struct CellSnapshot {
  CellAddress addr;
  std::optional<CellValue> value;
  std::optional<StringId> formula;
};

enum class FormulaDiffResult : std::uint8_t {
  Unknown = 0,
  Unchanged = 1,
  Added = 2,
  Removed = 3,
  FormattingOnly = 4,
  Filled = 5,
  SemanticChange = 6,
  TextChange = 7,
};

// Sheets (emitted by the workbook driver).
struct SheetAdded {
  StringId sheet = 0;
};
struct SheetRemoved {
  StringId sheet = 0;
};
struct SheetRenamed {
  StringId sheet = 0;  // the new name
  StringId from = 0;
  StringId to = 0;
};

// Grid operations.
struct RowAdded {
  StringId sheet = 0;
  std::uint32_t row_idx = 0;  // new-side index
  std::optional<RowSignature> row_signature;
};
struct RowRemoved {
  StringId sheet = 0;
  std::uint32_t row_idx = 0;  // old-side index
  std::optional<RowSignature> row_signature;
};
// Database mode: a key that occurs more than once on a side.
struct DuplicateKeyCluster {
  StringId sheet = 0;
  std::vector<std::optional<CellValue>> key;
  std::vector<std::uint32_t> left_rows;
  std::vector<std::uint32_t> right_rows;
};
struct RowReplaced {
  StringId sheet = 0;
  std::uint32_t row_idx = 0;  // new-side index
};
struct ColumnAdded {
  StringId sheet = 0;
  std::uint32_t col_idx = 0;
  std::optional<ColSignature> col_signature;
};
struct ColumnRemoved {
  StringId sheet = 0;
  std::uint32_t col_idx = 0;
  std::optional<ColSignature> col_signature;
};
struct BlockMovedRows {
  StringId sheet = 0;
  std::uint32_t src_start_row = 0;
  std::uint32_t row_count = 0;
  std::uint32_t dst_start_row = 0;
  std::optional<std::uint64_t> block_hash;
};
struct BlockMovedColumns {
  StringId sheet = 0;
  std::uint32_t src_start_col = 0;
  std::uint32_t col_count = 0;
  std::uint32_t dst_start_col = 0;
  std::optional<std::uint64_t> block_hash;
};
struct BlockMovedRect {
  StringId sheet = 0;
  std::uint32_t src_start_row = 0;
  std::uint32_t src_row_count = 0;
  std::uint32_t src_start_col = 0;
  std::uint32_t src_col_count = 0;
  std::uint32_t dst_start_row = 0;
  std::uint32_t dst_start_col = 0;
  std::optional<std::uint64_t> block_hash;
};
struct RectReplaced {
  StringId sheet = 0;
  std::uint32_t start_row = 0;  // new side
  std::uint32_t row_count = 0;
  std::uint32_t start_col = 0;
  std::uint32_t col_count = 0;
};
struct CellEdited {
  StringId sheet = 0;
  CellAddress addr;
  CellSnapshot from;
  CellSnapshot to;
  FormulaDiffResult formula_diff = FormulaDiffResult::Unknown;
};

// Workbook objects.
struct VbaModuleAdded {
  StringId name = 0;
};
struct VbaModuleRemoved {
  StringId name = 0;
};
struct VbaModuleChanged {
  StringId name = 0;
};
struct NamedRangeAdded {
  StringId name = 0;
};
struct NamedRangeRemoved {
  StringId name = 0;
};
struct NamedRangeChanged {
  StringId name = 0;
  StringId old_ref = 0;
  StringId new_ref = 0;
};
struct ChartAdded {
  StringId sheet = 0;
  StringId name = 0;
};
struct ChartRemoved {
  StringId sheet = 0;
  StringId name = 0;
};
struct ChartChanged {
  StringId sheet = 0;
  StringId name = 0;
};

// Power Query.
struct QueryAdded {
  StringId name = 0;
};
struct QueryRemoved {
  StringId name = 0;
};
struct QueryRenamed {
  StringId from = 0;
  StringId to = 0;
};
struct QueryDefinitionChanged {
  StringId name = 0;
  QueryChangeKind change_kind = QueryChangeKind::Semantic;
  std::uint64_t old_hash = 0;
  std::uint64_t new_hash = 0;
  std::optional<QuerySemanticDetail> semantic_detail;
};
struct QueryMetadataChanged {
  StringId name = 0;
  QueryMetadataField field = QueryMetadataField::LoadToSheet;
  std::optional<StringId> old_value;
  std::optional<StringId> new_value;
};

// Tabular model.
struct TableAdded {
  StringId name = 0;
};
struct TableRemoved {
  StringId name = 0;
};
struct ModelColumnAdded {
  StringId table = 0;
  StringId name = 0;
  std::optional<StringId> data_type;
};
struct ModelColumnRemoved {
  StringId table = 0;
  StringId name = 0;
};
struct ModelColumnTypeChanged {
  StringId table = 0;
  StringId name = 0;
  std::optional<StringId> old_type;
  std::optional<StringId> new_type;
};
struct ModelColumnPropertyChanged {
  StringId table = 0;
  StringId name = 0;
  ModelColumnProperty field = ModelColumnProperty::Hidden;
  std::optional<StringId> old_value;
  std::optional<StringId> new_value;
};
struct CalculatedColumnDefinitionChanged {
  StringId table = 0;
  StringId name = 0;
  DaxChangeKind change_kind = DaxChangeKind::Unknown;
  std::uint64_t old_hash = 0;
  std::uint64_t new_hash = 0;
};
struct RelationshipAdded {
  StringId from_table = 0;
  StringId from_column = 0;
  StringId to_table = 0;
  StringId to_column = 0;
};
struct RelationshipRemoved {
  StringId from_table = 0;
  StringId from_column = 0;
  StringId to_table = 0;
  StringId to_column = 0;
};
struct RelationshipPropertyChanged {
  StringId from_table = 0;
  StringId from_column = 0;
  StringId to_table = 0;
  StringId to_column = 0;
  RelationshipProperty field = RelationshipProperty::CrossFilteringBehavior;
  std::optional<StringId> old_value;
  std::optional<StringId> new_value;
};
struct MeasureAdded {
  StringId name = 0;
};
struct MeasureRemoved {
  StringId name = 0;
};
struct MeasureDefinitionChanged {
  StringId name = 0;
  DaxChangeKind change_kind = DaxChangeKind::Unknown;
  std::uint64_t old_hash = 0;
  std::uint64_t new_hash = 0;
};
// A property of a table or a measure itself (not of a column). `name` is the
// measure's, as its other operations name it; a table has none. The last
// variant, so that every earlier one keeps its number.
struct ModelObjectPropertyChanged {
  ModelObjectKind object = ModelObjectKind::Table;
  StringId table = 0;
  std::optional<StringId> name;
  ModelObjectProperty field = ModelObjectProperty::FormatString;
  std::optional<StringId> old_value;
  std::optional<StringId> new_value;
};

using DiffOp =
    std::variant<SheetAdded, SheetRemoved, SheetRenamed, RowAdded, RowRemoved, DuplicateKeyCluster,
                 RowReplaced, ColumnAdded, ColumnRemoved, BlockMovedRows, BlockMovedColumns,
                 BlockMovedRect, RectReplaced, CellEdited, VbaModuleAdded, VbaModuleRemoved,
                 VbaModuleChanged, NamedRangeAdded, NamedRangeRemoved, NamedRangeChanged,
                 ChartAdded, ChartRemoved, ChartChanged, QueryAdded, QueryRemoved, QueryRenamed,
                 QueryDefinitionChanged, QueryMetadataChanged, TableAdded, TableRemoved,
                 ModelColumnAdded, ModelColumnRemoved, ModelColumnTypeChanged,
                 ModelColumnPropertyChanged, CalculatedColumnDefinitionChanged, RelationshipAdded,
                 RelationshipRemoved, RelationshipPropertyChanged, MeasureAdded, MeasureRemoved,
                 MeasureDefinitionChanged, ModelObjectPropertyChanged>;

inline constexpr std::size_t kDiffOpKindCount = std::variant_size_v<DiffOp>;
static_assert(kDiffOpKindCount == 42);

// The variant name, which is also the serialised "kind": "SheetAdded", ...
std::string_view diff_op_kind_name(const DiffOp& op);

// The first 14 variants (sheets, rows, columns, moves, rectangles, cells)
// name their sheet in `sheet`; this is that id, or none for other variants.
std::optional<StringId> grid_op_sheet(const DiffOp& op);

}  // namespace gridlark
