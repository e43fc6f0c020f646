// The tabular model of a Power BI package as the rest of the system sees it:
// the records read from a DataModelSchema part, the canonical order they are
// kept in, and their interned form, in which every text is a StringId of the
// thread's pool. The reader fills these; the model diff and the package diff
// compare them, so they sit below both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/src/model/common/string_pool.h"

namespace gridlark {

// An optional text is never empty: the reader stores an empty one as absent.
struct ModelColumn {
  std::string name;  // may be empty
  std::optional<std::string> data_type;
  std::optional<std::string> format_string;
  std::optional<std::string> sort_by_column;
  std::optional<std::string> summarize_by;
  std::optional<std::string> expression;  // DAX of a calculated column
  std::optional<bool> is_hidden;

  bool operator==(const ModelColumn&) const = default;
};

// The properties of a table or a measure itself that the diff reports only
// when they change: a measure's format string, description and display
// folder, a table's description and hidden flag. They stay texts in the
// interned model and are interned only for an operation that shows them, so
// that a package whose properties did not change keeps its string table.
struct ModelObjectProperties {
  std::optional<std::string> format_string;
  std::optional<std::string> description;
  std::optional<std::string> display_folder;
  std::optional<bool> is_hidden;

  bool operator==(const ModelObjectProperties&) const = default;
};

struct ModelTable {
  std::string name;  // never empty
  std::vector<ModelColumn> columns;
  ModelObjectProperties properties;

  bool operator==(const ModelTable&) const = default;
};

struct ModelRelationship {
  std::string from_table;
  std::string from_column;
  std::string to_table;
  std::string to_column;
  std::optional<std::string> cross_filtering_behavior;
  std::optional<std::string> cardinality;
  std::optional<std::string> name;
  std::optional<bool> is_active;

  bool operator==(const ModelRelationship&) const = default;
};

// `name` is "{table}/{measure}", or the measure's own name when it was found
// without a table name (then `table` is empty); `expression` is empty when
// the source gave none.
struct ModelMeasure {
  std::string name;
  std::string expression;
  std::string table;
  ModelObjectProperties properties;

  bool operator==(const ModelMeasure&) const = default;
};

// An M text the model keeps, for a package that has no DataMashup: a
// partition whose source is M, or a shared expression. `name` is the query's:
// "Section1/{table}" for a table's only M partition, "Section1/{table}/
// {partition}" for one of several, "Section1/{expression}" for a shared one.
struct ModelQuery {
  std::string name;
  std::string expression;

  bool operator==(const ModelQuery&) const = default;
};

struct TabularModel {
  std::vector<ModelTable> tables;
  std::vector<ModelRelationship> relationships;
  std::vector<ModelMeasure> measures;
  // Document order: the tables' partitions, then the shared expressions.
  std::vector<ModelQuery> queries;
  // The document had no model or no table list: only measures were found.
  bool read_by_fallback = false;

  bool operator==(const TabularModel&) const = default;
};

struct InternedColumn {
  StringId name = 0;
  std::optional<StringId> data_type;
  std::optional<StringId> format_string;
  std::optional<StringId> sort_by_column;
  std::optional<StringId> summarize_by;
  std::optional<StringId> expression;
  std::optional<bool> is_hidden;
};

struct InternedTable {
  StringId name = 0;
  std::vector<InternedColumn> columns;
  ModelObjectProperties properties;  // texts, see ModelObjectProperties
};

struct InternedRelationship {
  StringId from_table = 0;
  StringId from_column = 0;
  StringId to_table = 0;
  StringId to_column = 0;
  std::optional<StringId> cross_filtering_behavior;
  std::optional<StringId> cardinality;
  std::optional<StringId> name;
  std::optional<bool> is_active;
};

struct InternedMeasure {
  StringId name = 0;
  StringId expression = 0;  // the empty text is id 0
  // Texts, interned only when a property change is reported.
  std::string table;
  ModelObjectProperties properties;
};

// The empty one stands for a package without a model. The queries are not
// interned: the query diff reads them as texts.
struct InternedModel {
  std::vector<InternedTable> tables;
  std::vector<InternedRelationship> relationships;
  std::vector<InternedMeasure> measures;
  bool read_by_fallback = false;
};

// Sorts measures, tables, each table's columns and the relationships by name
// (case-insensitively, ties by raw bytes; stable), and drops a measure equal
// in name and expression to the one kept just before it.
void normalize_tabular_model(TabularModel& model);

// The relationship order: the four ends, then cross-filtering, cardinality
// and name (absent as empty), then is_active (absent < false < true).
bool compare_model_relationships(const ModelRelationship& a, const ModelRelationship& b);

// Interns every text in a fixed order (tables with their columns, then
// relationships, then measures), which decides the ids new texts receive.
// The object properties and a measure's table stay texts.
InternedModel intern_tabular_model(const TabularModel& model, StringPool& pool);

}  // namespace gridlark
