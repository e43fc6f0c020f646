// The M texts and internal columns of a DataModelSchema, read through the
// reader's one entry point.
#include "core/src/readers/tabular_schema/schema_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/src/readers/tabular_schema/data_model_schema.h"

namespace gridlark {
namespace {

// A refused schema is recorded as a failure with its message, and an empty model is returned so
// that the caller's checks can go on without touching an absent value.
TabularModel read(const std::string& bytes) {
  std::expected<TabularModel, PackageError> model = parse_data_model_schema(bytes);
  EXPECT_TRUE(model) << (model ? "" : model.error().message());
  return model ? std::move(*model) : TabularModel{};
}

// "Sales" has one M partition beside a calculated one, so the name "Sales-1f2e" goes unused.
// "Split" has three M partitions, so the two named ones carry their own names and the unnamed one
// is dropped. Among the shared expressions, "Bare" has no kind and is still taken as M, while the
// "dax" kind, the empty name and the bare string are passed over.
TEST(SchemaQueries, PartitionsAndSharedExpressionsBecomeQueries) {
  const TabularModel model = read(R"j({"model": {
    "tables": [
      {"name": "Sales", "partitions": [{"name": "Sales-1f2e", "source": {"type": "m", "expression": ["let", "  S = 1", "in", "  S"]}},
                                       {"name": "calc", "source": {"type": "calculated", "expression": "ROW()"}}]},
      {"name": "Split", "partitions": [{"name": "2023", "source": {"type": "m", "expression": "a"}},
                                       {"name": "2024", "source": {"type": "m", "expression": "b"}},
                                       {"source": {"type": "m", "expression": "unnamed"}}]},
      {"name": "Odd", "partitions": [5, {"source": 3}, {"source": {"type": "m", "expression": [1]}},
                                     {"name": "ok", "source": {"type": "m", "expression": "kept"}}]},
      {"name": "NotAList", "partitions": {"source": {"type": "m", "expression": "x"}}},
      {"name": "", "partitions": [{"source": {"type": "m", "expression": "nameless table"}}]}],
    "expressions": [{"name": "Param", "kind": "m", "expression": "\"x\" meta [IsParameterQuery=true]"},
                    {"name": "Bare", "expression": ["1", "+ 2"]},
                    {"name": "Dax", "kind": "dax", "expression": "1"},
                    {"name": "", "expression": "no name"},
                    "junk"]}})j");
  // The whole vectors are compared, so order and count matter too: the tables' queries come in
  // document order, followed by the shared expressions.
  const std::vector<ModelQuery> expected = {
      {"Section1/Sales", "let\n  S = 1\nin\n  S"},
      {"Section1/Split/2023", "a"},
      {"Section1/Split/2024", "b"},
      // Of the malformed entries only the one whole partition is left, and
      // as the only M partition it is named after its table.
      {"Section1/Odd", "kept"},
      {"Section1/Param", "\"x\" meta [IsParameterQuery=true]"},
      {"Section1/Bare", "1\n+ 2"},
  };
  EXPECT_EQ(model.queries, expected);
  // Five tables are written and four remain: the one with the empty name is absent and gives no
  // query either. "NotAList" stays a table although its partitions are unusable.
  EXPECT_EQ(model.tables.size(), 4u);
}

// Lists of an unexpected type are passed over; the strict reading of the
// rest of the document still holds.
TEST(SchemaQueries, TypeBreachesInTheListsNeverFailTheModel) {
  // The lists are in turn a string and a number, null and an object, and a repeated "partitions"
  // key. The last shows that the refusal of repeated known keys does not reach this one.
  for (const char* schema : {R"({"model": {"tables": [{"name": "T", "partitions": "x"}], "expressions": 7}})",
                             R"({"model": {"tables": [{"name": "T", "partitions": null}], "expressions": {"a": [1]}}})",
                             R"({"model": {"tables": [{"name": "T", "partitions": [], "partitions": [1]}]}})"}) {
    // Names the schema in a failure message, since the loop runs the same checks for each.
    SCOPED_TRACE(schema);
    const TabularModel model = read(schema);
    // The table must survive its unusable list; stopping here if it does not keeps the next check
    // from passing on an empty model.
    ASSERT_EQ(model.tables.size(), 1u);
    EXPECT_TRUE(model.queries.empty());
  }
  // The counterpart: a table's "name" is read strictly, so a number there refuses the whole
  // document even though the partitions are fine.
  const std::expected<TabularModel, PackageError> refused =
      parse_data_model_schema(R"({"model": {"tables": [{"name": 5, "partitions": []}]}})");
  EXPECT_FALSE(refused);
}

// Only the row-number column disappears. "Odd" stays although its "type" is an object, so a type
// of the wrong shape neither drops the column nor fails the read.
TEST(SchemaQueries, RowNumberColumnsAreLeftOut) {
  const TabularModel model = read(R"({"model": {"tables": [{"name": "T", "columns": [
      {"name": "RowNumber-2662979B-1795-4F74-8F37-6A1BA8059B61", "type": "rowNumber", "dataType": "int64", "isHidden": true},
      {"name": "Key", "type": "data"}, {"name": "Calc", "type": "calculated", "expression": "1"},
      {"name": "Odd", "type": {"not": "a string"}}]}]}})");
  // Must be fatal, because tables[0] is read next.
  ASSERT_EQ(model.tables.size(), 1u);
  std::vector<std::string> names;
  for (const ModelColumn& column : model.tables[0].columns) names.push_back(column.name);
  // The names are expected in ascending order, while the document lists Key, Calc, Odd.
  EXPECT_EQ(names, (std::vector<std::string>{"Calc", "Key", "Odd"}));
}

// No model, a null model and a model without a table list each lead to the fallback. An empty
// table list is enough to stay with the strict reading, as the last check shows.
TEST(SchemaQueries, TheFallbackReadIsMarked) {
  for (const char* schema : {"{}", R"({"model": null, "measures": [{"name": "M"}]})", R"({"model": {}})"}) {
    SCOPED_TRACE(schema);
    EXPECT_TRUE(read(schema).read_by_fallback);
  }
  EXPECT_FALSE(read(R"({"model": {"tables": []}})").read_by_fallback);
}

}  // namespace
}  // namespace gridlark
