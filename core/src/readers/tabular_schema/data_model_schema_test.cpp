/*
 * Feeds small DataModelSchema texts to parse_data_model_schema and checks the TabularModel or the
 * exact error text that comes back. Nearly all cases go through two helpers: one returns the model
 * of a text that must be read, the other the message of a text that must be refused. The tests
 * cover the strict reading of a `model` with tables, the looser search for measures when there is
 * no such table list, and the checks on encoding and nesting depth. Messages are compared whole,
 * so a change to wording or to position counting breaks these tests.
 */
#include "core/src/readers/tabular_schema/data_model_schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/src/testing/datamashup_fixture.h"

namespace gridlark {
namespace {

// A refused text is reported as a test failure but still yields an empty model, so the caller runs
// on. Callers therefore assert a size or use .at() before they look at an element.
TabularModel read(std::string_view bytes) {
  std::expected<TabularModel, PackageError> model = parse_data_model_schema(bytes);
  EXPECT_TRUE(model) << (model ? "" : model.error().message());
  return model ? std::move(*model) : TabularModel{};
}

// Returns the message of a refused text. A text that is accepted gives "(read)", which matches no
// expected message, so the caller's comparison fails and shows why.
std::string failure(std::string_view bytes) {
  std::expected<TabularModel, PackageError> model = parse_data_model_schema(bytes);
  if (model) return "(read)";
  EXPECT_EQ(model.error().kind, PackageError::Kind::UnsupportedFormat);
  return model.error().text;
}

// Keeps the order in which the model holds its measures, so comparisons with this list check the
// order as well as the names.
std::vector<std::string> measure_names(const TabularModel& model) {
  std::vector<std::string> names;
  for (const ModelMeasure& measure : model.measures) names.push_back(measure.name);
  return names;
}

// The input mixes whole entries with ones that lack a name or an end. Unknown keys such as `extra`
// must be stepped over at any depth without disturbing the fields after them.
TEST(DataModelSchema, ReadsTablesColumnsMeasuresAndRelationships) {
  const TabularModel model = read(R"({"model": {"tables": [
      {"name": "Sales", "extra": {"deep": [1, {"x": null}]},
       "columns": [{"name": "Key", "dataType": "int64", "isHidden": true, "formatString": ""},
                   {"name": "", "dataType": ""},
                   {"dataType": "string"},
                   {"name": "Calc", "expression": ["1 +", "2"]}],
       "measures": [{"name": "Total", "expression": "SUM(Sales[Key]) + 0"}, {"name": "Bare"}, {"expression": "x"}]},
      {"name": "", "columns": [{"name": "lost"}], "measures": [{"name": "M", "expression": "1"}]}],
    "relationships": [{"name": "", "fromTable": "Sales", "fromColumn": "Key", "toTable": "Dim", "toColumn": "Key",
                       "isActive": false, "cardinality": ""},
                      {"fromTable": "Sales", "fromColumn": "Key", "toTable": "Dim"}]}})");
  // The table with the empty name is not listed, yet its measure M is still expected further down.
  ASSERT_EQ(model.tables.size(), 1u);
  const ModelTable& sales = model.tables[0];
  EXPECT_EQ(sales.name, "Sales");
  // Four columns go in and three come out: the one without a `name` key is dropped, while the one
  // whose name is the empty string stays. They are expected in name order, "", "Calc", "Key", not
  // in document order.
  ASSERT_EQ(sales.columns.size(), 3u);
  EXPECT_EQ(sales.columns[0].name, "");
  EXPECT_EQ(sales.columns[0].data_type, std::nullopt);
  EXPECT_EQ(sales.columns[1].name, "Calc");
  EXPECT_EQ(sales.columns[1].expression, "1 +\n2");
  EXPECT_EQ(sales.columns[2].data_type, "int64");
  EXPECT_EQ(sales.columns[2].is_hidden, true);
  // Empty strings for optional properties count as absent, here and for the relationship's name
  // and cardinality.
  EXPECT_EQ(sales.columns[2].format_string, std::nullopt);
  // Names carry their table as a prefix and come sorted. M has no prefix because its table's name
  // is empty, and the measure without a name is gone.
  EXPECT_EQ(measure_names(model), (std::vector<std::string>{"M", "Sales/Bare", "Sales/Total"}));
  EXPECT_EQ(model.measures[0].expression, "1");
  EXPECT_EQ(model.measures[1].expression, "");
  // The second relationship has no `toColumn` and is dropped. The first stays although no table
  // called Dim exists in the document.
  ASSERT_EQ(model.relationships.size(), 1u);
  EXPECT_EQ(model.relationships[0].to_table, "Dim");
  EXPECT_EQ(model.relationships[0].name, std::nullopt);
  EXPECT_EQ(model.relationships[0].cardinality, std::nullopt);
  EXPECT_EQ(model.relationships[0].is_active, false);
}

