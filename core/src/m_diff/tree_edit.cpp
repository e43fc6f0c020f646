/*
 * Turns M syntax trees into flat preorder arrays and measures the edit distance between them.
 * Flattening gives each node a label for its own content, and a second pass derives subtree hashes
 * and sizes from the bottom up. These arrays become the labels, children and sizes that the
 * distance works on, either whole or with matched subtrees collapsed to leaves. Throughout, a
 * child has a larger index than its parent, which the backward passes depend on.
 */
#include "core/src/m_diff/tree_edit.h"

#include <string_view>

#include <xxhash.h>

#include "core/src/common/ascii_case.h"
#include "core/src/common/overloaded.h"
#include "core/src/power_query/internal/feed.h"
#include "core/src/power_query/m_hash.h"

namespace gridlark {
namespace {

// Appends the subtree of `e` in preorder; returns its root's index.
std::uint32_t flatten(const MExpr& e, std::optional<std::uint32_t> parent, std::uint32_t child_index,
                      std::vector<FlatNode>& nodes) {
  // The recursion below appends to `nodes` and may reallocate it, so this node is reached again by
  // index; a reference kept from here could dangle.
  const auto index = static_cast<std::uint32_t>(nodes.size());
  nodes.push_back(FlatNode{parent, {}, 0, 0, child_index, 0});
  // The label covers the node's kind and its own attributes, not the content of its children, so
  // an edit deep in the tree leaves the labels above it unchanged.
  Xxh64Hasher label;
  detail::feed_byte(label, static_cast<std::uint8_t>(e.kind()));
  std::vector<const MExpr*> children;
  std::visit(Overloaded{
                 [&](const MExpr::Let& let) {
                   detail::feed_u64(label, let.bindings.size());
                   for (const MNamedExpr& binding : let.bindings) children.push_back(binding.value.get());
                   children.push_back(let.body.get());
                 },
                 [&](const MExpr::Record& record) {
                   detail::feed_u64(label, record.fields.size());
                   for (const MNamedExpr& field : record.fields) children.push_back(field.value.get());
                 },
                 [&](const MExpr::List& list) {
                   detail::feed_u64(label, list.items.size());
                   for (const MExpr& item : list.items) children.push_back(&item);
                 },
                 [&](const MExpr::FunctionCall& call) {
                   // Call names are folded, so calls that differ only in ASCII case get one label;
                   // identifiers below keep their case.
                   detail::feed_text(label, ascii_lower(call.name));
                   detail::feed_u64(label, call.args.size());
                   for (const MExpr& arg : call.args) children.push_back(&arg);
                 },
                 [&](const MExpr::FunctionLiteral& function) {
                   detail::feed_u64(label, function.params.size());
                   if (function.return_type) detail::feed_text(label, ascii_lower(*function.return_type));
                   children.push_back(function.body.get());
                 },
                 [&](const MExpr::UnaryOp& unary) {
                   detail::feed_u64(label, static_cast<std::uint64_t>(unary.op));
                   children.push_back(unary.operand.get());
                 },
                 [&](const MExpr::BinaryOp& binary) {
                   detail::feed_u64(label, static_cast<std::uint64_t>(binary.op));
                   children.push_back(binary.left.get());
                   children.push_back(binary.right.get());
                 },
                 [&](const MExpr::TypeAscription& ascription) {
                   detail::feed_text(label, ascii_lower(ascription.type_name));
                   children.push_back(ascription.expr.get());
                 },
                 [&](const MExpr::TryOtherwise& attempt) {
                   children.push_back(attempt.body.get());
                   children.push_back(attempt.otherwise.get());
                 },
                 [&](const MExpr::Identifier& identifier) {
                   detail::feed_text(label, identifier.name);
                 },
                 [&](const MExpr::IfThenElse& branch) {
                   children.push_back(branch.cond.get());
                   children.push_back(branch.then_branch.get());
                   children.push_back(branch.else_branch.get());
                 },
                 [&](const MExpr::Each& each) { children.push_back(each.body.get()); },
                 [&](const MExpr::Access& access) {
                   detail::feed_u64(label, static_cast<std::uint64_t>(access.kind));
                   children.push_back(access.target.get());
                   children.push_back(access.key.get());
                 },
                 [&](const MExpr::Literal& literal) { hash_m_literal(literal.literal, label); },
                 [&](const MExpr::Opaque& opaque) {
                   detail::feed_u64(label, opaque.tokens.size());
                   for (const MToken& token : opaque.tokens) hash_m_token(token, label);
                 },
             },
             e.node);
  nodes[index].label = label.digest();
  // Children are appended in source order, each with its whole subtree before the next, which
  // makes every subtree a contiguous run of indices.
  for (std::uint32_t child = 0; child < children.size(); ++child) {
    const std::uint32_t child_root = flatten(*children[child], index, child, nodes);
    nodes[index].children.push_back(child_root);
  }
  return index;
}

EditCounts plus(EditCounts a, const EditCounts& b) {
  a.cost += b.cost;
  a.inserted += b.inserted;
  a.deleted += b.deleted;
  a.updated += b.updated;
  return a;
}

// The lower cost, then fewer updates, then fewer insertions and deletions;
// `first` on a full tie.
const EditCounts& better(const EditCounts& first, const EditCounts& second) {
  if (second.cost != first.cost) return second.cost < first.cost ? second : first;
  if (second.updated != first.updated) return second.updated < first.updated ? second : first;
  if (second.inserted + second.deleted != first.inserted + first.deleted)
    return second.inserted + second.deleted < first.inserted + first.deleted ? second : first;
  return first;
}

// Edit distance between ordered trees in which the two roots are paired with each other and their
// child lists are aligned as in a string edit distance. A child is deleted or inserted with its
// whole subtree, or paired with a child of the other side. The inputs are held by reference and
// must outlive the object.
class Distance {
 public:
  Distance(const TreeInput& a, const TreeInput& b)
      : a_(a), b_(b), memo_(a.labels.size() * b.labels.size()) {}

