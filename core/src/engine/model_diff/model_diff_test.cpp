/*
 * Checks the model diff by comparing readable text lines instead of operation structs. Most tests
 * build two small models, often from sales_model(), and hand them to diff(), which normalizes
 * both, interns them into one pool, runs diff_data_models and lets summaries() turn each operation
 * into one line. The expected lists therefore pin the order of the operations as well as their
 * content. Operations name their texts by string id, so they can be read only against the pool of
 * the same run, which Diffed keeps beside them.
 */
#include "core/src/engine/model_diff/model_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/model_diff/dax_comparison.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

// An absent text shows as "-", so "PropertyChanged sales.amount 0 -->false" reads as "-", the
// arrow "->", then "false": the old value was not set.
std::string opt(const StringPool& pool, std::optional<StringId> id) {
  return id ? std::string(pool.resolve(*id)) : "-";
}

std::string_view kind_text(DaxChangeKind kind) {
  switch (kind) {
    case DaxChangeKind::Semantic:
      return "semantic";
    case DaxChangeKind::FormattingOnly:
      return "formatting";
    case DaxChangeKind::Unknown:
      return "unknown";
  }
  return "?";
}

// One line per operation with the texts it names.
std::vector<std::string> summaries(const ModelDiffResult& result, const StringPool& pool) {
  std::vector<std::string> lines;
  auto t = [&](StringId id) { return std::string(pool.resolve(id)); };
  for (const DiffOp& op : result.ops) {
    // The generic lambda at the end takes every alternative without an overload of its own: for a
    // listed type both match equally well and the non-template one is preferred. An unexpected
    // kind of operation thus shows up as "other" instead of vanishing from the list.
    lines.push_back(std::visit(
        Overloaded{
            [&](const TableAdded& o) { return "TableAdded " + t(o.name); },
            [&](const TableRemoved& o) { return "TableRemoved " + t(o.name); },
            [&](const ModelColumnAdded& o) { return fmt::format("ColumnAdded {}.{} {}", t(o.table), t(o.name), opt(pool, o.data_type)); },
            [&](const ModelColumnRemoved& o) { return fmt::format("ColumnRemoved {}.{}", t(o.table), t(o.name)); },
            [&](const ModelColumnTypeChanged& o) {
              return fmt::format("TypeChanged {}.{} {}->{}", t(o.table), t(o.name), opt(pool, o.old_type), opt(pool, o.new_type));
            },
            [&](const ModelColumnPropertyChanged& o) {
              // The field is printed as the number of its enumerator, so reordering that enum
              // changes the expected lines. In the tests below 0 goes with is_hidden and 1 with
              // format_string.
              return fmt::format("PropertyChanged {}.{} {} {}->{}", t(o.table), t(o.name), static_cast<int>(o.field),
                                 opt(pool, o.old_value), opt(pool, o.new_value));
            },
            [&](const CalculatedColumnDefinitionChanged& o) {
              return fmt::format("CalcChanged {}.{} {}", t(o.table), t(o.name), kind_text(o.change_kind));
            },
            [&](const RelationshipAdded& o) { return fmt::format("RelAdded {}[{}]->{}[{}]", t(o.from_table), t(o.from_column), t(o.to_table), t(o.to_column)); },
            [&](const RelationshipRemoved& o) { return fmt::format("RelRemoved {}[{}]->{}[{}]", t(o.from_table), t(o.from_column), t(o.to_table), t(o.to_column)); },
            [&](const RelationshipPropertyChanged& o) {
              // Also an enumerator's number, but of the relationship fields: 1 goes with
              // cardinality and 2 with is_active.
              return fmt::format("RelChanged {}[{}] {} {}->{}", t(o.from_table), t(o.from_column), static_cast<int>(o.field),
                                 opt(pool, o.old_value), opt(pool, o.new_value));
            },
            [&](const MeasureAdded& o) { return "MeasureAdded " + t(o.name); },
            [&](const MeasureRemoved& o) { return "MeasureRemoved " + t(o.name); },
            [&](const MeasureDefinitionChanged& o) { return fmt::format("MeasureChanged {} {}", t(o.name), kind_text(o.change_kind)); },
            [&](const ModelObjectPropertyChanged& o) {
              // A table's change carries no object name, so its third word is "-", as in
              // "TableProperty Dim - 1 Dates->Calendar"; a measure's has both its table and its
              // own name.
              return fmt::format("{}Property {} {} {} {}->{}", o.object == ModelObjectKind::Table ? "Table" : "Measure",
                                 t(o.table), opt(pool, o.name), static_cast<int>(o.field), opt(pool, o.old_value),
                                 opt(pool, o.new_value));
            },
            [&](const auto&) { return std::string("other"); },
        },
        op));
  }
  return lines;
}