// An empty list of lines means different things by owner: a measure keeps an empty expression, a
// column has none and so is not a calculated one.
TEST(DataModelSchema, ExpressionArraysJoinLinesAndRefuseOtherElements) {
  EXPECT_EQ(read(R"({"model":{"tables":[{"name":"T","measures":[{"name":"M","expression":[]}]}]}})")
                .measures.at(0).expression,
            "");
  EXPECT_EQ(read(R"({"model":{"tables":[{"name":"T","columns":[{"name":"c","expression":[]}]}]}})")
                .tables.at(0).columns.at(0).expression,
            std::nullopt);
  // In the fallback a list holding a non-string is the empty text.
  const TabularModel fallback = read(R"({"measures": [{"name": "A", "expression": ["x", "y"]},
                                                      {"name": "B", "expression": ["x", 1]},
                                                      {"name": "C", "expression": {}}]})");
  ASSERT_EQ(fallback.measures.size(), 3u);
  EXPECT_EQ(fallback.measures[0].expression, "x\ny");
  EXPECT_EQ(fallback.measures[1].expression, "");
  EXPECT_EQ(fallback.measures[2].expression, "");
  // The strict stage refuses what the fallback above turned into empty text. The `1` is character
  // 75; the column is 76 because the reader must take the `]` after it to know that the number has
  // ended.
  EXPECT_EQ(failure(R"({"model":{"tables":[{"name":"T","measures":[{"name":"M","expression":["a",1]}]}]}})"),
            "DataModelSchema JSON parse error: invalid type: integer `1`, expected a string at line 1 column 76");
}

