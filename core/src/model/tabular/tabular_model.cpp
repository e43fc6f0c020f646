/*
 * Puts a tabular model into a canonical order and turns its texts into pool ids. Normalising works
 * in place and uses one case-insensitive name comparison throughout, so the order in which a
 * source lists differently named objects stops mattering. Interning walks the vectors as they
 * stand and sorts nothing, so the ids of new texts follow whatever order the model has by then.
 * Neither step touches the queries.
 */
#include "core/src/model/tabular/tabular_model.h"

#include <algorithm>
#include <compare>
#include <string_view>

#include "core/src/model/workbook/name_order.h"

namespace gridlark {
namespace {

// Makes an absent text compare like an empty one. The view points into the optional's own string,
// so that optional must outlive it.
std::string_view or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

int active_rank(const std::optional<bool>& flag) {
  if (!flag) return 0;
  return *flag ? 2 : 1;
}

template <class Record>
void sort_by_name(std::vector<Record>& records) {
  std::ranges::stable_sort(records, [](const Record& a, const Record& b) {
    return compare_names_ci(a.name, b.name) == std::strong_ordering::less;
  });
}

// An absent text stays absent and adds nothing to the pool.
std::optional<StringId> intern_optional(const std::optional<std::string>& text, StringPool& pool) {
  if (!text) return std::nullopt;
  return pool.intern(*text);
}

}  // namespace

bool compare_model_relationships(const ModelRelationship& a, const ModelRelationship& b) {
  const std::string_view a_texts[] = {a.from_table, a.from_column, a.to_table, a.to_column,
                                      or_empty(a.cross_filtering_behavior), or_empty(a.cardinality),
                                      or_empty(a.name)};
  const std::string_view b_texts[] = {b.from_table, b.from_column, b.to_table, b.to_column,
                                      or_empty(b.cross_filtering_behavior), or_empty(b.cardinality),
                                      or_empty(b.name)};
  // The first differing field decides, so both arrays must list the fields in the same order. The
  // flag counts only when all the texts are equal.
  for (std::size_t field = 0; field < std::size(a_texts); ++field) {
    const std::strong_ordering order = compare_names_ci(a_texts[field], b_texts[field]);
    if (order != std::strong_ordering::equal) return order == std::strong_ordering::less;
  }
  return active_rank(a.is_active) < active_rank(b.is_active);
}

void normalize_tabular_model(TabularModel& model) {
  sort_by_name(model.measures);
  // Only neighbours after the sort are duplicates.
  const auto repeated = std::ranges::unique(model.measures, [](const ModelMeasure& kept, const ModelMeasure& next) {
    // Table and properties take no part, so the first of two such measures keeps its own and the
    // other's are lost. Expressions are not sorted: "1", "2", "1" under one name keeps all three,
    // as no two neighbours match.
    return kept.name == next.name && kept.expression == next.expression;
  });
  model.measures.erase(repeated.begin(), repeated.end());
  sort_by_name(model.tables);
  for (ModelTable& table : model.tables) sort_by_name(table.columns);
  std::ranges::stable_sort(model.relationships, compare_model_relationships);
}

InternedModel intern_tabular_model(const TabularModel& model, StringPool& pool) {
  InternedModel interned;
  interned.read_by_fallback = model.read_by_fallback;
  interned.tables.reserve(model.tables.size());
  for (const ModelTable& table : model.tables) {
    // The reference stays valid while the columns are filled in, because the tables vector grows
    // only on the next pass.
    InternedTable& out = interned.tables.emplace_back();
    out.name = pool.intern(table.name);
    out.properties = table.properties;
    out.columns.reserve(table.columns.size());
    for (const ModelColumn& column : table.columns) {
      InternedColumn& col = out.columns.emplace_back();
      col.name = pool.intern(column.name);
      col.data_type = intern_optional(column.data_type, pool);
      col.format_string = intern_optional(column.format_string, pool);
      col.sort_by_column = intern_optional(column.sort_by_column, pool);
      col.summarize_by = intern_optional(column.summarize_by, pool);
      col.expression = intern_optional(column.expression, pool);
      col.is_hidden = column.is_hidden;
    }
  }
  interned.relationships.reserve(model.relationships.size());
  for (const ModelRelationship& rel : model.relationships) {
    InternedRelationship& out = interned.relationships.emplace_back();
    out.from_table = pool.intern(rel.from_table);
    out.from_column = pool.intern(rel.from_column);
    out.to_table = pool.intern(rel.to_table);
    out.to_column = pool.intern(rel.to_column);
    out.cross_filtering_behavior = intern_optional(rel.cross_filtering_behavior, pool);
    out.cardinality = intern_optional(rel.cardinality, pool);
    out.name = intern_optional(rel.name, pool);
    out.is_active = rel.is_active;
  }
  interned.measures.reserve(model.measures.size());
  for (const ModelMeasure& measure : model.measures) {
    // The name is interned ahead of the expression; swapping the two would change the ids when
    // both texts are new.
    const StringId name = pool.intern(measure.name);
    interned.measures.push_back(
        InternedMeasure{name, pool.intern(measure.expression), measure.table, measure.properties});
  }
  return interned;
}

}  // namespace gridlark