// One finished run. The ids in `result` mean something only in this `pool`, while `lines` holds
// copies of the texts.
struct Diffed {
  StringPool pool;
  ModelDiffResult result;
  std::vector<std::string> lines;
};

// Takes the models by value because normalizing changes them, so a test can pass the same model to
// several runs. Both sides must go into the one pool, or their ids could not be compared. The
// lines are made last, since the diff itself still interns texts that its operations name.
std::unique_ptr<Diffed> diff(TabularModel old_model, TabularModel new_model, const DiffConfig& config) {
  auto out = std::make_unique<Diffed>();
  normalize_tabular_model(old_model);
  normalize_tabular_model(new_model);
  const InternedModel old_interned = intern_tabular_model(old_model, out->pool);
  const InternedModel new_interned = intern_tabular_model(new_model, out->pool);
  out->result = diff_data_models(old_interned, new_interned, out->pool, config);
  out->lines = summaries(out->result, out->pool);
  return out;
}

using Lines = std::vector<std::string>;

TabularModel sales_model() {
  TabularModel model;
  ModelColumn amount{"Amount", "double"};
  // Left unset rather than false, so that a later change to false counts as a difference ("-" to
  // "false").
  amount.is_hidden = std::nullopt;
  ModelColumn calc{"Calc", "int64"};
  calc.expression = "1 + 2";
  model.tables = {{"Sales", {amount, calc, {"Key", "int64"}}}, {"Dim", {{"Key", "int64"}}}};
  model.relationships = {{"Sales", "Key", "Dim", "Key", "oneDirection", std::nullopt, "r1", true}};
  model.measures = {{"Sales/Total", "SUM(Sales[Amount])"}};
  return model;
}

TEST(ModelDiff, EqualModelsGiveNothing) {
  const auto same = diff(sales_model(), sales_model(), DiffConfig::most_precise());
  EXPECT_TRUE(same->result.ops.empty());
  EXPECT_TRUE(same->result.complete);
  EXPECT_TRUE(same->result.warnings.empty());
}

// Changes each part of the sales model once and traces the result: "extra" sorts before "sales",
// and within the table the keys run added, amount, calc, key. Dim is untouched and gives no line.
TEST(ModelDiff, EveryKindOfChangeInKeyOrder) {
  TabularModel changed = sales_model();
  ModelTable& sales = changed.tables[0];
  // A change of case alone gives no operation, but the lines for this table and column show the
  // new spelling, even for the removed column: "ColumnRemoved sales.Key".
  sales.name = "sales";             // same key
  sales.columns[0].name = "amount";  // same key
  sales.columns[0].data_type = "decimal";
  sales.columns[0].is_hidden = false;
  sales.columns[0].format_string = "0.00";
  sales.columns[1].expression.reset();
  // Index 2 is "Key", which becomes the ColumnRemoved line. It has to go before "Added" is
  // appended, and the edits by index above rely on the original positions.
  sales.columns.erase(sales.columns.begin() + 2);
  sales.columns.push_back({"Added", "string"});
  // Appending may reallocate `tables` and leave the reference `sales` dangling, so every use of it
  // has to come before this line. The five columns of the new table give no operations of their
  // own; only "TableAdded Extra" is expected.
  changed.tables.push_back({"Extra", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}});
  changed.relationships[0].is_active = false;
  changed.relationships[0].cardinality = "many";
  changed.relationships.push_back({"Extra", "a", "Dim", "Key"});
  // The two texts of Sales/Total differ only in spaces, which the most precise settings report as
  // "formatting".
  changed.measures = {{"Sales/Total", "SUM ( Sales[Amount] )"}, {"Sales/New", "1"}};
  const auto result = diff(sales_model(), changed, DiffConfig::most_precise());
  EXPECT_EQ(result->lines, (Lines{
                               "TableAdded Extra",
                               "ColumnAdded sales.Added string",
                               "TypeChanged sales.amount double->decimal",
                               "PropertyChanged sales.amount 0 -->false",
                               "PropertyChanged sales.amount 1 -->0.00",
                               "CalcChanged sales.Calc semantic",
                               "ColumnRemoved sales.Key",
                               "RelAdded Extra[a]->Dim[Key]",
                               "RelChanged Sales[Key] 1 -->many",
                               "RelChanged Sales[Key] 2 true->false",
                               "MeasureAdded Sales/New",
                               "MeasureChanged Sales/Total formatting",
                           }));
  EXPECT_TRUE(result->result.complete);
  // The removed expression is measured against the empty text.
  const auto& calc = std::get<CalculatedColumnDefinitionChanged>(result->result.ops[5]);
  // Operation 5, counted from 0, is the "CalcChanged sales.Calc semantic" line of the list above.
  EXPECT_EQ(calc.old_hash, dax_text_hash("1 + 2"));
  EXPECT_EQ(calc.new_hash, dax_text_hash(""));
}

