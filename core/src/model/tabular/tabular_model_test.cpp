/*
 * Pins down the canonical order of a tabular model and the order in which its texts enter the
 * string pool. The models are built by hand with aggregate initialisation, so the values depend on
 * the field order of the model structs.
 */
#include "core/src/model/tabular/tabular_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridlark {
namespace {

TEST(TabularModel, NormalisationSortsByNameAndDropsNeighbouringDuplicateMeasures) {
  TabularModel model;
  // The two "Sales/Total" entries become neighbours after the sort and merge, while "sales/total"
  // differs in bytes and stays. The "M" entries keep their source order, so the two with "1"
  // remain separated by "2".
  model.measures = {{"Sales/Total", "1"}, {"sales/total", "1"}, {"Sales/Total", "1"},
                    {"M", "1"},           {"M", "2"},           {"M", "1"}};
  model.tables = {{"b", {{"y"}, {"X"}, {"x"}}}, {"A", {}}, {"a", {}}};
  normalize_tabular_model(model);
  std::vector<std::pair<std::string, std::string>> measures;
  for (const ModelMeasure& m : model.measures) measures.emplace_back(m.name, m.expression);
  EXPECT_EQ(measures, (std::vector<std::pair<std::string, std::string>>{
                          {"M", "1"}, {"M", "2"}, {"M", "1"}, {"Sales/Total", "1"}, {"sales/total", "1"}}));
  ASSERT_EQ(model.tables.size(), 3u);
  EXPECT_EQ(model.tables[0].name, "A");
  EXPECT_EQ(model.tables[1].name, "a");
  EXPECT_EQ(model.tables[2].name, "b");
  EXPECT_EQ(model.tables[2].columns[0].name, "X");
  EXPECT_EQ(model.tables[2].columns[2].name, "y");
}

TEST(TabularModel, RelationshipOrderPutsAbsentFirst) {
  ModelRelationship base{"T", "c", "U", "d"};
  ModelRelationship inactive = base;
  inactive.is_active = false;
  ModelRelationship active = base;
  active.is_active = true;
  ModelRelationship with_cardinality = base;
  with_cardinality.cardinality = "many";
  EXPECT_TRUE(compare_model_relationships(base, inactive));
  EXPECT_TRUE(compare_model_relationships(inactive, active));
  EXPECT_FALSE(compare_model_relationships(active, inactive));
  EXPECT_TRUE(compare_model_relationships(base, with_cardinality));
  EXPECT_TRUE(compare_model_relationships(active, with_cardinality));  // cardinality before is_active
  ModelRelationship other_end = base;
  // Lower-case "s" sorts before "T" only when case is ignored; by raw bytes it would come after.
  // It also shows that a table name outweighs the cardinality.
  other_end.from_table = "s";
  EXPECT_TRUE(compare_model_relationships(other_end, with_cardinality));
}

TEST(TabularModel, InterningFollowsTheModelOrder) {
  StringPool pool;
  TabularModel model;
  model.tables = {{"T", {{"c1", "Int64"}, {"c2"}}}};
  model.relationships = {{"T", "c1", "U", "k", std::nullopt, "one", "r1", true}};
  model.measures = {{"T/M", ""}};
  const InternedModel interned = intern_tabular_model(model, pool);
  const std::vector<std::string> texts(pool.texts().begin(), pool.texts().end());
  // The pool starts with the empty text. The relationship's "T" and "c1" reuse the ids the table
  // gave them, and the measure's empty expression adds nothing, so its id is 0.
  EXPECT_EQ(texts, (std::vector<std::string>{"", "T", "c1", "Int64", "c2", "U", "k", "one", "r1", "T/M"}));
  EXPECT_EQ(interned.measures.at(0).expression, 0u);
  EXPECT_EQ(interned.tables.at(0).columns.at(1).data_type, std::nullopt);
  EXPECT_EQ(interned.relationships.at(0).is_active, true);
  StringPool empty_pool;
  EXPECT_TRUE(intern_tabular_model(TabularModel{}, empty_pool).tables.empty());
  EXPECT_EQ(empty_pool.size(), 1u);
}

}  // namespace
}  // namespace gridlark
