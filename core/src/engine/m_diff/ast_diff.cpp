#include "core/src/engine/m_diff/ast_diff.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/src/engine/m_diff/internal/both_sides.h"
#include "core/src/engine/m_diff/step_diff.h"
#include "core/src/engine/m_diff/tree_edit.h"
#include "core/src/formula/power_query/step_model.h"
#include "core/src/model/common/page_hints.h"
#include "core/src/model/common/page_release.h"

namespace gridlark {
namespace {

// Packed to 32-bit words, as a long query's tree holds millions of nodes
// and both trees' lists are held at once beside their flat nodes.
struct [[gnu::packed, gnu::aligned(4)]] HashedNode {
  std::uint64_t hash;  // of the subtree
  std::uint32_t node;

  friend bool operator<(const HashedNode& a, const HashedNode& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.node < b.node;
  }
};

static_assert(sizeof(HashedNode) == 12);

// The hash lists are advised huge pages.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// The nodes whose subtree hash no other node of the tree holds, by hash.
// Sorted rather than hashed: trees of long let queries hold millions of
// nodes, and a sorted array is a fraction of a hash map's memory.
std::vector<HashedNode> unique_subtrees(const std::vector<FlatNode>& nodes) {
  std::vector<HashedNode> by_hash;
  by_hash.reserve(nodes.size());
  advise_huge_pages(by_hash.data(), by_hash.capacity() * sizeof(HashedNode));
  by_hash.resize(nodes.size());
  for (std::uint32_t node = 0; node < nodes.size(); ++node) by_hash[node] = {nodes[node].subtree_hash, node};
  std::sort(by_hash.begin(), by_hash.end());
  std::size_t kept = 0;
  for (std::size_t at = 0; at < by_hash.size();) {
    std::size_t end = at + 1;
    while (end < by_hash.size() && by_hash[end].hash == by_hash[at].hash) ++end;
    if (end == at + 1) by_hash[kept++] = by_hash[at];
    at = end;
  }
  by_hash.resize(kept);
  return by_hash;
}

// One tree's flat nodes with their places.
struct Side {
  const std::vector<FlatNode>& nodes;
  std::vector<NodePlace> places;
};

struct Candidate {
  std::uint32_t old_root;
  std::uint32_t new_root;
  std::uint32_t size;
};

// Whether old node `a` and new node `b` stand at the same place: equal
// subtrees, both roots, or equal labels at the same position under parents
// that stand at the same place. A changed step leaves its siblings' parent
// at the same place although the parent's subtree changed.
bool same_place(const Side& old_side, const Side& new_side, std::uint32_t a, std::uint32_t b) {
  while (true) {
    const FlatNode& x = old_side.nodes[a];
    const FlatNode& y = new_side.nodes[b];
    if (x.subtree_hash == y.subtree_hash) return true;
    const NodePlace& at_x = old_side.places[a];
    const NodePlace& at_y = new_side.places[b];
    if (at_x.parent == kNoParent || at_y.parent == kNoParent) return at_x.parent == at_y.parent;
    if (x.label != y.label || at_x.child_index != at_y.child_index) return false;
    a = at_x.parent;
    b = at_y.parent;
  }
}

// For each matched pair (each with a parent), whether it moved: its parents
// do not stand at the same place, or it is not among the most pairs under
// those parents that keep their order (a longest increasing run of new
// positions in old order). So inserting, deleting or changing a sibling
// moves nothing, and moving one child moves that child only.
std::vector<bool> moved_subtrees(const Side& old_side, const Side& new_side, const std::vector<Candidate>& pairs) {
  std::vector<bool> moved(pairs.size(), true);
  const auto parents = [&](std::uint32_t at) {
    return std::pair{old_side.places[pairs[at].old_root].parent, new_side.places[pairs[at].new_root].parent};
  };
  // Pairs whose parents stand at the same place, grouped by those parents
  // and in old order within a group.
  std::vector<std::uint32_t> placed;
  for (std::uint32_t at = 0; at < pairs.size(); ++at)
    if (same_place(old_side, new_side, parents(at).first, parents(at).second)) placed.push_back(at);
  std::sort(placed.begin(), placed.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (parents(a) != parents(b)) return parents(a) < parents(b);
    return pairs[a].old_root < pairs[b].old_root;
  });
  std::vector<std::uint32_t> tails;        // per run length, the member ending the best run so far
  std::vector<std::uint32_t> predecessor;  // per member of the group
  for (std::size_t begin = 0; begin < placed.size();) {
    std::size_t end = begin + 1;
    while (end < placed.size() && parents(placed[end]) == parents(placed[begin])) ++end;
    tails.clear();
    predecessor.assign(end - begin, UINT32_MAX);
    const auto new_root = [&](std::size_t member) { return pairs[placed[begin + member]].new_root; };
    for (std::uint32_t member = 0; member < end - begin; ++member) {
      const auto slot = std::lower_bound(tails.begin(), tails.end(), member,
                                         [&](std::uint32_t t, std::uint32_t m) { return new_root(t) < new_root(m); });
      if (slot != tails.begin()) predecessor[member] = *(slot - 1);
      if (slot == tails.end()) {
        tails.push_back(member);
      } else {
        *slot = member;
      }
    }
    for (std::uint32_t member = tails.empty() ? UINT32_MAX : tails.back(); member != UINT32_MAX;
         member = predecessor[member])
      moved[placed[begin + member]] = false;
    begin = end;
  }
  return moved;
}

void large_summary(const std::vector<FlatNode>& old_nodes, const std::vector<FlatNode>& new_nodes,
                   bool parallel, AstDiffSummary& summary) {
  std::vector<Candidate> candidates;
  {
    std::vector<HashedNode> old_unique;
    std::vector<HashedNode> new_unique;
    detail::on_both_sides(
        parallel, [&] { old_unique = unique_subtrees(old_nodes); }, [&] { new_unique = unique_subtrees(new_nodes); });
    // Sized once: nearly every node of a long list is a candidate, and a
    // growing list would hold up to twice their room beside both hash lists.
    // The lists are read front to back once, and go back to the system as
    // the candidates grow.
    candidates.reserve(std::min(old_unique.size(), new_unique.size()));
    PageRelease<kHugePage> old_read(old_unique.data());
    PageRelease<kHugePage> new_read(new_unique.data());
    auto new_it = new_unique.begin();
    for (const HashedNode& old_unique_node : old_unique) {
      const std::uint64_t hash = old_unique_node.hash;
      const std::uint32_t old_root = old_unique_node.node;
      while (new_it != new_unique.end() && new_it->hash < hash) ++new_it;
      if (new_it == new_unique.end()) break;
      if (new_it->hash == hash)
        candidates.push_back(Candidate{old_root, new_it->node, old_nodes[old_root].subtree_size});
      old_read.release_before(&old_unique_node);
      new_read.release_before(std::to_address(new_it));
    }
  }
  // Largest first; equal sizes in old preorder.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.size != b.size ? a.size > b.size : a.old_root < b.old_root;
  });

  std::vector<bool> old_matched(old_nodes.size(), false);
  std::vector<bool> new_matched(new_nodes.size(), false);
  const auto free_run = [](const std::vector<bool>& flags, std::uint32_t root, std::uint32_t size) {
    return std::none_of(flags.begin() + root, flags.begin() + root + size, [](bool f) { return f; });
  };
  std::vector<Candidate> hinted;  // accepted, large enough for a hint, both with a parent
  for (const Candidate& c : candidates) {
    if (!free_run(old_matched, c.old_root, c.size) || !free_run(new_matched, c.new_root, c.size))
      continue;
    std::fill(old_matched.begin() + c.old_root, old_matched.begin() + c.old_root + c.size, true);
    std::fill(new_matched.begin() + c.new_root, new_matched.begin() + c.new_root + c.size, true);
    if (c.size < kMinMoveHintNodes || c.old_root == 0 || c.new_root == 0) continue;
    hinted.push_back(c);
  }
  // The candidates and the hash lists, freed on other threads, go back to
  // the system before the residual trees are read: the allocator would keep
  // them beside the flat nodes to the end of the comparison.
  candidates = {};
  malloc_trim(0);
  // Read only now, with the hash lists gone, and only for pairs that may
  // have moved: a long list's items are too small for hints.
  std::vector<bool> moved;
  if (!hinted.empty()) {
    Side old_side{old_nodes, {}};
    Side new_side{new_nodes, {}};
    detail::on_both_sides(
        parallel, [&] { old_side.places = node_places(old_nodes); },
        [&] { new_side.places = node_places(new_nodes); });
    moved = moved_subtrees(old_side, new_side, hinted);
  }
  for (std::size_t at = 0; at < hinted.size(); ++at) {
    if (!moved[at]) continue;
    const Candidate& c = hinted[at];
    summary.move_hints.push_back(AstMoveHint{old_nodes[c.old_root].subtree_hash, c.old_root, c.new_root, c.size});
  }

  // The residual trees' labels first: a residual past the exact distance's
  // size is measured by them alone, and building its shape as well would
  // cost most of the comparison's memory on a long query.
  std::vector<std::uint64_t> old_labels;
  std::vector<std::uint64_t> new_labels;
  detail::on_both_sides(
      parallel, [&] { old_labels = residual_labels(old_nodes, old_matched); },
      [&] { new_labels = residual_labels(new_nodes, new_matched); });
  const auto old_count = static_cast<std::uint32_t>(old_labels.size());
  const auto new_count = static_cast<std::uint32_t>(new_labels.size());
  if (old_count <= kResidualNodes && new_count <= kResidualNodes) {
    const EditCounts counts = tree_edit_distance(collapse_matched_subtrees(old_nodes, old_matched),
                                                 collapse_matched_subtrees(new_nodes, new_matched));
    summary.inserted = counts.inserted;
    summary.deleted = counts.deleted;
    summary.updated = counts.updated;
  } else {
    const std::uint32_t common = std::min(old_count, new_count);
    // The labels both residual trees hold, as a multiset: a merge of the two
    // sorted lists.
    std::sort(old_labels.begin(), old_labels.end());
    std::sort(new_labels.begin(), new_labels.end());
    std::uint32_t matched = 0;
    for (auto old_it = old_labels.begin(), new_it = new_labels.begin();
         old_it != old_labels.end() && new_it != new_labels.end();) {
      if (*old_it < *new_it) {
        ++old_it;
      } else if (*new_it < *old_it) {
        ++new_it;
      } else {
        ++matched;
        ++old_it;
        ++new_it;
      }
    }
    summary.updated = common > matched ? common - matched : 0;
    summary.deleted = old_count - common;
    summary.inserted = new_count - common;
  }
  summary.moved = static_cast<std::uint32_t>(summary.move_hints.size());
}