  EditCounts dist(std::uint32_t i, std::uint32_t j) {
    // This reference survives the recursive calls because memo_ gets its full size in the
    // constructor and never grows.
    std::optional<EditCounts>& known = memo_[std::size_t{i} * b_.labels.size() + j];
    if (known) return *known;
    const std::vector<std::uint32_t>& left = a_.children[i];
    const std::vector<std::uint32_t>& right = b_.children[j];
    const std::size_t cols = right.size() + 1;
    std::vector<EditCounts> table((left.size() + 1) * cols);
    // Holds the best counts for turning the first k left children into the first l right ones.
    const auto cell = [&](std::size_t k, std::size_t l) -> EditCounts& { return table[k * cols + l]; };
    const auto deletion = [&](std::uint32_t node) {
      // The fields are cost, inserted, deleted and updated; removing a subtree costs one per node.
      return EditCounts{a_.sizes[node], 0, a_.sizes[node], 0};
    };
    const auto insertion = [&](std::uint32_t node) {
      return EditCounts{b_.sizes[node], b_.sizes[node], 0, 0};
    };
    // The borders: against an empty list, every child before this point is deleted, or inserted in
    // the next loop.
    for (std::size_t k = 1; k <= left.size(); ++k)
      cell(k, 0) = plus(cell(k - 1, 0), deletion(left[k - 1]));
    for (std::size_t l = 1; l <= right.size(); ++l)
      cell(0, l) = plus(cell(0, l - 1), insertion(right[l - 1]));
    for (std::size_t k = 1; k <= left.size(); ++k) {
      for (std::size_t l = 1; l <= right.size(); ++l) {
        const EditCounts del = plus(cell(k - 1, l), deletion(left[k - 1]));
        const EditCounts ins = plus(cell(k, l - 1), insertion(right[l - 1]));
        const EditCounts pair = plus(cell(k - 1, l - 1), dist(left[k - 1], right[l - 1]));
        // The argument order settles full ties: deletion, then insertion, then pairing. For
        // children x, y against x, all different leaves, the last cell weighs deleting y (0 + 1),
        // inserting x (2 + 1) and pairing y with x (1 + 1), and takes the deletion at cost 1.
        cell(k, l) = better(better(del, ins), pair);
      }
    }
    EditCounts result = cell(left.size(), right.size());
    // The roots are paired even when their labels differ, which counts as one update.
    if (a_.labels[i] != b_.labels[j]) {
      ++result.cost;
      ++result.updated;
    }
    known = result;
    return result;
  }

