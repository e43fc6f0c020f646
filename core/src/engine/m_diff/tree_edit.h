// The tree machinery under the syntax-tree diff of a query: a canonical tree
// flattened into preorder nodes with hashed labels (children are never part
// of a label, nor are binding, field and parameter names), every subtree's
// hash and size, the residual tree left when matched subtrees collapse into
// leaves, and an ordered tree edit distance in which paired nodes keep their
// parents paired: children align as sequences and an unpaired child is
// inserted or deleted with its whole subtree.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/formula/power_query/m_ast.h"

namespace gridlark {

inline constexpr std::uint32_t kNoParent = UINT32_MAX;

// A subtree with root r and size s occupies the indices r .. r + s - 1; its
// first child, if any, is r + 1, and each next child follows the one before
// it at its root plus its size, so no node keeps a list of its children, nor
// their number, nor its parent (trees of long queries hold millions of
// nodes, and they are written while the tree they come from is still
// held). Packed to 32-bit words: eight-byte alignment would add a word of
// padding to each.
struct [[gnu::packed, gnu::aligned(4)]] FlatNode {
  std::uint64_t label = 0;
  std::uint64_t subtree_hash = 0;
  std::uint32_t subtree_size = 0;
};

static_assert(sizeof(FlatNode) == 20);

// Where a flat node stands under its parent.
struct NodePlace {
  std::uint32_t parent = kNoParent;  // kNoParent for the root
  std::uint32_t child_index = 0;
};

// The place of each of `nodes`, read from their sizes.
std::vector<NodePlace> node_places(const std::vector<FlatNode>& nodes);

// The preorder nodes of `tree` with labels, subtree hashes and sizes. The
// tree is freed part by part as its nodes are written.
std::vector<FlatNode> flatten_m_tree(MExpr tree);

// The children of `node`, in order.
std::vector<std::uint32_t> flat_children(const std::vector<FlatNode>& nodes, std::uint32_t node);

// The distance input: node 0 is the root.
struct TreeInput {
  std::vector<std::uint64_t> labels;
  std::vector<std::vector<std::uint32_t>> children;
  std::vector<std::uint32_t> sizes;
};

TreeInput tree_input(const std::vector<FlatNode>& nodes);

// The residual tree: each flagged node under an unflagged parent (or a
// flagged root) becomes one leaf labelled by its subtree hash.
TreeInput collapse_matched_subtrees(const std::vector<FlatNode>& nodes,
                                    const std::vector<bool>& matched);

// The labels of that residual tree in preorder, without its shape: all
// that is read of a residual too large for the exact distance.
std::vector<std::uint64_t> residual_labels(const std::vector<FlatNode>& nodes, const std::vector<bool>& matched);

struct EditCounts {
  std::uint32_t cost = 0;
  std::uint32_t inserted = 0;
  std::uint32_t deleted = 0;
  std::uint32_t updated = 0;
};

// The edits that turn `a` into `b`. Quadratic in the tree sizes: callers
// bound them.
EditCounts tree_edit_distance(const TreeInput& a, const TreeInput& b);

}  // namespace gridlark
