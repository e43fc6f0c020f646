// A long changed query has its two sides prepared on two threads; the
// operation must be the one a single thread gives.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string>
#include <variant>

#include <fmt/format.h>

#include "core/src/engine/m_diff/internal/both_sides.h"
#include "core/src/engine/m_diff/query_set_diff.h"

namespace gridlark {
namespace {

// A section whose one query is a let of `steps` steps, each reading the one
// before; `changed` moves the bound of the middle step.
DataMashup long_let(int steps, bool changed) {
  std::string text = "section Section1;\nshared Long = let\n    S0 = Table.FromRows({{1, 2}}),\n";
  for (int step = 1; step < steps; ++step) {
    const int bound = changed && step == steps / 2 ? -1 : step;
    text += fmt::format("    S{} = Table.SelectRows(S{}, each [Column1] > {}),\n", step, step - 1, bound);
  }
  text += fmt::format("    Last = S{}\nin\n    Last;\n", steps - 1);
  DataMashup mashup;
  mashup.package_parts.main_section = std::move(text);
  return mashup;
}

QueryDefinitionChanged changed_definition(const DataMashup& old_mashup, const DataMashup& new_mashup) {
  StringPool pool;
  const QueryComparison comparison = diff_m_queries(&old_mashup, &new_mashup, pool, DiffConfig::balanced());
  EXPECT_EQ(comparison.ops.size(), 1u);
  const auto* changed = comparison.ops.empty() ? nullptr : std::get_if<QueryDefinitionChanged>(&comparison.ops[0]);
  return changed ? *changed : QueryDefinitionChanged{};
}

TEST(LongQueryPair, OneThreadAndManyGiveTheSameDetail) {
  struct Case {
    const char* name;
    int steps;
    bool step_diffs;  // else a tree summary: too many steps for the step table
  };
  const Case cases[] = {{"step differences", 1500, true}, {"tree summary", 2500, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataMashup old_mashup = long_let(c.steps, false);
    const DataMashup new_mashup = long_let(c.steps, true);
    ASSERT_GE(old_mashup.package_parts.main_section.size() * 2, detail::kParallelPairBytes);
    const QueryDefinitionChanged many = changed_definition(old_mashup, new_mashup);
    QueryDefinitionChanged one;
    {
      const tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = changed_definition(old_mashup, new_mashup);
    }
    ASSERT_TRUE(many.semantic_detail);
    EXPECT_EQ(many.semantic_detail->step_diffs.empty(), !c.step_diffs);
    EXPECT_EQ(many.semantic_detail->ast_summary.has_value(), !c.step_diffs);
    // One step changed, none moved.
    if (many.semantic_detail->ast_summary) {
      EXPECT_EQ(many.semantic_detail->ast_summary->moved, 0u);
    }
    EXPECT_EQ(many.old_hash, one.old_hash);
    EXPECT_EQ(many.new_hash, one.new_hash);
    EXPECT_EQ(many.semantic_detail, one.semantic_detail);
  }
}

}  // namespace
}  // namespace gridlark
