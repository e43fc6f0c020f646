#include "core/src/engine/m_diff/ast_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/src/engine/m_diff/tree_edit.h"
#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_parser.h"

namespace gridlark {
namespace {

std::vector<FlatNode> flat(std::string_view text) {
  auto tree = parse_m_expression(text);
  EXPECT_TRUE(tree) << text;
  canonicalize_m_ast(tree->root);
  return flatten_m_tree(std::move(tree->root));
}

ParsedQuery parsed(std::string text) { return ParsedQuery(Query{.expression = std::move(text)}); }

EditCounts distance(std::string_view a, std::string_view b) {
  return tree_edit_distance(tree_input(flat(a)), tree_input(flat(b)));
}

TEST(TreeEdit, Distances) {
  struct Case {
    const char* a;
    const char* b;
    std::uint32_t cost, inserted, deleted, updated;
  };
  const Case cases[] = {
      {"x", "x", 0, 0, 0, 0},
      {"x", "y", 1, 0, 0, 1},
      {"{x, y}", "{x}", 2, 0, 1, 1},  // the list's item count is in its label
      {"f(x, y)", "f(y, x)", 2, 1, 1, 0},
      {"x", "X", 1, 0, 0, 1},
      {"Table.Sort(x)", "TABLE.SORT(x)", 0, 0, 0, 0},
      {"let a = 1 in a", "let b = 1 in a", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " -> " + c.b);
    const EditCounts counts = distance(c.a, c.b);
    EXPECT_EQ(counts.cost, c.cost);
    EXPECT_EQ(counts.inserted, c.inserted);
    EXPECT_EQ(counts.deleted, c.deleted);
    EXPECT_EQ(counts.updated, c.updated);
    EXPECT_EQ(counts.cost, counts.inserted + counts.deleted + counts.updated);
  }
  EXPECT_EQ(flat("let a = 1 in a")[0].subtree_hash, flat("let b = 1 in a")[0].subtree_hash);
}

TEST(TreeEdit, CollapsingAMatchedRootGivesOneLeaf) {
  const std::vector<FlatNode> nodes = flat("f(1, g(2))");
  const TreeInput all = collapse_matched_subtrees(nodes, std::vector<bool>(nodes.size(), true));
  EXPECT_EQ(all.labels.size(), 1u);
  std::vector<bool> second_arg(nodes.size(), false);
  for (std::uint32_t node = 2; node < nodes.size(); ++node) second_arg[node] = true;
  const TreeInput part = collapse_matched_subtrees(nodes, second_arg);
  EXPECT_EQ(part.labels.size(), 3u);
  EXPECT_EQ(part.sizes[0], 3u);
}

TEST(TreeEdit, PlacesAreReadFromTheSizes) {
  // f(1, g(2, h(3)), 4): the call's children, a nested call closing two
  // subtrees at once, then a child of the root again.
  const std::vector<NodePlace> places = node_places(flat("f(1, g(2, h(3)), 4)"));
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {kNoParent, 0}, {0, 0}, {0, 1}, {2, 0}, {2, 1}, {4, 0}, {0, 2}};
  ASSERT_EQ(places.size(), expected.size());
  for (std::size_t node = 0; node < places.size(); ++node) {
    SCOPED_TRACE(node);
    EXPECT_EQ(places[node].parent, expected[node].first);
    EXPECT_EQ(places[node].child_index, expected[node].second);
  }
}

// A list of `count` calls f(k, k+1, k+2, k+3), 5 nodes each.
std::string calls(int from, int count) {
  std::string text = "{";
  for (int k = from; k < from + count; ++k)
    text += (k > from ? ", " : "") + fmt::format("f({}, {}, {}, {})", k, k + 1, k + 2, k + 3);
  return text + "}";
}

TEST(AstDiff, DetailByShapeAndSize) {
  StringPool pool;
  // Steps differ: step differences only.
  auto steps = diff_query_asts(parsed("let a = 1 in a"), parsed("let a = 2 in a"), pool);
  ASSERT_TRUE(steps);
  EXPECT_FALSE(steps->step_diffs.empty());
  EXPECT_FALSE(steps->ast_summary);
  // Equal steps, other body: a summary.
  auto body = diff_query_asts(parsed("let a = 1 in a"), parsed("let a = 1 in a + 1"), pool);
  ASSERT_TRUE(body && body->ast_summary);
  EXPECT_TRUE(body->step_diffs.empty());
  EXPECT_EQ(body->ast_summary->mode, AstDiffMode::SmallExact);
  EXPECT_FALSE(diff_query_asts(parsed("\"open"), parsed("1"), pool));

  // 47 calls of 5 nodes and the list make 236 nodes; 48 make 241.
  auto small = diff_query_asts(parsed(calls(0, 47)), parsed(calls(1, 47)), pool);
  ASSERT_TRUE(small && small->ast_summary);
  EXPECT_EQ(small->ast_summary->node_count_old, 236u);
  EXPECT_EQ(small->ast_summary->mode, AstDiffMode::SmallExact);
  auto large = diff_query_asts(parsed(calls(0, 48)), parsed(calls(1, 48)), pool);
  ASSERT_TRUE(large && large->ast_summary);
  EXPECT_EQ(large->ast_summary->node_count_old, 241u);
  EXPECT_EQ(large->ast_summary->mode, AstDiffMode::LargeHeuristic);
  // 47 calls match, one place to the left; at 5 nodes each they give no hint.
  EXPECT_EQ(large->ast_summary->moved, 0u);
}

// Lists of 40 calls of 7 nodes each. A call is a hint only when it left its
// place: changing, inserting or deleting a sibling moves nothing although
// the list around the others changed.
TEST(AstDiff, OnlyMovedSubtreesAreHints) {
  StringPool pool;
  const auto call = [](int k) {
    return fmt::format("g({}, {}, {}, {}, {}, {})", k, k + 1, k + 2, k + 3, k + 4, k + 5);
  };
  const auto list = [&](const std::vector<int>& calls) {
    std::string text = "{";
    for (int k : calls) text += (text.size() > 1 ? ", " : "") + (k < 0 ? std::string("other") : call(k));
    return text + "}";
  };
  std::vector<int> forty;
  for (int k = 0; k < 40; ++k) forty.push_back(k);
  std::vector<int> first_to_end(forty.begin() + 1, forty.end());
  first_to_end.push_back(0);
  std::vector<int> one_changed = forty;
  one_changed[20] = -1;
  std::vector<int> one_inserted = forty;
  one_inserted.insert(one_inserted.begin() + 10, -1);
  std::vector<int> one_deleted = forty;
  one_deleted.erase(one_deleted.begin() + 10);
  std::vector<int> two_swapped = forty;
  std::swap(two_swapped[5], two_swapped[30]);

  struct Case {
    const char* name;
    const std::vector<int>& after;
    std::vector<std::uint32_t> hinted_from;  // preorder of each hint's old root
  };
  const Case cases[] = {
      {"the first moved to the end", first_to_end, {1}},
      {"one changed", one_changed, {}},
      {"one inserted", one_inserted, {}},
      {"one deleted", one_deleted, {}},
      // Both leave the longest run that keeps its order.
      {"two swapped", two_swapped, {1 + 5 * 7, 1 + 30 * 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto detail = diff_query_asts(parsed(list(forty)), parsed(list(c.after)), pool);
    ASSERT_TRUE(detail && detail->ast_summary);
    const AstDiffSummary& summary = *detail->ast_summary;
    EXPECT_EQ(summary.mode, AstDiffMode::LargeHeuristic);
    EXPECT_EQ(summary.moved, c.hinted_from.size());
    std::vector<std::uint32_t> from;
    for (const AstMoveHint& hint : summary.move_hints) {
      EXPECT_EQ(hint.subtree_size, 7u);
      from.push_back(hint.from_preorder);
    }
    EXPECT_EQ(from, c.hinted_from);
  }
  auto moved = diff_query_asts(parsed(list(forty)), parsed(list(first_to_end)), pool);
  const AstDiffSummary& summary = *moved->ast_summary;
  EXPECT_EQ(summary.move_hints[0].to_preorder, 1u + 39u * 7u);
  // The residual lists: the leaf of g(0, ...) deleted at the front and
  // inserted at the end.
  EXPECT_EQ(summary.inserted, 1u);
  EXPECT_EQ(summary.deleted, 1u);
  EXPECT_EQ(summary.updated, 0u);
}

// Residual trees past the exact limit: the edits are estimated from the
// labels both hold as multisets, so a repeated label counts as often as the
// side with fewer holds it.
TEST(AstDiff, LargeResidualsAreEstimatedFromSharedLabels) {
  StringPool pool;
  const auto list = [](int ones, int twos) {
    std::string text = "{";
    for (int item = 0; item < ones + twos; ++item) text += (item > 0 ? ", " : "") + std::string(item < ones ? "1" : "2");
    return text + "}";
  };
  // No subtree is unique on either side, so nothing matches: the residuals
  // are the whole trees, 401 and 351 nodes, sharing 300 labels.
  auto detail = diff_query_asts(parsed(list(400, 0)), parsed(list(300, 50)), pool);
  ASSERT_TRUE(detail && detail->ast_summary);
  const AstDiffSummary& summary = *detail->ast_summary;
  EXPECT_EQ(summary.mode, AstDiffMode::LargeHeuristic);
  EXPECT_EQ(summary.updated, 51u);
  EXPECT_EQ(summary.deleted, 50u);
  EXPECT_EQ(summary.inserted, 0u);
  EXPECT_EQ(summary.moved, 0u);
}

}  // namespace
}  // namespace gridlark