TEST(ModelDiff, FirstRecordOfAKeyWinsAndRelationshipNamesAreIgnored) {
  TabularModel old_model;
  // Both names have the key "sales", so only one record is compared. Which one is first is judged
  // on the order after normalize_tabular_model has run in diff(), not on the order written here;
  // expecting no lines means that the record with the string column has to be the one kept.
  old_model.tables = {{"Sales", {{"x", "int64"}}}, {"SALES", {{"x", "string"}}}};
  old_model.relationships = {{"A", "b", "C", "d", std::nullopt, std::nullopt, "old name"}};
  TabularModel new_model;
  new_model.tables = {{"SALES", {{"x", "string"}}}};
  // Differs from the old relationship in the case of all four ends and in its name. The ends match
  // by lower-cased key and the name is not compared, so no line is expected.
  new_model.relationships = {{"a", "B", "c", "D", std::nullopt, std::nullopt, "new name"}};
  EXPECT_TRUE(diff(old_model, new_model, DiffConfig::balanced())->lines.empty());
}

// The same two edits under three settings: T/M gains only spaces, and T/Bad becomes the incomplete
// expression "1 +". The balanced settings call both unknown, the most precise ones recognize T/M
// as formatting, and T/Bad stays unknown throughout.
TEST(ModelDiff, MeasureComparisonFollowsTheSwitches) {
  TabularModel old_model;
  old_model.measures = {{"T/M", "1+2"}, {"T/Bad", "1"}};
  TabularModel new_model;
  new_model.measures = {{"T/M", "1 + 2"}, {"T/Bad", "1 +"}};
  EXPECT_EQ(diff(old_model, new_model, DiffConfig::balanced())->lines,
            (Lines{"MeasureChanged T/Bad unknown", "MeasureChanged T/M unknown"}));
  EXPECT_EQ(diff(old_model, new_model, DiffConfig::most_precise())->lines,
            (Lines{"MeasureChanged T/Bad unknown", "MeasureChanged T/M formatting"}));
  DiffConfig quiet = DiffConfig::most_precise();
  // Drops only changes known to be formatting: T/M disappears, while the unknown T/Bad is still
  // reported.
  quiet.report_formatting_only_changes = false;
  EXPECT_EQ(diff(old_model, new_model, quiet)->lines, (Lines{"MeasureChanged T/Bad unknown"}));

  // With the third argument false the hashes are those of the texts as written; with true, below,
  // the two spellings hash alike. Identical texts give no change kind at all.
  const DaxComparison unknown = compare_dax_expressions("1+2", "1 + 2", false, true);
  EXPECT_EQ(unknown.change_kind, DaxChangeKind::Unknown);
  EXPECT_EQ(unknown.old_hash, dax_text_hash("1+2"));
  const DaxComparison formatting = compare_dax_expressions("1+2", "1 + 2", true, true);
  EXPECT_EQ(formatting.old_hash, formatting.new_hash);
  EXPECT_FALSE(compare_dax_expressions("x", "x", true, true).change_kind);
}