 private:
  const TreeInput& a_;
  const TreeInput& b_;
  std::vector<std::optional<EditCounts>> memo_;
};

void compute_sizes(TreeInput& input) {
  // Every node starts by counting itself; a root with two leaves ends up with sizes 3, 1, 1.
  input.sizes.assign(input.labels.size(), 1);
  // Children always have larger indices than their parent.
  for (std::size_t node = input.labels.size(); node-- > 0;)
    for (std::uint32_t child : input.children[node]) input.sizes[node] += input.sizes[child];
}

}  // namespace

std::vector<FlatNode> flatten_m_tree(const MExpr& tree) {
  std::vector<FlatNode> nodes;
  flatten(tree, std::nullopt, 0, nodes);
  // Walks backwards so that the hashes and sizes of the children are ready before their parent
  // needs them. Neither parent nor child_index enters the hash, so equal subtrees hash alike
  // wherever they stand, which is what lets large_summary find moved ones.
  for (std::size_t node = nodes.size(); node-- > 0;) {
    Xxh64Hasher hasher;
    detail::feed_u64(hasher, nodes[node].label);
    std::uint32_t size = 1;
    for (std::uint32_t child : nodes[node].children) {
      detail::feed_u64(hasher, nodes[child].subtree_hash);
      size += nodes[child].subtree_size;
    }
    nodes[node].subtree_hash = hasher.digest();
    nodes[node].subtree_size = size;
  }
  return nodes;
}

// Keeps the indices of the flat nodes, so their child lists can be copied as they are.
TreeInput tree_input(const std::vector<FlatNode>& nodes) {
  TreeInput input;
  for (const FlatNode& node : nodes) {
    input.labels.push_back(node.label);
    input.children.push_back(node.children);
  }
  compute_sizes(input);
  return input;
}

// Needs one flag per node. The walk stops at the first matched node on a path, so flags below it
// are not read. With root 0, a matched subtree at nodes 1 to 3 and a leaf 4, the result has three
// nodes: the root, one leaf for the subtree and the old node 4.
TreeInput collapse_matched_subtrees(const std::vector<FlatNode>& nodes,
                                    const std::vector<bool>& matched) {
  TreeInput input;
  if (nodes.empty()) return input;
  // Preorder without recursion: (flat node, new parent or none).
  std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> pending{{0, std::nullopt}};
  while (!pending.empty()) {
    const auto [node, parent] = pending.back();
    pending.pop_back();
    const auto created = static_cast<std::uint32_t>(input.labels.size());
    if (matched[node]) {
      Xxh64Hasher hasher;
      // The leading byte sets the label of a collapsed subtree apart from a bare hash of its
      // digest, while equal subtrees still get equal labels on both sides.
      detail::feed_byte(hasher, 0xA7);
      detail::feed_u64(hasher, nodes[node].subtree_hash);
      input.labels.push_back(hasher.digest());
    } else {
      input.labels.push_back(nodes[node].label);
    }
    input.children.emplace_back();
    if (parent) input.children[*parent].push_back(created);
    if (matched[node]) continue;
    const std::vector<std::uint32_t>& children = nodes[node].children;
    // Pushed last to first so that the first child is popped first. This keeps the child lists in
    // source order and the new indices in preorder.
    for (std::size_t child = children.size(); child-- > 0;) pending.emplace_back(children[child], created);
  }
  compute_sizes(input);
  return input;
}

EditCounts tree_edit_distance(const TreeInput& a, const TreeInput& b) {
  const auto a_count = static_cast<std::uint32_t>(a.labels.size());
  const auto b_count = static_cast<std::uint32_t>(b.labels.size());
  // An empty side has no root to pair, so the other tree is inserted or deleted whole: nothing
  // against 4 nodes costs 4, all insertions.
  if (a_count == 0) return EditCounts{b_count, b_count, 0, 0};
  if (b_count == 0) return EditCounts{a_count, 0, a_count, 0};
  return Distance(a, b).dist(0, 0);
}

}  // namespace gridlark
