/*
 * Describes how the syntax tree of one M query turned into another. A list of step differences is
 * preferred; without one, both trees are flattened and their node edits counted, by tree edit
 * distance when both are small. Larger trees first lose the equal subtrees that occur once on each
 * side, and only the remainder is measured, so their counts are an estimate.
 */
#include "core/src/m_diff/ast_diff.h"

#include <algorithm>
#include <unordered_map>

#include "core/src/m_diff/step_diff.h"
#include "core/src/m_diff/tree_edit.h"
#include "core/src/power_query/step_model.h"

namespace gridlark {
namespace {

void large_summary(const std::vector<FlatNode>& old_nodes, const std::vector<FlatNode>& new_nodes,
                   AstDiffSummary& summary) {
  struct Seen {
    std::uint32_t count = 0;
    std::uint32_t node = 0;
  };
  std::unordered_map<std::uint64_t, Seen> old_index;
  std::unordered_map<std::uint64_t, Seen> new_index;
  // Sized once: trees of a let of many steps hold millions of nodes.
  old_index.reserve(old_nodes.size());
  new_index.reserve(new_nodes.size());
  for (std::uint32_t node = 0; node < old_nodes.size(); ++node) {
    Seen& seen = old_index[old_nodes[node].subtree_hash];
    ++seen.count;
    // Repeats overwrite the position, which is harmless because it is read only where count is 1.
    seen.node = node;
  }
  for (std::uint32_t node = 0; node < new_nodes.size(); ++node) {
    Seen& seen = new_index[new_nodes[node].subtree_hash];
    ++seen.count;
    seen.node = node;
  }
  struct Candidate {
    std::uint32_t old_root;
    std::uint32_t new_root;
    std::uint32_t size;
  };
  std::vector<Candidate> candidates;
  // Collected in old preorder, so equal sizes keep a fixed order.
  for (std::uint32_t node = 0; node < old_nodes.size(); ++node) {
    const Seen& old_seen = old_index.at(old_nodes[node].subtree_hash);
    if (old_seen.count != 1) continue;
    auto it = new_index.find(old_nodes[node].subtree_hash);
    if (it == new_index.end() || it->second.count != 1) continue;
    candidates.push_back(Candidate{node, it->second.node, old_nodes[node].subtree_size});
  }
  // Largest first, so a subtree is claimed before its own descendants. If a 10-node subtree
  // matches, a unique 4-node subtree inside it is a candidate too, but finds its flags set and is
  // skipped.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.size > b.size; });

  std::vector<bool> old_matched(old_nodes.size(), false);
  std::vector<bool> new_matched(new_nodes.size(), false);
  // Relies on preorder: a subtree of `size` nodes fills the indices root to root + size - 1
  // without gaps.
  const auto free_run = [](const std::vector<bool>& flags, std::uint32_t root, std::uint32_t size) {
    return std::none_of(flags.begin() + root, flags.begin() + root + size, [](bool f) { return f; });
  };
  for (const Candidate& c : candidates) {
    if (!free_run(old_matched, c.old_root, c.size) || !free_run(new_matched, c.new_root, c.size))
      continue;
    std::fill(old_matched.begin() + c.old_root, old_matched.begin() + c.old_root + c.size, true);
    std::fill(new_matched.begin() + c.new_root, new_matched.begin() + c.new_root + c.size, true);
    const FlatNode& old_root = old_nodes[c.old_root];
    const FlatNode& new_root = new_nodes[c.new_root];
    // A small match or a tree root gets no hint, yet its nodes stay marked and are collapsed
    // below.
    if (c.size < kMinMoveHintNodes || !old_root.parent || !new_root.parent) continue;
    const bool same_place =
        old_nodes[*old_root.parent].subtree_hash == new_nodes[*new_root.parent].subtree_hash &&
        old_root.child_index == new_root.child_index;
    if (same_place) continue;
    summary.move_hints.push_back(
        AstMoveHint{old_root.subtree_hash, c.old_root, c.new_root, c.size});
  }

  // Each claimed subtree shrinks to a single leaf whose label is the same on both sides, so
  // pairing the two leaves costs nothing.
  const TreeInput old_rest = collapse_matched_subtrees(old_nodes, old_matched);
  const TreeInput new_rest = collapse_matched_subtrees(new_nodes, new_matched);
  const auto old_count = static_cast<std::uint32_t>(old_rest.labels.size());
  const auto new_count = static_cast<std::uint32_t>(new_rest.labels.size());
  // The edit distance keeps a table of old_count times new_count entries, so both sides must be
  // within the limit.
  if (old_count <= kResidualNodes && new_count <= kResidualNodes) {
    const EditCounts counts = tree_edit_distance(old_rest, new_rest);
    summary.inserted = counts.inserted;
    summary.deleted = counts.deleted;
    summary.updated = counts.updated;
  } else {
    // Compares only the multisets of labels, ignoring structure. Old labels a, a, b against new a,
    // c give common 2 and matched 1, hence 1 updated, 1 deleted and 0 inserted.
    const std::uint32_t common = std::min(old_count, new_count);
    std::unordered_map<std::uint64_t, std::uint32_t> labels;
    labels.reserve(old_rest.labels.size());
    for (std::uint64_t label : old_rest.labels) ++labels[label];
    std::uint32_t matched = 0;
    for (std::uint64_t label : new_rest.labels) {
      auto it = labels.find(label);
      if (it != labels.end() && it->second > 0) {
        // Uses up one old occurrence, so a label pairs no more often than it occurs on both sides.
        --it->second;
        ++matched;
      }
    }
    summary.updated = common > matched ? common - matched : 0;
    summary.deleted = old_count - common;
    summary.inserted = new_count - common;
  }
  summary.moved = static_cast<std::uint32_t>(summary.move_hints.size());
}

}  // namespace

// Gives no detail when either query lacks a tree. The result carries either step differences or a
// summary, not both; an empty step list falls through to the summary.
std::optional<QuerySemanticDetail> diff_query_asts(const ParsedQuery& old_query, const ParsedQuery& new_query,
                                                   StringPool& pool) {
  const MExpr* old_tree = old_query.tree();
  const MExpr* new_tree = new_query.tree();
  if (old_tree && new_tree) {
    const auto& old_steps = old_query.steps();
    const auto& new_steps = new_query.steps();
    if (old_steps && new_steps) {
      std::vector<StepDiff> diffs = diff_query_steps(*old_steps, *new_steps, pool);
      if (!diffs.empty()) return QuerySemanticDetail{std::move(diffs), std::nullopt};
    }
  }
  if (!old_tree || !new_tree) return std::nullopt;

  const std::vector<FlatNode> old_nodes = flatten_m_tree(*old_tree);
  const std::vector<FlatNode> new_nodes = flatten_m_tree(*new_tree);
  AstDiffSummary summary;
  summary.node_count_old = static_cast<std::uint32_t>(old_nodes.size());
  summary.node_count_new = static_cast<std::uint32_t>(new_nodes.size());
  if (summary.node_count_old <= kSmallTreeNodes && summary.node_count_new <= kSmallTreeNodes) {
    summary.mode = AstDiffMode::SmallExact;
    const EditCounts counts = tree_edit_distance(tree_input(old_nodes), tree_input(new_nodes));
    summary.inserted = counts.inserted;
    summary.deleted = counts.deleted;
    summary.updated = counts.updated;
  } else {
    summary.mode = AstDiffMode::LargeHeuristic;
    large_summary(old_nodes, new_nodes, summary);
  }
  return QuerySemanticDetail{{}, std::move(summary)};
}

}  // namespace gridlark
