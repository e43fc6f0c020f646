// What the strict stage reads out of a DataModelSchema document: six kinds
// of record, each a fixed set of optional fields. One record shape serves all
// six; the slot constants name where each kind keeps its fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gridlark::detail {

enum class SchemaKind : std::uint8_t { Root, Model, Table, Column, Measure, Relationship };

// Text slots per kind.
namespace slot {
inline constexpr std::size_t kTableName = 0;
inline constexpr std::size_t kTableDescription = 1;
inline constexpr std::size_t kColumnName = 0;
inline constexpr std::size_t kColumnDataType = 1;
inline constexpr std::size_t kColumnExpression = 2;
inline constexpr std::size_t kColumnFormatString = 3;
inline constexpr std::size_t kColumnSortByColumn = 4;
inline constexpr std::size_t kColumnSummarizeBy = 5;
inline constexpr std::size_t kColumnType = 6;
inline constexpr std::size_t kMeasureName = 0;
inline constexpr std::size_t kMeasureExpression = 1;
inline constexpr std::size_t kMeasureFormatString = 2;
inline constexpr std::size_t kMeasureDescription = 3;
inline constexpr std::size_t kMeasureDisplayFolder = 4;
inline constexpr std::size_t kRelationshipName = 0;
inline constexpr std::size_t kRelationshipFromTable = 1;
inline constexpr std::size_t kRelationshipFromColumn = 2;
inline constexpr std::size_t kRelationshipToTable = 3;
inline constexpr std::size_t kRelationshipToColumn = 4;
inline constexpr std::size_t kRelationshipCrossFiltering = 5;
inline constexpr std::size_t kRelationshipCardinality = 6;
// List slots: the root's model (at most one record), the model's tables and
// relationships, a table's columns and measures.
inline constexpr std::size_t kRootModel = 0;
inline constexpr std::size_t kModelTables = 0;
inline constexpr std::size_t kModelRelationships = 1;
inline constexpr std::size_t kTableColumns = 0;
inline constexpr std::size_t kTableMeasures = 1;
// Value slots: a table's partitions, the model's shared expressions.
inline constexpr std::size_t kTablePartitions = 0;
inline constexpr std::size_t kModelExpressions = 0;
}  // namespace slot

struct SchemaRecord {
  SchemaKind kind = SchemaKind::Root;
  std::array<std::optional<std::string>, 7> texts;
  std::optional<bool> flag;  // a column's or table's isHidden, a relationship's isActive
  std::array<std::optional<std::vector<SchemaRecord>>, 2> lists;
  // Values read as they stand, whatever their type, for a lenient reading.
  std::array<std::optional<nlohmann::json>, 1> values;
};

}  // namespace gridlark::detail
