/*
 * Turns what the diff would leave out of one model into warning texts. The repeated records come
 * from the same index functions that define the diff's keys, called here for their `repeated`
 * output; only the table index itself is used further, to visit the columns of the kept tables.
 */
#include "core/src/engine/model_diff/model_read_warnings.h"

#include <fmt/format.h>

#include "core/src/engine/model_diff/model_indexes.h"

namespace gridlark {

std::vector<std::string> model_read_warnings(const InternedModel& model, const StringPool& pool,
                                             std::string_view side) {
  std::vector<std::string> warnings;
  // Does not end the function: repeats among the measures that were read are still reported.
  if (model.read_by_fallback) {
    warnings.push_back(fmt::format("The model of the {} input has no table list; only its measures were read", side));
  }
  // Called once per record left out, so three tables with one key give two warnings.
  const auto repeats = [&](const std::string& what) {
    warnings.push_back(fmt::format("The model of the {} input repeats {}; only the first is compared", side, what));
  };
  RepeatedRecords<InternedTable> tables;
  const ModelIndex<std::string, InternedTable> kept_tables = index_tables_by_name(model.tables, pool, &tables);
  for (const InternedTable* table : tables) repeats(fmt::format("table \"{}\"", pool.resolve(table->name)));
  // Only the kept tables: a repeated table's columns are never compared.
  for (const auto& [key, table] : kept_tables) {
    // Fresh for each table, because the index function appends to it and would otherwise repeat
    // earlier tables' columns.
    RepeatedRecords<InternedColumn> columns;
    (void)index_columns_by_name(table->columns, pool, &columns);
    for (const InternedColumn* column : columns) {
      repeats(fmt::format("column \"{}\" of table \"{}\"", pool.resolve(column->name), pool.resolve(table->name)));
    }
  }
  RepeatedRecords<InternedMeasure> measures;
  (void)index_measures_by_name(model.measures, pool, &measures);
  for (const InternedMeasure* measure : measures) repeats(fmt::format("measure \"{}\"", pool.resolve(measure->name)));
  RepeatedRecords<InternedRelationship> relationships;
  (void)index_relationships_by_key(model.relationships, pool, &relationships);
  for (const InternedRelationship* rel : relationships) {
    // Names the ends as the left-out record spells them, not by the lower-cased key.
    repeats(fmt::format("relationship {}[{}] -> {}[{}]", pool.resolve(rel->from_table), pool.resolve(rel->from_column),
                        pool.resolve(rel->to_table), pool.resolve(rel->to_column)));
  }
  return warnings;
}

}  // namespace gridlark
