/*
 * Pairs of let queries are parsed, canonicalized and turned into step lists, then diffed, and the
 * outcome is checked against what is expected. The table-driven test flattens the records into one
 * short string, so each case pins the kinds of change, the positions and the order at once. The
 * other two tests look at what that string leaves out: the interned ids and parameters inside a
 * record, and the empty result for an oversized pair. A string id means something only in the pool
 * the diff interned into, so that same pool has to be used for reading the result.
 */
#include "core/src/engine/m_diff/step_diff.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_parser.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

// A text that fails to parse or gives no step model marks the test as failed but does not stop it:
// the empty list returned lets the diff still run. Canonicalization rewrites the tree in place, so
// it has to come before the step model is built from it.
std::vector<MStep> steps_of(std::string_view text) {
  auto tree = parse_m_expression(text);
  EXPECT_TRUE(tree) << text;
  if (!tree) return {};
  canonicalize_m_ast(tree->root);
  auto model = build_step_model(tree->root);
  EXPECT_TRUE(model) << text;
  return model ? std::move(*model) : std::vector<MStep>{};
}

// "+F@1", "-F@1", "R F 1->2", "~F@1 renamed(A>B) refs(-A+B) params".
std::string summary(const std::vector<StepDiff>& diffs, const StringPool& pool) {
  std::string out;
  const auto text = [&](StringId id) { return std::string(pool.resolve(id)); };
  for (const StepDiff& diff : diffs) {
    if (!out.empty()) out += "; ";
    std::visit(Overloaded{
                   [&](const StepAdded& d) {
                     out += "+" + text(d.step.name) + "@" + std::to_string(d.step.index);
                   },
                   [&](const StepRemoved& d) {
                     out += "-" + text(d.step.name) + "@" + std::to_string(d.step.index);
                   },
                   [&](const StepReordered& d) {
                     out += "R " + text(d.name) + " " + std::to_string(d.from_index) + "->" +
                            std::to_string(d.to_index);
                   },
                   [&](const StepModified& d) {
                     // A modified step is shown under its new name and position; the old name
                     // appears only inside renamed(...), as in "~Src@0 renamed(S>Src)".
                     out += "~" + text(d.after.name) + "@" + std::to_string(d.after.index);
                     for (const StepChange& change : d.changes) {
                       std::visit(Overloaded{
                                      [&](const StepRenamed& c) {
                                        out += " renamed(" + text(c.from) + ">" + text(c.to) + ")";
                                      },
                                      [&](const StepSourceRefsChanged& c) {
                                        out += " refs(";
                                        // References that went away come before those that came
                                        // in, with no separator, so a reader moved from S to Src
                                        // gives "refs(-S+Src)".
                                        for (StringId id : c.removed) out += "-" + text(id);
                                        for (StringId id : c.added) out += "+" + text(id);
                                        out += ")";
                                      },
                                      [&](const StepParamsChanged&) { out += " params"; },
                                  },
                                  change);
                     }
                   },
               },
               diff);
  }
  return out;
}