// The full diff has seven operations: five tables added, one relationship added and one measure
// removed. A limit of 2 keeps the first two in order and drops the rest.
TEST(ModelDiff, OperationLimitStopsTheWalk) {
  TabularModel old_model;
  old_model.measures = {{"M", "1"}};
  TabularModel new_model;
  for (const char* name : {"a", "b", "c", "d", "e"}) new_model.tables.push_back({name, {}});
  new_model.relationships = {{"a", "x", "b", "y"}};
  DiffConfig config = DiffConfig::balanced();
  config.max_ops = 2;
  const auto cut = diff(old_model, new_model, config);
  EXPECT_EQ(cut->lines, (Lines{"TableAdded a", "TableAdded b"}));
  EXPECT_FALSE(cut->result.complete);
  EXPECT_EQ(cut->result.warnings, (Lines{"model-diff: max ops limit (2) reached; model ops truncated"}));

  // Reaching the limit with the last operation is not a cut: the result turns incomplete only when
  // one more operation is due. For the same reason a limit of 0 is still complete for two equal
  // models.
  config.max_ops = 7;  // exactly enough
  EXPECT_TRUE(diff(old_model, new_model, config)->result.complete);
  config.max_ops = 0;
  EXPECT_TRUE(diff(old_model, old_model, config)->result.complete);
  EXPECT_FALSE(diff(old_model, new_model, config)->result.complete);
}

// A table's own properties come before its columns' operations, a
// measure's after its definition; their texts are interned after every
// other text, "true" and "false" of a later column change included.
TEST(ModelDiff, TableAndMeasureProperties) {
  TabularModel old_model = sales_model();
  old_model.tables[1].properties.description = "Dates";
  old_model.measures[0].table = "Sales";
  old_model.measures[0].properties.format_string = "0";
  old_model.measures.push_back({"Sales/Count", "COUNTROWS(Sales)", "Sales", {.display_folder = "Counts"}});
  TabularModel new_model = sales_model();
  new_model.tables[1].properties = {.description = "Calendar", .is_hidden = true};
  // Makes the walk intern "false" for a column change, which the id checks below use as their
  // starting point.
  new_model.tables[1].columns[0].is_hidden = false;
  new_model.measures[0] = {"Sales/Total", "SUM(Sales[Amount]) + 0", "Sales",
                           {.format_string = "#,0", .description = "All sales"}};
  new_model.measures.push_back({"Sales/Count", "COUNTROWS(Sales)", "Sales"});
  const auto result = diff(old_model, new_model, DiffConfig::balanced());
  EXPECT_EQ(result->lines, (Lines{
                               "TableProperty Dim - 1 Dates->Calendar",
                               "TableProperty Dim - 3 -->true",
                               "PropertyChanged Dim.Key 0 -->false",
                               "MeasureProperty Sales Sales/Count 2 Counts->-",
                               "MeasureChanged Sales/Total unknown",
                               "MeasureProperty Sales Sales/Total 0 0->#,0",
                               "MeasureProperty Sales Sales/Total 1 -->All sales",
                           }));
  // Taken before the intern calls below, so that the equal size at the end proves each text was
  // already in the pool and the ids checked are those the diff gave out.
  const std::size_t interned = result->pool.size();
  const StringId false_id = result->pool.intern("false");
  StringId next = false_id;
  // The ids must follow "false" without a gap, in operation order: "Dates" is one past it,
  // "Calendar" two, and so on. A property text interned during the walk would get an id below that
  // of "false" or break the run.
  for (const char* text : {"Dates", "Calendar", "true", "Counts", "0", "#,0", "All sales"}) {
    EXPECT_EQ(result->pool.intern(text), ++next) << text;
  }
  EXPECT_EQ(result->pool.size(), interned);

  // Each property change counts against the limit like any other operation.
  DiffConfig config = DiffConfig::balanced();
  // Dim alone has two property changes, so the limit cuts between two changes of one table.
  config.max_ops = 1;
  const auto cut = diff(old_model, new_model, config);
  EXPECT_EQ(cut->lines, (Lines{"TableProperty Dim - 1 Dates->Calendar"}));
  EXPECT_FALSE(cut->result.complete);
}

// Removing a table or adding one stands for its columns too: Sales has three columns, yet no
// ColumnRemoved line is expected. Its relationship and measure are still listed separately.
TEST(ModelDiff, AnEmptySideMakesEverythingAddedOrRemoved) {
  const auto removed = diff(sales_model(), TabularModel{}, DiffConfig::balanced());
  EXPECT_EQ(removed->lines, (Lines{"TableRemoved Dim", "TableRemoved Sales", "RelRemoved Sales[Key]->Dim[Key]",
                                   "MeasureRemoved Sales/Total"}));
}

}  // namespace
}  // namespace gridlark
