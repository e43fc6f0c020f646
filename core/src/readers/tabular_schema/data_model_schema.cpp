/*
 * Turns the bytes of a DataModelSchema part into a normalised tabular model. The bytes are decoded
 * to text, a strict reader turns the text into generic records whose fields are addressed by slot
 * numbers, and the helpers move those fields into tables, columns, measures and relationships.
 * Partitions and shared expressions stay JSON values and go to the query functions. The records
 * are consumed on the way, so each field can be taken only once. Well-formed text without a model
 * or a table list goes to the lenient reader instead.
 */
#include "core/src/readers/tabular_schema/data_model_schema.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/src/readers/tabular_schema/internal/schema_records.h"
#include "core/src/readers/tabular_schema/internal/schema_strict_reader.h"
#include "core/src/readers/tabular_schema/schema_lenient.h"
#include "core/src/readers/tabular_schema/schema_queries.h"
#include "core/src/readers/tabular_schema/schema_text.h"

namespace gridlark {
namespace {

using detail::SchemaRecord;
namespace slot = detail::slot;

// An empty string becomes absent, so a property written as "" and one left out compare equal. The
// text is moved out, so the slot must not be read again.
std::optional<std::string> non_empty(std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

// An absent list reads as an empty one, which lets callers loop without a check. The content is
// moved out, so a second call for the same list does not get it again.
std::vector<SchemaRecord> take_list(SchemaRecord& record, std::size_t list) {
  return record.lists[list] ? std::move(*record.lists[list]) : std::vector<SchemaRecord>();
}

// A table with a missing or empty name adds no table, columns or partition queries, but its
// measures are still kept.
void add_table(SchemaRecord& table, TabularModel& model) {
  std::optional<std::string>& name = table.texts[slot::kTableName];
  const bool named = name && !name->empty();
  if (named) {
    ModelTable& out = model.tables.emplace_back();
    // Copied, not moved: the measures below still need the name for their own paths.
    out.name = *name;
    out.properties.description = non_empty(table.texts[slot::kTableDescription]);
    out.properties.is_hidden = table.flag;
    for (SchemaRecord& column : take_list(table, slot::kTableColumns)) {
      // Only a missing name drops the column; an empty one passes this check.
      if (!column.texts[slot::kColumnName]) continue;
      // The engine's internal row numbers, which newer writers leave out:
      // not a column anyone made.
      if (column.texts[slot::kColumnType] == "rowNumber") continue;
      ModelColumn& col = out.columns.emplace_back();
      col.name = std::move(*column.texts[slot::kColumnName]);
      col.data_type = non_empty(column.texts[slot::kColumnDataType]);
      col.format_string = non_empty(column.texts[slot::kColumnFormatString]);
      col.sort_by_column = non_empty(column.texts[slot::kColumnSortByColumn]);
      col.summarize_by = non_empty(column.texts[slot::kColumnSummarizeBy]);
      col.expression = non_empty(column.texts[slot::kColumnExpression]);
      col.is_hidden = column.flag;
    }
    if (const std::optional<nlohmann::json>& partitions = table.values[slot::kTablePartitions]) {
      add_partition_queries(out.name, *partitions, model);
    }
  }
  // Measures stay with their table's name even when the table itself does not.
  for (SchemaRecord& measure : take_list(table, slot::kTableMeasures)) {
    std::optional<std::string>& measure_name = measure.texts[slot::kMeasureName];
    if (!measure_name) continue;
    // Measure "Total" of table "Sales" becomes "Sales/Total"; under an unnamed table it stays
    // "Total" and its table name is empty.
    std::string full = named ? fmt::format("{}/{}", *name, *measure_name) : std::move(*measure_name);
    std::optional<std::string>& expression = measure.texts[slot::kMeasureExpression];
    // A measure without an expression gets an empty string here, while a column without one has
    // its expression left absent.
    ModelMeasure& out = model.measures.emplace_back(ModelMeasure{
        std::move(full), expression ? std::move(*expression) : std::string(), named ? *name : std::string()});
    out.properties.format_string = non_empty(measure.texts[slot::kMeasureFormatString]);
    out.properties.description = non_empty(measure.texts[slot::kMeasureDescription]);
    out.properties.display_folder = non_empty(measure.texts[slot::kMeasureDisplayFolder]);
  }
}

void add_relationship(SchemaRecord& rel, TabularModel& model) {
  auto& texts = rel.texts;
  // All four ends are checked before anything is added, so an incomplete relationship leaves no
  // half-filled entry behind. Empty strings count as present.
  if (!texts[slot::kRelationshipFromTable] || !texts[slot::kRelationshipFromColumn] ||
      !texts[slot::kRelationshipToTable] || !texts[slot::kRelationshipToColumn]) {
    return;
  }
  ModelRelationship& out = model.relationships.emplace_back();
  out.from_table = std::move(*texts[slot::kRelationshipFromTable]);
  out.from_column = std::move(*texts[slot::kRelationshipFromColumn]);
  out.to_table = std::move(*texts[slot::kRelationshipToTable]);
  out.to_column = std::move(*texts[slot::kRelationshipToColumn]);
  out.cross_filtering_behavior = non_empty(texts[slot::kRelationshipCrossFiltering]);
  out.cardinality = non_empty(texts[slot::kRelationshipCardinality]);
  out.name = non_empty(texts[slot::kRelationshipName]);
  out.is_active = rel.flag;
}

}  // namespace

std::expected<TabularModel, PackageError> parse_data_model_schema(std::string_view bytes) {
  std::expected<std::string, std::string> text = data_model_schema_text(bytes);
  if (!text) return std::unexpected(PackageError::unsupported_format(std::move(text.error())));
  std::expected<SchemaRecord, std::string> root = detail::read_schema_strict(*text);
  // Malformed text ends here with an error and never reaches the lenient reader.
  if (!root) {
    return std::unexpected(
        PackageError::unsupported_format(fmt::format("DataModelSchema JSON parse error: {}", root.error())));
  }
  std::vector<SchemaRecord> models = take_list(*root, slot::kRootModel);
  // The first test guards front() on an empty list. A table list that is present but empty does
  // not fall back; it gives a model without tables. This check has to come before take_list, and
  // the text is still whole because the strict reader's result is kept apart from it.
  if (models.empty() || !models.front().lists[slot::kModelTables]) return parse_data_model_schema_lenient(*text);

  SchemaRecord& schema = models.front();
  TabularModel model;
  for (SchemaRecord& table : take_list(schema, slot::kModelTables)) add_table(table, model);
  for (SchemaRecord& rel : take_list(schema, slot::kModelRelationships)) add_relationship(rel, model);
  if (const std::optional<nlohmann::json>& expressions = schema.values[slot::kModelExpressions]) {
    add_expression_queries(*expressions, model);
  }
  // Runs last, once tables, relationships and queries have all been added, so that it covers the
  // complete model.
  normalize_tabular_model(model);
  return model;
}

}  // namespace gridlark