// Whether two let trees have too many steps between them for the step
// table, so that their step models would give no step differences: they
// are then not built, which for queries of 100000 steps is a sixth of the
// comparison.
bool too_many_steps(const MExpr& old_tree, const MExpr& new_tree) {
  const auto* old_let = std::get_if<MExpr::Let>(&old_tree.node);
  const auto* new_let = std::get_if<MExpr::Let>(&new_tree.node);
  return old_let && new_let &&
         std::uint64_t{old_let->bindings.size()} * new_let->bindings.size() > kMaxStepTableCells;
}

}  // namespace

std::optional<QuerySemanticDetail> diff_query_asts(const ParsedQuery& old_query, const ParsedQuery& new_query,
                                                   StringPool& pool) {
  const bool parallel = detail::long_pair(old_query, new_query);
  const MExpr* old_tree = old_query.tree();
  const MExpr* new_tree = new_query.tree();
  if (old_tree && new_tree && !too_many_steps(*old_tree, *new_tree)) {
    detail::on_both_sides(
        parallel, [&] { (void)old_query.steps(); }, [&] { (void)new_query.steps(); });
    const auto& old_steps = old_query.steps();
    const auto& new_steps = new_query.steps();
    if (old_steps && new_steps) {
      std::vector<StepDiff> diffs = diff_query_steps(*old_steps, *new_steps, pool);
      if (!diffs.empty()) return QuerySemanticDetail{std::move(diffs), std::nullopt};
    }
  }
  if (!old_tree || !new_tree) return std::nullopt;

  // The flat nodes are all that is read from here on.
  std::vector<FlatNode> old_nodes;
  std::vector<FlatNode> new_nodes;
  detail::on_both_sides(
      parallel,
      [&] { old_nodes = flatten_m_tree(std::move(old_query.take_tree().root)); },
      [&] { new_nodes = flatten_m_tree(std::move(new_query.take_tree().root)); });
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
    large_summary(old_nodes, new_nodes, parallel, summary);
  }
  return QuerySemanticDetail{{}, std::move(summary)};
}

}  // namespace gridlark