TEST(StepDiff, Cases) {
  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    const char* diffs;
  };
  // Positions are absolute: putting N in front moves S from 0 to 1 and R from 1 to 2, so both are
  // reported although their relative order holds. In the last case B (old position 1) and D (new
  // position 1) tie, which pins removals ahead of additions.
  const Case cases[] = {
      {"equal", "let S = T, F = Table.SelectRows(S, each [a] > 1) in F",
       "let S = T, F = Table.SelectRows(S, each [a] > 1) in F", ""},
      {"empty old", "let in 1", "let A = 1, B = f(A) in B", "+A@0; +B@1"},
      {"empty new", "let A = 1, B = f(A) in B", "let in 1", "-A@0; -B@1"},
      {"inserted at the front", "let S = T, R = Table.Sort(S, {\"a\"}) in R",
       "let N = g(0), S = T, R = Table.Sort(S, {\"a\"}) in R", "+N@0; R S 0->1; R R 1->2"},
      {"renamed step and its readers",
       "let S = T, F = Table.SelectRows(S, each [a] > 1) in F",
       "let Src = T, F = Table.SelectRows(Src, each [a] > 1) in F",
       "~Src@0 renamed(S>Src); ~F@1 refs(-S+Src)"},
      {"swapped steps of different kinds",
       "let A = Table.SelectRows(T, each true), B = Table.RemoveColumns(T, \"x\") in B",
       "let B = Table.RemoveColumns(T, \"x\"), A = Table.SelectRows(T, each true) in B",
       "R B 1->0; R A 0->1"},
      {"same name, other kind", "let S = T, X = Table.SelectRows(S, each true) in X",
       "let S = T, X = Table.RemoveColumns(S, {\"a\"}) in X", "~X@1 params"},
      {"trailing argument only", "let S = T, X = Table.SelectRows(S, each true, 1) in X",
       "let S = T, X = Table.SelectRows(S, each true, 2) in X", "~X@1 params"},
      {"filter inserted before sort",
       "let Source = T, Sorted = Table.Sort(Source, {\"a\"}) in Sorted",
       "let Source = T, Filtered = Table.SelectRows(Source, each [a] > 1), "
       "Sorted = Table.Sort(Filtered, {\"a\"}) in Sorted",
       "+Filtered@1; ~Sorted@2 refs(-Source+Filtered)"},
      {"removed, added and modified at one position",
       "let A = 1, B = f(A), C = Table.SelectRows(A, each true) in C",
       "let A = 1, D = Table.RemoveColumns(A, \"x\"), C = Table.SelectRows(A, each false) in C",
       "-B@1; +D@1; ~C@2 params"},
  };
  for (const Case& c : cases) {
    // All cases share one expectation, so the case name is what tells a failing one apart.
    SCOPED_TRACE(c.name);
    StringPool pool;
    // The diff is an argument of summary, so it has finished filling the pool before any id is
    // resolved.
    EXPECT_EQ(summary(diff_query_steps(steps_of(c.old_text), steps_of(c.new_text), pool), pool),
              c.diffs);
  }
}

TEST(StepDiff, RecordsCarryInternedParametersAndSignatures) {
  StringPool pool;
  const auto diffs = diff_query_steps(steps_of("let S = T in S"),
                                      steps_of("let S = T, R = Table.RemoveColumns(S, {\"a\", \"b\"}) in R"),
                                      pool);
  // Stops here on a wrong count, since the next line reads element 0.
  ASSERT_EQ(diffs.size(), 1u);
  const StepRecord& added = std::get<StepAdded>(diffs[0]).step;
  EXPECT_EQ(added.step_type, StepType::TableRemoveColumns);
  ASSERT_TRUE(added.params);
  const auto& columns = std::get<interned_params::TableRemoveColumns>(*added.params).columns;
  ASSERT_EQ(columns.index(), 0u);
  ASSERT_EQ(std::get<0>(columns).size(), 2u);
  // Parameter texts first, then the name, then the references.
  EXPECT_EQ(pool.resolve(std::get<0>(columns)[0]), "a");
  // Ids are handed out in sequence: if "a" gets n, "b" gets n + 1 and the name R gets n + 2. This
  // works because the three texts differ and none was interned earlier; a repeated text would get
  // its existing id.
  EXPECT_EQ(std::get<0>(columns)[0] + 1, std::get<0>(columns)[1]);
  EXPECT_EQ(added.name, std::get<0>(columns)[1] + 1);
  ASSERT_EQ(added.source_refs.size(), 1u);
  EXPECT_EQ(pool.resolve(added.source_refs[0]), "S");
  EXPECT_TRUE(added.signature);
}

// Two long step lists would need billions of table cells: no step
// differences, so the caller falls back to the tree summary.
TEST(StepDiff, TooLargeATableGivesNoStepDifferences) {
  // 2001 × 2000 is 4,002,000 pairs, just past the limit of 4,000,000, while 2000 × 2000 would
  // still fit. The unequal lengths also mean that a real comparison would report at least one
  // removed step, so an empty result can only come from the limit.
  std::vector<MStep> old_steps(2001);
  std::vector<MStep> new_steps(2000);
  for (std::size_t pos = 0; pos < new_steps.size(); ++pos) new_steps[pos].name = "N" + std::to_string(pos);
  StringPool pool;
  EXPECT_TRUE(diff_query_steps(old_steps, new_steps, pool).empty());
}

}  // namespace
}  // namespace gridlark