// A measure's format string, description and display folder and a table's
// description and hidden flag are read leniently: a string, or lines joined
// with "\n"; any other value leaves the property absent and the model read.
TEST(DataModelSchema, TableAndMeasurePropertiesAreReadLeniently) {
  // Each value is JSON text to be pasted into the document, paired with the text that every string
  // property should then hold.
  const struct {
    const char* value;
    std::optional<std::string> text;
  } texts[] = {
      {R"("#,0")", "#,0"},        {R"(["a", "b"])", "a\nb"}, {R"([])", std::nullopt}, {R"("")", std::nullopt},
      {R"(["a", 1])", std::nullopt}, {R"(["a", ["b"]])", std::nullopt}, {"7", std::nullopt},
      {"true", std::nullopt},     {R"({"x": "y"})", std::nullopt}, {"null", std::nullopt},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.value);
    // `{0}` puts the same value in all five properties at once, and doubled braces are literal
    // ones. A value that suits one property must therefore be harmless in the others: `true` sets
    // isHidden and leaves the four texts absent.
    const TabularModel model = read(fmt::format(
        R"({{"model": {{"tables": [{{"name": "T", "description": {0}, "isHidden": {0},
            "measures": [{{"name": "M", "expression": "1", "formatString": {0}, "description": {0},
                          "displayFolder": {0}}}]}}]}}}})",
        c.value));
    ASSERT_EQ(model.tables.size(), 1u);
    ASSERT_EQ(model.measures.size(), 1u);
    const ModelMeasure& measure = model.measures[0];
    EXPECT_EQ(measure.expression, "1");
    EXPECT_EQ(measure.table, "T");
    EXPECT_EQ(measure.properties.format_string, c.text);
    EXPECT_EQ(measure.properties.description, c.text);
    EXPECT_EQ(measure.properties.display_folder, c.text);
    EXPECT_EQ(model.tables[0].properties.description, c.text);
    EXPECT_EQ(model.tables[0].properties.is_hidden, std::string_view(c.value) == "true" ? std::optional(true)
                                                                                        : std::nullopt);
  }
  // A repeated property is no fault: the later one counts.
  EXPECT_EQ(read(R"({"model": {"tables": [{"name": "T", "isHidden": false, "isHidden": 1, "isHidden": true,
                     "measures": [{"name": "M", "formatString": "0", "formatString": "0.0"}]}]}})")
                .measures.at(0).properties.format_string,
            "0.0");
  // A measure of a table without a name keeps none; the fallback gives the
  // measure the name around its list as its table, and its properties.
  EXPECT_EQ(read(R"({"model": {"tables": [{"measures": [{"name": "M"}]}]}})").measures.at(0).table, "");
  // The object holding the list has no name of its own, so the table is taken from the next name
  // outwards, X.
  const TabularModel fallback =
      read(R"({"name": "X", "items": [{"measures": [{"name": "M", "formatString": ["0", "0"], "displayFolder": 3}]}]})");
  ASSERT_EQ(fallback.measures.size(), 1u);
  EXPECT_EQ(fallback.measures[0].table, "X");
  EXPECT_EQ(fallback.measures[0].properties.format_string, "0\n0");
  EXPECT_EQ(fallback.measures[0].properties.display_folder, std::nullopt);
}

// The fallback runs when `model` or its `tables` is absent or null. It is looser than the strict
// stage: an expression that is a number does not stop the measure from being found.
TEST(DataModelSchema, FallbackCollectsMeasuresByTheNamesAroundTheirLists) {
  // No model, a null model, null tables: the search runs over the whole text.
  EXPECT_TRUE(read("{}").measures.empty());
  // The prefix in a fallback name comes from outside the object that holds the list. T holds this
  // list and nothing around T has a name, so the result is plain M; below, X lies outside the
  // unnamed holder and gives X/M.
  EXPECT_EQ(measure_names(read(R"({"model": null, "tables": [{"name": "T", "measures": [{"name": "M"}]}]})")),
            (std::vector<std::string>{"M"}));
  EXPECT_EQ(measure_names(read(R"({"name": "X", "items": [{"measures": [{"name": "M", "expression": 1}]}]})")),
            (std::vector<std::string>{"X/M"}));
  // Measures nested in a measure are found too. R sits in Q's list and the name around Q is P,
  // hence P/R; Q sits in P's list and the name around P is empty, hence plain Q. Relationships are
  // not collected here, even whole ones.
  const TabularModel fallback = read(R"({"model": {"tables": null, "relationships": [
      {"fromTable": "a", "fromColumn": "b", "toTable": "c", "toColumn": "d"}],
      "name": "", "parts": {"name": "P", "measures": [{"name": "Q", "expression": "1",
                                                     "measures": [{"name": "R"}]}]}}})");
  EXPECT_TRUE(fallback.relationships.empty());
  EXPECT_TRUE(fallback.tables.empty());
  EXPECT_EQ(measure_names(fallback), (std::vector<std::string>{"P/R", "Q"}));
  // An empty table list is a model, not a fallback.
  EXPECT_TRUE(read(R"({"model": {"tables": [], "x": {"measures": [{"name": "M"}]}}})").measures.empty());
}

