/*
 * Runs query texts through parsing, in-place canonicalization and build_step_model, then checks
 * the kind, parameters, source references and signatures of the steps. Parameter tests place one
 * expression as the second binding after a step S, so S in it is a step reference while names such
 * as T or cols are bound by nothing. The index of the StepParams variant tells the kind; inside a
 * parameter, index 0 means literal values and index 1 a structural hash. Some expected hashes are
 * computed here from spelled-out bytes, so a change to the byte feed fails these tests.
 */
#include "core/src/formula/power_query/step_model.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_parser.h"

namespace gridlark {
namespace {

// Gives none both for a text that does not parse and for a root that is not a let. The parse
// failure is also recorded as a test failure, so an EXPECT_FALSE on the result cannot pass because
// of a typo in the query.
std::optional<std::vector<MStep>> model_of(std::string_view text) {
  auto tree = parse_m_expression(text);
  EXPECT_TRUE(tree) << text;
  if (!tree) return std::nullopt;
  canonicalize_m_ast(tree->root);
  return build_step_model(tree->root);
}

// The one step Q of "let Q = {value} in Q".
StepParams params_of(const std::string& value) {
  auto model = model_of("let S = T, Q = " + value + " in Q");
  EXPECT_TRUE(model && model->size() == 2);
  return (*model)[1].params;
}

// Hashes by length, not up to a terminator, because a feed may contain zero bytes.
std::uint64_t xxh(const std::string& bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

TEST(StepModel, OnlyLetQueriesHaveSteps) {
  EXPECT_FALSE(model_of("Table.SelectRows(T, each true)"));
  EXPECT_FALSE(model_of("1"));
  // A let without bindings is still a let: the model is present with no steps, unlike the two
  // results above.
  auto empty = model_of("let in 1");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(StepModel, RecognisedFunctionsBelowTheirMinimumAreOther) {
  // The length 8 is needed: built from the pointer alone, the string would end at the first zero
  // byte.
  const std::string one("\x01\0\0\0\0\0\0\0", 8);
  const auto other = std::get<step_params::Other>(params_of("Table.SelectRows(S)"));
  // The name is fed in lower case and closed by the byte 0xFF.
  EXPECT_EQ(other.function_name_hash, xxh("table.selectrows\xFF"));
  EXPECT_EQ(other.arity, 1u);
  EXPECT_EQ(other.expr_hash, xxh(one));
  // Each call is one argument short: one of two for the first three, four of five for NestedJoin,
  // three of four for Join.
  for (const char* call : {"Table.RemoveColumns(S)", "Table.RenameColumns(S)",
                           "Table.TransformColumnTypes(S)", "Table.NestedJoin(S, {}, T, {})",
                           "Table.Join(S, {}, T)"}) {
    SCOPED_TRACE(call);
    // Index 6 is Other, the last alternative of StepParams.
    EXPECT_EQ(params_of(call).index(), 6u);
  }
  // Letter case of the function name does not matter.
  EXPECT_EQ(params_of("TABLE.selectROWS(S, each true)").index(), 0u);
  const auto plain = std::get<step_params::Other>(params_of("Table.Sort(S, {\"a\"})"));
  EXPECT_EQ(plain.function_name_hash, xxh("table.sort\xFF"));
  EXPECT_EQ(plain.arity, 2u);
  // A value that is not a call has neither a function name nor an arity.
  const auto value = std::get<step_params::Other>(params_of("1"));
  EXPECT_FALSE(value.function_name_hash);
  EXPECT_FALSE(value.arity);
}

TEST(StepModel, ColumnParameters) {
  using Columns = std::vector<std::string>;
  auto columns = [](const std::string& arg) {
    return std::get<step_params::TableRemoveColumns>(params_of("Table.RemoveColumns(S, " + arg + ")"))
        .columns;
  };
  // A bare text counts as a list of one column.
  EXPECT_EQ(columns("\"a\""), (MParamList<std::string>(Columns{"a"})));
  EXPECT_EQ(columns("{\"a\", \"b\"}"), (MParamList<std::string>(Columns{"a", "b"})));
  EXPECT_EQ(columns("{}"), (MParamList<std::string>(Columns{})));
  // One item that is not a text turns the whole list into a hash; no partial list is kept.
  EXPECT_EQ(columns("{\"a\", 1}").index(), 1u);
  EXPECT_EQ(columns("cols").index(), 1u);
  // Neither name is a step here, so both enter the hash and the results differ.
  EXPECT_NE(columns("cols"), columns("other"));

  const auto renames = [](const std::string& arg) {
    return std::get<step_params::TableRenameColumns>(params_of("Table.RenameColumns(S, " + arg + ")"))
        .renames;
  };
  // Items after the second are ignored, but a pair with fewer than two items falls back to the
  // hash.
  EXPECT_EQ(renames("{{\"a\", \"b\", \"x\"}}"),
            (MParamList<MColumnRename>(std::vector<MColumnRename>{{"a", "b"}})));
  EXPECT_EQ(renames("{{\"a\"}}").index(), 1u);

  const auto transforms = [](const std::string& arg) {
    return std::get<step_params::TableTransformColumnTypes>(
               params_of("Table.TransformColumnTypes(S, " + arg + ")"))
        .transforms;
  };
  const auto three = transforms("{{\"a\", type text, 3}}");
  // Must stop the test on failure, since std::get<0> throws when the hash alternative is held.
  ASSERT_EQ(three.index(), 0u);
  EXPECT_EQ(std::get<0>(three)[0].column, "a");
  EXPECT_EQ(three, transforms("{{\"a\", type text}}"));
  EXPECT_NE(three, transforms("{{\"a\", type number}}"));
}

TEST(StepModel, JoinArguments) {
  const auto nested = [](const std::string& args) {
    return std::get<step_params::TableNestedJoin>(params_of("Table.NestedJoin(" + args + ")"));
  };
  // Five arguments are the minimum. The keys may be a list or a bare text, the sixth argument is
  // the join kind, and anything after it goes to extra_arg_hashes.
  const auto five = nested("S, {\"k\"}, T, \"j\", \"New\"");
  EXPECT_EQ(five.left_keys, (MParamList<std::string>(std::vector<std::string>{"k"})));
  EXPECT_EQ(five.right_keys, (MParamList<std::string>(std::vector<std::string>{"j"})));
  EXPECT_EQ(five.new_column, MParamValue(std::string("New")));
  EXPECT_FALSE(five.join_kind_hash);
  EXPECT_TRUE(five.extra_arg_hashes.empty());
  EXPECT_TRUE(nested("S, {\"k\"}, T, \"j\", \"New\", JoinKind.Inner").join_kind_hash);
  EXPECT_EQ(nested("S, {\"k\"}, T, \"j\", \"New\", JoinKind.Inner, 1").extra_arg_hashes.size(), 1u);
  EXPECT_EQ(nested("S, {\"k\"}, T, \"j\", name").new_column.index(), 1u);

  const auto join = std::get<step_params::TableJoin>(params_of("Table.Join(S, \"k\", T, \"j\")"));
  EXPECT_FALSE(join.join_kind_hash);
}

TEST(StepModel, SourceReferences) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> refs;  // per step
  };
  // A step does not read itself, and references follow step position, not order of use: f(B, A, B)
  // gives A, B. An inner let, a function parameter or the _ of each hides a step of the same name.
  // For a name bound twice only the later position counts, so B, standing before the second A,
  // reads nothing and C reads it.
  const Case cases[] = {
      {"let A = 1, B = A + C, C = B + B in C", {{}, {"A"}, {"B"}}},
      {"let A = A + 1 in A", {{}}},
      {"let A = 1, B = 2, C = f(B, A, B) in C", {{}, {}, {"A", "B"}}},
      {"let A = 1, B = let A = 2 in A, C = (A) => A, D = each A + _ in D",
       {{}, {}, {}, {"A"}}},
      {"let A = 1, B = each _, _ = 2, C = each _ in C", {{}, {}, {}, {}}},
      {"let A = 1, B = A, A = 2, C = A in C", {{}, {}, {}, {"A"}}},
      {"let A = 1, B = A ?? 0 in B", {{}, {"A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto model = model_of(c.text);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->size(), c.refs.size());
    for (std::size_t step = 0; step < c.refs.size(); ++step)
      EXPECT_EQ((*model)[step].source_refs, c.refs[step]) << (*model)[step].name;
  }
}

// Step references are hashed without their names: renaming a step and its
// uses changes no other step's parameters or signature; a shadowing name
// hashes as a local.
TEST(StepModel, RenamingAStepKeepsTheOthersSignatures) {
  auto before = model_of(
      "let Source = T, F = Table.SelectRows(Source, each [a] > 1), "
      "R = Table.RemoveColumns(F, Source[cols]) in R");
  auto after = model_of(
      "let Origin = T, F = Table.SelectRows(Origin, each [a] > 1), "
      "R = Table.RemoveColumns(F, Origin[cols]) in R");
  ASSERT_TRUE(before && after);
  // Starts at 1 because step 0 is the renamed one.
  for (std::size_t step = 1; step < 3; ++step) {
    EXPECT_EQ((*before)[step].params, (*after)[step].params);
    EXPECT_EQ((*before)[step].signature, (*after)[step].signature);
  }
  // R mentions F first, yet Source comes first here because its position is lower.
  EXPECT_EQ((*before)[2].source_refs, (std::vector<std::string>{"Source", "F"}));

  // The parameter Source is a local in both, whether or not a step of that
  // name exists.
  auto shadowed = model_of("let Source = T, F = f((Source) => Source) in F");
  auto unrelated = model_of("let Other = T, F = f((Source) => Source) in F");
  ASSERT_TRUE(shadowed && unrelated);
  // If the inner Source were taken for the step, only the first query would feed a step reference
  // and the signatures would differ.
  EXPECT_EQ((*shadowed)[1].signature, (*unrelated)[1].signature);
}

}  // namespace
}  // namespace gridlark
