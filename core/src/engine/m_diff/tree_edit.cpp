#include "core/src/engine/m_diff/tree_edit.h"

#include <malloc.h>

#include <string_view>

#include <xxhash.h>

#include "core/src/formula/power_query/hash_feed.h"
#include "core/src/formula/power_query/m_hash.h"
#include "core/src/model/common/overloaded.h"
#include "core/src/model/common/page_hints.h"

namespace gridlark {
namespace {

// The label of `e`: its kind and what it holds besides its children.
std::uint64_t node_label(const MExpr& e) {
  Xxh64Hasher label;
  detail::feed_byte(label, static_cast<std::uint8_t>(e.kind()));
  std::visit(Overloaded{
                 [&](const MExpr::Let& let) { detail::feed_u64(label, let.bindings.size()); },
                 [&](const MExpr::Record& record) { detail::feed_u64(label, record.fields.size()); },
                 [&](const MExpr::List& list) { detail::feed_u64(label, list.items.size()); },
                 [&](const MExpr::FunctionCall& call) {
                   detail::feed_lower_text(label, *call.name);
                   detail::feed_u64(label, call.args.size());
                 },
                 [&](const MExpr::FunctionLiteral& function) {
                   detail::feed_u64(label, function.signature->params.size());
                   if (function.signature->return_type) detail::feed_lower_text(label, *function.signature->return_type);
                 },
                 [&](const MExpr::UnaryOp& unary) { detail::feed_u64(label, static_cast<std::uint64_t>(unary.op)); },
                 [&](const MExpr::BinaryOp& binary) {
                   detail::feed_u64(label, static_cast<std::uint64_t>(binary.op));
                 },
                 [&](const MExpr::TypeAscription& ascription) {
                   detail::feed_lower_text(label, ascription.type_name);
                 },
                 [&](const MExpr::TryOtherwise&) {},
                 [&](const MExpr::Identifier& identifier) { detail::feed_text(label, identifier.name); },
                 [&](const MExpr::IfThenElse&) {},
                 [&](const MExpr::Each&) {},
                 [&](const MExpr::Access& access) {
                   detail::feed_u64(label, static_cast<std::uint64_t>(access.kind));
                 },
                 [&](const MExpr::Literal& literal) { hash_m_literal(literal.literal, label); },
                 [&](const MExpr::Opaque& opaque) {
                   detail::feed_u64(label, opaque.tokens.size());
                   for (const MToken& token : opaque.tokens) hash_m_token(token, label);
                 },
             },
             e.node);
  return label.digest();
}

// Calls `visit` on each element of `children`, in order; with `kConsume`,
// each is destroyed once visited and the array left empty.
template <bool kConsume, class T, class Visit>
void each_of(MArray<T>& children, Visit&& visit) {
  if constexpr (kConsume) {
    children.consume(visit);
  } else {
    for (T& child : children) visit(child);
  }
}

// Calls `visit` on each child of `e`, in order; with `kConsume`, the
// children held in arrays are destroyed as they are visited.
template <bool kConsume = false, class Visit>
void for_each_child(MExpr& e, Visit&& visit) {
  const auto visit_value = [&](MNamedExpr& named) { visit(named.value); };
  std::visit(Overloaded{
                 [&](MExpr::Let& let) {
                   each_of<kConsume>(let.bindings, visit_value);
                   visit(*let.body);
                 },
                 [&](MExpr::Record& record) { each_of<kConsume>(record.fields, visit_value); },
                 [&](MExpr::List& list) { each_of<kConsume>(list.items, visit); },
                 [&](MExpr::FunctionCall& call) { each_of<kConsume>(call.args, visit); },
                 [&](MExpr::FunctionLiteral& function) { visit(*function.body); },
                 [&](MExpr::UnaryOp& unary) { visit(*unary.operand); },
                 [&](MExpr::BinaryOp& binary) {
                   visit(*binary.left);
                   visit(*binary.right);
                 },
                 [&](MExpr::TypeAscription& ascription) { visit(*ascription.expr); },
                 [&](MExpr::TryOtherwise& attempt) {
                   visit(*attempt.body);
                   visit(*attempt.otherwise);
                 },
                 [&](MExpr::Identifier&) {},
                 [&](MExpr::IfThenElse& branch) {
                   visit(*branch.cond);
                   visit(*branch.then_branch);
                   visit(*branch.else_branch);
                 },
                 [&](MExpr::Each& each) { visit(*each.body); },
                 [&](MExpr::Access& access) {
                   visit(*access.target);
                   visit(*access.key);
                 },
                 [&](MExpr::Literal&) {},
                 [&](MExpr::Opaque&) {},
             },
             e.node);
}

// How many nodes are written between two returns of the freed tree to the
// system. The allocator keeps what a tree frees for the thread that freed
// it, and nothing after the flattening asks it back in small blocks, so the
// emptied part of a long query's tree would stay in the peak beside the flat
// nodes; a return costs a walk over the free lists, rare enough at this
// count to be lost in the flattening.
constexpr std::uint32_t kTrimEvery = 1u << 17;

// Appends the subtree of `e` in preorder with its label, size and subtree
// hash (the label, then each child's subtree hash); returns its root's index.
// The subtree is used up: each node is emptied once its children are written
// (the children of a list, record, let or call as each is written) and what
// it freed goes back to the system every kTrimEvery nodes, so the tree of a
// long query shrinks while its flat form grows rather than both being held
// whole.
std::uint32_t flatten(MExpr& e, std::vector<FlatNode>& nodes) {
  const auto index = static_cast<std::uint32_t>(nodes.size());
  nodes.push_back(FlatNode{node_label(e), 0, 0});
  std::uint32_t children = 0;
  for_each_child<true>(e, [&](MExpr& child) {
    flatten(child, nodes);
    ++children;
  });
  e.node.emplace<MExpr::Identifier>();
  if (index != 0 && index % kTrimEvery == 0) malloc_trim(0);
  Xxh64Hasher hasher;
  detail::feed_u64(hasher, nodes[index].label);
  std::uint32_t size = 1;
  for (std::uint32_t child = index + 1, left = children; left > 0; --left) {
    detail::feed_u64(hasher, nodes[child].subtree_hash);
    size += nodes[child].subtree_size;
    child += nodes[child].subtree_size;
  }
  FlatNode& node = nodes[index];
  node.subtree_hash = hasher.digest();
  node.subtree_size = size;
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

class Distance {
 public:
  Distance(const TreeInput& a, const TreeInput& b)
      : a_(a), b_(b), memo_(a.labels.size() * b.labels.size()) {}

  EditCounts dist(std::uint32_t i, std::uint32_t j) {
    std::optional<EditCounts>& known = memo_[std::size_t{i} * b_.labels.size() + j];
    if (known) return *known;
    const std::vector<std::uint32_t>& left = a_.children[i];
    const std::vector<std::uint32_t>& right = b_.children[j];
    const std::size_t cols = right.size() + 1;
    std::vector<EditCounts> table((left.size() + 1) * cols);
    const auto cell = [&](std::size_t k, std::size_t l) -> EditCounts& { return table[k * cols + l]; };
    const auto deletion = [&](std::uint32_t node) {
      return EditCounts{a_.sizes[node], 0, a_.sizes[node], 0};
    };
    const auto insertion = [&](std::uint32_t node) {
      return EditCounts{b_.sizes[node], b_.sizes[node], 0, 0};
    };
    for (std::size_t k = 1; k <= left.size(); ++k)
      cell(k, 0) = plus(cell(k - 1, 0), deletion(left[k - 1]));
    for (std::size_t l = 1; l <= right.size(); ++l)
      cell(0, l) = plus(cell(0, l - 1), insertion(right[l - 1]));
    for (std::size_t k = 1; k <= left.size(); ++k) {
      for (std::size_t l = 1; l <= right.size(); ++l) {
        const EditCounts del = plus(cell(k - 1, l), deletion(left[k - 1]));
        const EditCounts ins = plus(cell(k, l - 1), insertion(right[l - 1]));
        const EditCounts pair = plus(cell(k - 1, l - 1), dist(left[k - 1], right[l - 1]));
        cell(k, l) = better(better(del, ins), pair);
      }
    }
    EditCounts result = cell(left.size(), right.size());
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
  input.sizes.assign(input.labels.size(), 1);
  // Children always have larger indices than their parent.
  for (std::size_t node = input.labels.size(); node-- > 0;)
    for (std::uint32_t child : input.children[node]) input.sizes[node] += input.sizes[child];
}

std::uint32_t count_nodes(MExpr& e) {
  std::uint32_t count = 1;
  for_each_child(e, [&](MExpr& child) { count += count_nodes(child); });
  return count;
}

}  // namespace

std::vector<FlatNode> flatten_m_tree(MExpr tree) {
  std::vector<FlatNode> nodes;
  // Counted first: growing a list of millions of nodes would copy it onto
  // fresh pages again and again, and first touches of small pages cost more
  // than the flattening.
  nodes.reserve(count_nodes(tree));
  advise_huge_pages(nodes.data(), nodes.capacity() * sizeof(FlatNode));
  flatten(tree, nodes);
  return nodes;
}

std::vector<NodePlace> node_places(const std::vector<FlatNode>& nodes) {
  std::vector<NodePlace> places(nodes.size());
  struct Open {
    std::uint32_t node;
    std::uint32_t end;
    std::uint32_t children = 0;
  };
  // The nodes whose subtrees hold the one being read, innermost last: at
  // most the depth of the tree.
  std::vector<Open> open;
  for (std::uint32_t node = 0; node < nodes.size(); ++node) {
    while (!open.empty() && open.back().end <= node) open.pop_back();
    if (!open.empty()) places[node] = NodePlace{open.back().node, open.back().children++};
    open.push_back(Open{node, node + nodes[node].subtree_size});
  }
  return places;
}

std::vector<std::uint32_t> flat_children(const std::vector<FlatNode>& nodes, std::uint32_t node) {
  std::vector<std::uint32_t> children;
  const std::uint32_t end = node + nodes[node].subtree_size;
  for (std::uint32_t child = node + 1; child < end; child += nodes[child].subtree_size) children.push_back(child);
  return children;
}

TreeInput tree_input(const std::vector<FlatNode>& nodes) {
  TreeInput input;
  for (std::uint32_t node = 0; node < nodes.size(); ++node) {
    input.labels.push_back(nodes[node].label);
    input.children.push_back(flat_children(nodes, node));
  }
  compute_sizes(input);
  return input;
}

namespace {

// The label of the leaf a matched subtree collapses into.
std::uint64_t collapsed_label(const FlatNode& node) {
  Xxh64Hasher hasher;
  detail::feed_byte(hasher, 0xA7);
  detail::feed_u64(hasher, node.subtree_hash);
  return hasher.digest();
}

}  // namespace

std::vector<std::uint64_t> residual_labels(const std::vector<FlatNode>& nodes, const std::vector<bool>& matched) {
  // A matched subtree is one leaf: the walk steps over the rest of it.
  const auto next = [&](std::uint32_t node) { return node + (matched[node] ? nodes[node].subtree_size : 1); };
  // Counted first: the residual of a long list holds a leaf per item, and a
  // growing list would hold up to twice their room.
  std::size_t count = 0;
  for (std::uint32_t node = 0; node < nodes.size(); node = next(node)) ++count;
  std::vector<std::uint64_t> labels;
  labels.reserve(count);
  for (std::uint32_t node = 0; node < nodes.size(); node = next(node)) {
    labels.push_back(matched[node] ? collapsed_label(nodes[node]) : nodes[node].label);
  }
  return labels;
}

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
    input.labels.push_back(matched[node] ? collapsed_label(nodes[node]) : nodes[node].label);
    input.children.emplace_back();
    if (parent) input.children[*parent].push_back(created);
    if (matched[node]) continue;
    const std::vector<std::uint32_t> children = flat_children(nodes, node);
    for (std::size_t child = children.size(); child-- > 0;) pending.emplace_back(children[child], created);
  }
  compute_sizes(input);
  return input;
}

EditCounts tree_edit_distance(const TreeInput& a, const TreeInput& b) {
  const auto a_count = static_cast<std::uint32_t>(a.labels.size());
  const auto b_count = static_cast<std::uint32_t>(b.labels.size());
  if (a_count == 0) return EditCounts{b_count, b_count, 0, 0};
  if (b_count == 0) return EditCounts{a_count, 0, a_count, 0};
  return Distance(a, b).dist(0, 0);
}

}  // namespace gridlark