// Bytes must decode before any JSON is looked at, so a decoding fault is reported with a byte
// index and without the JSON prefix.
TEST(DataModelSchema, EncodingsAreCheckedBeforeJson) {
  const std::string json = R"({"model":{"tables":[{"name":"Tä"}]}})";
  for (const bool little_endian : {true, false}) {
    for (const bool with_mark : {true, false}) {
      // Both byte orders must be recognised without a mark as well. The non-ASCII letter in the
      // name shows that the text is really converted and not merely stripped of zero bytes.
      const TabularModel model = read(testing::utf16_of(json, little_endian, with_mark));
      ASSERT_EQ(model.tables.size(), 1u) << little_endian << with_mark;
      EXPECT_EQ(model.tables[0].name, "Tä");
    }
  }
  EXPECT_EQ(read("\xEF\xBB\xBF" + json).tables.size(), 1u);
  // Inputs with zero bytes are built with an explicit length, since a plain literal would end at
  // the first one. The surrogate cases hold a lone low half and a high half followed by `}`; both
  // start at byte 2, after the two bytes of `{`.
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"\xEF\xBB", "DataModelSchema is not UTF-8: incomplete utf-8 byte sequence from index 0"},
      {"{\"a\":\"\xC3\x28\"}", "DataModelSchema is not UTF-8: invalid utf-8 sequence of 1 bytes from index 6"},
      {"\xEF\xBB\xBF", "DataModelSchema JSON parse error: "
                       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"
                       " at line 1 column 0"},
      {std::string("\xFF\xFE{\0}", 5), "DataModelSchema is not UTF-16: odd length 5"},
      {std::string("{\0\0\xDC", 4), "DataModelSchema is not UTF-16: unpaired surrogate at byte 2"},
      {std::string("{\0\0\xD8}\0", 6), "DataModelSchema is not UTF-16: unpaired surrogate at byte 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.bytes), c.message) << c.bytes;
}

TEST(DataModelSchema, StrictStageRefusesWrongTypesRepeatsAndTrailingText) {
  // The messages leave out the common prefix, which the loop adds. Columns point at the last byte
  // the reader had taken: the closing quote of the second `name` key is byte 38, so the repeat is
  // reported at column 38.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"model":{"tables":[{"name":"T","columns":[{"name":"c","isHidden":"true"}]}]}})",
       "invalid type: string \"true\", expected a boolean at line 1 column 72"},
      {R"({"model":{},"model":{}})", "duplicate field `model` at line 1 column 19"},
      {R"({"model":{"tables":[{"name":"a","name":"b"}]}})", "duplicate field `name` at line 1 column 38"},
      {R"({"model":{"tables":[7]}})", "invalid type: integer `7`, expected struct SchemaTable at line 1 column 22"},
      {R"({"model":{"tables":{}}})", "invalid type: map, expected a sequence at line 1 column 20"},
      {R"([])", "invalid type: sequence, expected struct SchemaRoot at line 1 column 1"},
      {"{}\n x", "syntax error while parsing value - invalid literal; last read: '{}<U+000A> x'; expected end of input"
                 " at line 2 column 2"},
      {"  \n ", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"
                " at line 2 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), "DataModelSchema JSON parse error: " + c.message) << c.text;
  // Keys that no record names may repeat and hold anything.
  EXPECT_EQ(read(R"({"x":1,"x":[{"model":7}],"model":{"tables":[],"x":"y","x":null}})").tables.size(), 0u);
  // Null is accepted for a strict field and counts as absent, unlike the string "true" above.
  EXPECT_EQ(read(R"({"model":{"tables":[{"name":"T","columns":[{"name":"c","isHidden":null}]}]}})")
                .tables.at(0).columns.at(0).is_hidden,
            std::nullopt);
}

TEST(DataModelSchema, NestingDeeperThanTheBoundIsAParseError) {
  // Far more brackets than the bound, none of them closed. The depth must be reported, at the
  // 513th bracket, and not the missing end.
  const std::string deep(1000000, '[');
  EXPECT_EQ(failure(deep), "DataModelSchema JSON parse error: recursion limit exceeded (nesting deeper than 512)"
                           " at line 1 column 513");
  // The brace and 511 brackets make exactly 512 levels, the deepest nesting still accepted, even
  // under a key that is otherwise ignored.
  std::string within = "{\"x\":" + std::string(511, '[') + std::string(511, ']') + "}";
  EXPECT_TRUE(read(within).tables.empty());
}

}  // namespace
}  // namespace gridlark
