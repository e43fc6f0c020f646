/*
 * Turns the outermost let of an expression tree into a list of steps, one per binding.
 * build_step_model notes the position of each name, then has ReferenceCollector find the earlier
 * steps a binding uses, derive_params sort its call into typed parameters, and SignatureFeed hash
 * those into the signature. Arguments that are not plain literals are reduced by StructureHasher
 * to a hash that does not depend on what the steps are called. Both tree walkers keep a Scope of
 * local names, which hide steps of the same name, and must push and pop at the same points.
 */
#include "core/src/formula/power_query/step_model.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/src/formula/power_query/hash_feed.h"
#include "core/src/formula/power_query/m_hash.h"
#include "core/src/model/common/ascii_case.h"
#include "core/src/model/common/overloaded.h"

namespace gridlark {
namespace {

using detail::feed_byte;
using detail::feed_char;
using detail::feed_lower_text;
using detail::feed_text;
using detail::feed_u64;

// The names bound inside the expression being walked, with a count per name
// so that a lookup takes constant time however deep the nesting.
class Scope {
 public:
  // The names are views, so the tree they come from must outlive the scope. The count of a name
  // always equals the number of times it is on the stack.
  void push(std::string_view name) {
    ++counts_[name];
    stack_.push_back(name);
  }
  // Takes off the newest `names` entries; the caller must pass exactly the number it pushed, as
  // the stack is not checked for being empty.
  void pop(std::size_t names) {
    for (; names > 0; --names) {
      auto it = counts_.find(stack_.back());
      // An entry at zero has to go, because `contains` asks for the key and not for the count.
      // With x bound by a let and again by a function inside it, leaving the function lowers 2 to
      // 1 and x stays bound.
      if (--it->second == 0) counts_.erase(it);
      stack_.pop_back();
    }
  }
  bool contains(std::string_view name) const { return counts_.contains(name); }

 private:
  std::unordered_map<std::string_view, std::uint32_t> counts_;
  std::vector<std::string_view> stack_;
};

// The top-level names, as both walkers see them. The keys view the tree, and a name bound at
// positions 0 and 3 has one entry, holding 3.
struct Steps {
  std::unordered_map<std::string_view, std::uint32_t> positions;  // the last binding of a name

  bool contains(std::string_view name) const { return positions.contains(name); }
};

class ReferenceCollector {
 public:
  ReferenceCollector(const Steps& steps, std::uint32_t current) : steps_(steps), current_(current) {}

  // Each branch pops what it pushed, so the scope is the same after the call as before it. The
  // recursion goes as deep as the tree.
  void walk(const MExpr& e) {
    std::visit(Overloaded{
                   [&](const MExpr::Let& let) {
                     for (const MNamedExpr& binding : let.bindings) {
                       // The value is walked before its name is pushed, so it sees the earlier
                       // bindings of its let but not its own. With a step A, the inner `let A = A
                       // in A` refers to the step in the value and to the local A in the body.
                       walk(binding.value);
                       scope_.push(binding.name);
                     }
                     walk(*let.body);
                     scope_.pop(let.bindings.size());
                   },
                   [&](const MExpr::Record& record) {
                     for (const MNamedExpr& field : record.fields) walk(field.value);
                   },
                   [&](const MExpr::List& list) {
                     for (const MExpr& item : list.items) walk(item);
                   },
                   [&](const MExpr::FunctionCall& call) {
                     for (const MExpr& arg : call.args) walk(arg);
                   },
                   [&](const MExpr::FunctionLiteral& function) {
                     // The parameters are bound for the body only, where they hide steps of the
                     // same name.
                     for (const MParam& param : function.signature->params) scope_.push(param.name);
                     walk(*function.body);
                     scope_.pop(function.signature->params.size());
                   },
                   [&](const MExpr::UnaryOp& unary) { walk(*unary.operand); },
                   [&](const MExpr::BinaryOp& binary) {
                     walk(*binary.left);
                     walk(*binary.right);
                   },
                   [&](const MExpr::TypeAscription& ascription) { walk(*ascription.expr); },
                   [&](const MExpr::TryOtherwise& attempt) {
                     walk(*attempt.body);
                     walk(*attempt.otherwise);
                   },
                   [&](const MExpr::Identifier& identifier) { reference(identifier.name); },
                   [&](const MExpr::IfThenElse& branch) {
                     walk(*branch.cond);
                     walk(*branch.then_branch);
                     walk(*branch.else_branch);
                   },
                   [&](const MExpr::Each& each) {
                     // `each` binds the name "_" without writing it, so it is pushed by hand to
                     // keep it from being taken for a step.
                     scope_.push("_");
                     walk(*each.body);
                     scope_.pop(1);
                   },
                   [&](const MExpr::Access& access) {
                     walk(*access.target);
                     walk(*access.key);
                   },
                   [&](const MExpr::Literal&) {},
                   [&](const MExpr::Opaque& opaque) {
                     // An opaque node is a flat run of tokens, so its identifiers are looked up
                     // one by one against the scope around the node.
                     for (const MToken& token : opaque.tokens)
                       if (token.kind == MTokenKind::Identifier) reference(token.text);
                   },
               },
               e.node);
  }

  // Ordered by ascending position: positions of distinct names differ.
  std::vector<std::string> take() {
    const auto by_position = [](const auto& a, const auto& b) { return a.first < b.first; };
    const auto same_position = [](const auto& a, const auto& b) { return a.first == b.first; };
    // std::unique drops only neighbours that are equal, so the sort must come first: positions 2,
    // 0, 2 become 0, 2, 2 and then 0, 2.
    std::sort(found_.begin(), found_.end(), by_position);
    found_.erase(std::unique(found_.begin(), found_.end(), same_position), found_.end());
    std::vector<std::string> refs;
    refs.reserve(found_.size());
    for (const auto& [position, name] : found_) refs.emplace_back(name);
    return refs;
  }

 private:
  // Local names are ruled out first, as they hide steps. The comparison is strict, so neither a
  // step's own name nor that of a later step gives a reference.
  void reference(std::string_view name) {
    if (scope_.contains(name)) return;
    const auto step = steps_.positions.find(name);
    if (step != steps_.positions.end() && step->second < current_) found_.emplace_back(step->second, name);
  }

  const Steps& steps_;
  std::uint32_t current_;
  Scope scope_;
  // Each reference with its step's position; a position names one step, so
  // references of one position are repeats of one name.
  std::vector<std::pair<std::uint32_t, std::string_view>> found_;
};

// The structural feed: a step reference is fed without its name.
class StructureHasher {
 public:
  // The hasher is borrowed: `feed` only adds to it, and the caller takes the digest.
  StructureHasher(const Steps& steps, MHasher& hasher) : steps_(steps), hasher_(hasher) {}

  // The kind goes in front of each node's content, so nodes of different kinds with the same
  // children differ. The numeric values of the kind and operator enums enter the hash, so
  // reordering them changes it.
  void feed(const MExpr& e) {
    feed_byte(hasher_, static_cast<std::uint8_t>(e.kind()));
    std::visit(
        Overloaded{
            [&](const MExpr::Let& let) {
              feed_u64(hasher_, let.bindings.size());
              for (const MNamedExpr& binding : let.bindings) {
                feed_byte(hasher_, 0);
                // Names bound inside a step are fed as they are, so renaming a local changes the
                // hash while renaming a step does not.
                feed_text(hasher_, binding.name);
                feed(binding.value);
                // Pushed after the value is fed, in the same order as in ReferenceCollector, so
                // that both take the same identifiers for local.
                scope_.push(binding.name);
              }
              feed(*let.body);
              scope_.pop(let.bindings.size());
            },
            [&](const MExpr::Record& record) {
              feed_u64(hasher_, record.fields.size());
              for (const MNamedExpr& field : record.fields) {
                feed_text(hasher_, field.name);
                feed(field.value);
              }
            },
            [&](const MExpr::List& list) {
              // The count keeps nesting apart: {{1}, 2} feeds a list of 2 whose first item is a
              // list of 1, while {{1, 2}} feeds a list of 1 holding a list of 2, although the
              // numbers come in the same order.
              feed_u64(hasher_, list.items.size());
              for (const MExpr& item : list.items) feed(item);
            },
            [&](const MExpr::FunctionCall& call) {
              // Fed in lower case, so calls that differ only in the case of the function name hash
              // alike, in line with the lower-case comparison in derive_params.
              feed_lower_text(hasher_, *call.name);
              feed_u64(hasher_, call.args.size());
              for (const MExpr& arg : call.args) feed(arg);
            },
            [&](const MExpr::FunctionLiteral& function) {
              feed_u64(hasher_, function.signature->params.size());
              for (const MParam& param : function.signature->params) {
                feed_text(hasher_, param.name);
                if (param.type_name)
                  feed_lower_text(hasher_, *param.type_name);
                else
                  feed_byte(hasher_, 0);
                scope_.push(param.name);
              }
              // The leading byte tells whether a return type follows, so a function without one
              // feeds a 0 here and nothing more.
              if (function.signature->return_type) {
                feed_byte(hasher_, 1);
                feed_lower_text(hasher_, *function.signature->return_type);
              } else {
                feed_byte(hasher_, 0);
              }
              feed(*function.body);
              scope_.pop(function.signature->params.size());
            },
            [&](const MExpr::UnaryOp& unary) {
              feed_u64(hasher_, static_cast<std::uint64_t>(unary.op));
              feed(*unary.operand);
            },
            [&](const MExpr::BinaryOp& binary) {
              feed_u64(hasher_, static_cast<std::uint64_t>(binary.op));
              feed(*binary.left);
              feed(*binary.right);
            },
            [&](const MExpr::TypeAscription& ascription) {
              feed(*ascription.expr);
              feed_lower_text(hasher_, ascription.type_name);
            },
            [&](const MExpr::TryOtherwise& attempt) {
              feed(*attempt.body);
              feed(*attempt.otherwise);
            },
            [&](const MExpr::Identifier& identifier) { feed_identifier(identifier.name); },
            [&](const MExpr::IfThenElse& branch) {
              feed(*branch.cond);
              feed(*branch.then_branch);
              feed(*branch.else_branch);
            },
            [&](const MExpr::Each& each) {
              scope_.push("_");
              feed(*each.body);
              scope_.pop(1);
            },
            [&](const MExpr::Access& access) {
              // The kind of access is fed too, so two accesses with equal target and key but
              // different kinds differ.
              feed_u64(hasher_, static_cast<std::uint64_t>(access.kind));
              feed(*access.target);
              feed(*access.key);
            },
            [&](const MExpr::Literal& literal) { hash_m_literal(literal.literal, hasher_); },
            [&](const MExpr::Opaque& opaque) {
              feed_u64(hasher_, opaque.tokens.size());
              for (const MToken& token : opaque.tokens) feed_token(token);
            },
        },
        e.node);
  }

 private:
  // The first byte tells a local name (0), a step (1) and any other name (2) apart. The local test
  // must come first, since a local hides a step. A step feeds no name at all, so f(A) and f(B)
  // hash alike when A and B are both steps; which step is meant is kept in the references instead.
  void feed_identifier(std::string_view name) {
    if (scope_.contains(name)) {
      feed_byte(hasher_, 0);
      feed_text(hasher_, name);
    } else if (steps_.contains(name)) {
      feed_byte(hasher_, 1);
    } else {
      feed_byte(hasher_, 2);
      feed_text(hasher_, name);
    }
  }

  // The leading byte keeps tokens of equal text apart, such as the text "1" and the number 1.
  // Identifiers follow the same rule as those in the tree, so a step's name stays out of the hash
  // here as well.
  void feed_token(const MToken& token) {
    switch (token.kind) {
      case MTokenKind::Identifier:
        feed_byte(hasher_, 0);
        feed_identifier(token.text);
        return;
      case MTokenKind::Text:
        feed_byte(hasher_, 1);
        feed_text(hasher_, token.text);
        return;
      case MTokenKind::Number:
        feed_byte(hasher_, 2);
        feed_text(hasher_, token.text);
        return;
      case MTokenKind::Symbol:
        feed_byte(hasher_, 3);
        feed_char(hasher_, token.symbol);
        return;
      default:
        // The other kinds of token are told apart by their kind alone.
        feed_byte(hasher_, 4);
        feed_u64(hasher_, static_cast<std::uint64_t>(token.kind));
        return;
    }
  }

  const Steps& steps_;
  MHasher& hasher_;
  Scope scope_;
};

// Starts with an empty scope, so `e` must not sit under a let, function or `each` inside its step:
// names bound there would be taken for steps or free names. The step's value and the arguments of
// its outermost call meet this.
std::uint64_t structural_hash(const MExpr& e, const Steps& steps) {
  Xxh64Hasher hasher;
  StructureHasher(steps, hasher).feed(e);
  return hasher.digest();
}

// Hashes the arguments from `start` on, in order. A `start` at or past the end gives an empty
// list, so callers need not check for optional arguments.
std::vector<std::uint64_t> argument_hashes(const MArray<MExpr>& args, std::size_t start,
                                           const Steps& steps) {
  std::vector<std::uint64_t> hashes;
  for (std::size_t at = start; at < args.size(); ++at)
    hashes.push_back(structural_hash(args[at], steps));
  return hashes;
}

// Returns a pointer into the tree, valid as long as the tree is, or null when `e` is anything but
// a text literal.
const std::string_view* text_literal(const MExpr& e) {
  const auto* literal = std::get_if<MExpr::Literal>(&e.node);
  if (!literal || literal->literal.kind != MLiteralKind::Text) return nullptr;
  return &literal->literal.text;
}

// A single text counts as a list of one, so "A" and {"A"} give the same columns. One item that is
// no text literal makes the whole result empty, while an empty list gives an empty vector.
std::optional<std::vector<std::string>> extract_column_list(const MExpr& e) {
  if (const std::string_view* text = text_literal(e)) return std::vector<std::string>{std::string(*text)};
  const auto* list = std::get_if<MExpr::List>(&e.node);
  if (!list) return std::nullopt;
  std::vector<std::string> columns;
  for (const MExpr& item : list->items) {
    const std::string_view* text = text_literal(item);
    if (!text) return std::nullopt;
    columns.emplace_back(*text);
  }
  return columns;
}

// Gives the column names where they can be read, otherwise one hash for the whole expression.
MParamList<std::string> column_list(const MExpr& e, const Steps& steps) {
  if (auto columns = extract_column_list(e)) return std::move(*columns);
  return structural_hash(e, steps);
}

// Each item of `e` as a List of at least two, the first a text literal, read
// by `read`; otherwise the structural hash.
template <class T, class Read>
MParamList<T> pair_list(const MExpr& e, const Steps& steps, Read read) {
  const auto* list = std::get_if<MExpr::List>(&e.node);
  if (!list) return structural_hash(e, steps);
  std::vector<T> pairs;
  for (const MExpr& item : list->items) {
    const auto* pair = std::get_if<MExpr::List>(&item.node);
    // Whatever does not fit, here or below, drops the pairs read so far and hashes all of `e`, so
    // the result never holds part of a list.
    if (!pair || pair->items.size() < 2) return structural_hash(e, steps);
    const std::string_view* first = text_literal(pair->items[0]);
    if (!first) return structural_hash(e, steps);
    std::optional<T> value = read(*first, pair->items[1]);
    if (!value) return structural_hash(e, steps);
    pairs.push_back(std::move(*value));
  }
  return pairs;
}

std::uint64_t hash_of_text(std::string_view text) {
  Xxh64Hasher hasher;
  feed_text(hasher, text);
  return hasher.digest();
}

std::uint64_t hash_of_u64(std::uint64_t value) {
  Xxh64Hasher hasher;
  feed_u64(hasher, value);
  return hasher.digest();
}

// Picks the parameter type by the lower-case function name and reads the arguments by position.
// For the functions named here the table arguments, a[0] and in the joins also a[2], are left out
// of the parameters; steps they name are found by ReferenceCollector.
StepParams derive_params(const MExpr& value, const Steps& steps) {
  const auto* call = std::get_if<MExpr::FunctionCall>(&value.node);
  // A value that is no call has neither a function name nor an arity, so only its hash is filled
  // in.
  if (!call) return step_params::Other{std::nullopt, std::nullopt, structural_hash(value, steps)};
  const std::string name = ascii_lower(*call->name);
  const MArray<MExpr>& a = call->args;
  const std::size_t n = a.size();
  // Used before any argument is indexed. The last field is made from the count alone, so two calls
  // of one function with the same number of arguments, if too few, get equal parameters whatever
  // the arguments are.
  const auto too_few = [&] {
    return step_params::Other{hash_of_text(name), static_cast<std::uint32_t>(n), hash_of_u64(n)};
  };
  if (name == "table.selectrows") {
    if (n < 2) return too_few();
    return step_params::TableSelectRows{structural_hash(a[1], steps), argument_hashes(a, 2, steps)};
  }
  if (name == "table.removecolumns") {
    if (n < 2) return too_few();
    return step_params::TableRemoveColumns{column_list(a[1], steps), argument_hashes(a, 2, steps)};
  }
  if (name == "table.renamecolumns") {
    if (n < 2) return too_few();
    auto renames = pair_list<MColumnRename>(
        a[1], steps, [](std::string_view from, const MExpr& to) -> std::optional<MColumnRename> {
          const std::string_view* text = text_literal(to);
          // An empty result makes pair_list fall back to the hash, so a rename list is kept only
          // if both names in every pair are text literals.
          if (!text) return std::nullopt;
          return MColumnRename{std::string(from), std::string(*text)};
        });
    return step_params::TableRenameColumns{std::move(renames), argument_hashes(a, 2, steps)};
  }
  if (name == "table.transformcolumntypes") {
    if (n < 2) return too_few();
    auto transforms = pair_list<MColumnType>(
        a[1], steps, [&](std::string_view column, const MExpr& type) -> std::optional<MColumnType> {
          // This reader accepts any type expression and keeps it as a hash, so only the column has
          // to be a text literal.
          return MColumnType{std::string(column), structural_hash(type, steps)};
        });
    return step_params::TableTransformColumnTypes{std::move(transforms),
                                                  argument_hashes(a, 2, steps)};
  }
  if (name == "table.nestedjoin") {
    if (n < 5) return too_few();
    // The hash is the fallback and is replaced when the name is a text literal.
    MParamValue new_column = structural_hash(a[4], steps);
    if (const std::string_view* text = text_literal(a[4])) new_column = std::string(*text);
    std::optional<std::uint64_t> join_kind;
    // The join kind is optional: five arguments leave it and the extra hashes empty, while seven
    // give a[5] as the kind and a[6] as the one extra hash.
    if (n >= 6) join_kind = structural_hash(a[5], steps);
    return step_params::TableNestedJoin{column_list(a[1], steps), column_list(a[3], steps),
                                        std::move(new_column), join_kind,
                                        argument_hashes(a, 6, steps)};
  }
  if (name == "table.join") {
    if (n < 4) return too_few();
    // There is no new column here, so the join kind and the extra arguments sit one place earlier
    // than in the nested join.
    std::optional<std::uint64_t> join_kind;
    if (n >= 5) join_kind = structural_hash(a[4], steps);
    return step_params::TableJoin{column_list(a[1], steps), column_list(a[3], steps), join_kind,
                                  argument_hashes(a, 5, steps)};
  }
  // For any other function the hash covers the whole call, its first argument included.
  return step_params::Other{hash_of_text(name), static_cast<std::uint32_t>(n),
                            structural_hash(value, steps)};
}

// The signature feed of the parameters.
class SignatureFeed {
 public:
  explicit SignatureFeed(MHasher& hasher) : h_(hasher) {}

  void feed(const StepParams& params) {
    // The index of the alternative goes first, so two parameter types with the same content get
    // different signatures. Reordering the alternatives of StepParams changes the signatures.
    feed_u64(h_, params.index());
    std::visit(Overloaded{
                   [&](const step_params::TableSelectRows& p) {
                     feed_u64(h_, p.predicate_hash);
                     hashes(p.extra_arg_hashes);
                   },
                   [&](const step_params::TableRemoveColumns& p) {
                     list(p.columns);
                     hashes(p.extra_arg_hashes);
                   },
                   [&](const step_params::TableRenameColumns& p) {
                     list(p.renames);
                     hashes(p.extra_arg_hashes);
                   },
                   [&](const step_params::TableTransformColumnTypes& p) {
                     list(p.transforms);
                     hashes(p.extra_arg_hashes);
                   },
                   [&](const step_params::TableNestedJoin& p) {
                     list(p.left_keys);
                     list(p.right_keys);
                     value(p.new_column);
                     optional(p.join_kind_hash);
                     hashes(p.extra_arg_hashes);
                   },
                   [&](const step_params::TableJoin& p) {
                     list(p.left_keys);
                     list(p.right_keys);
                     optional(p.join_kind_hash);
                     hashes(p.extra_arg_hashes);
                   },
                   [&](const step_params::Other& p) {
                     optional(p.function_name_hash);
                     optional(p.arity);
                     feed_u64(h_, p.expr_hash);
                   },
               },
               params);
  }

 private:
  // `list` picks one of these overloads by its element type, so a new type of list element needs
  // one of its own.
  void element(std::string_view text) { feed_text(h_, text); }
  void element(const MColumnRename& rename) {
    feed_text(h_, rename.from);
    feed_text(h_, rename.to);
  }
  void element(const MColumnType& type) {
    feed_text(h_, type.column);
    feed_u64(h_, type.ty_hash);
  }
  template <class T>
  void list(const MParamList<T>& params) {
    // A leading 0 marks a list that was read and a 1 a hash that stands in for it. The columns
    // {"A", "B"} feed 0, 2, "A", "B", and an empty list feeds 0, 0.
    if (const auto* known = std::get_if<0>(&params)) {
      feed_u64(h_, 0);
      feed_u64(h_, known->size());
      for (const T& item : *known) element(item);
    } else {
      feed_u64(h_, 1);
      feed_u64(h_, std::get<1>(params));
    }
  }
  void value(const MParamValue& param) {
    if (const auto* known = std::get_if<0>(&param)) {
      feed_u64(h_, 0);
      feed_text(h_, *known);
    } else {
      feed_u64(h_, 1);
      feed_u64(h_, std::get<1>(param));
    }
  }
  template <class T>
  void optional(const std::optional<T>& number) {
    // The flag tells a missing value from a present zero: the first feeds 0, the second 1 and then
    // 0.
    feed_u64(h_, number ? 1 : 0);
    if (number) feed_u64(h_, *number);
  }
  void hashes(const std::vector<std::uint64_t>& values) {
    // The count marks where the run of hashes ends, so a list without extra arguments still feeds
    // a 0.
    feed_u64(h_, values.size());
    for (std::uint64_t hash : values) feed_u64(h_, hash);
  }

  MHasher& h_;
};

}  // namespace

// Only a tree whose root is a let has steps; any other gives an empty optional. The let's body is
// not read.
std::optional<std::vector<MStep>> build_step_model(const MExpr& canonical_tree) {
  const auto* let = std::get_if<MExpr::Let>(&canonical_tree.node);
  if (!let) return std::nullopt;
  Steps steps;
  steps.positions.reserve(let->bindings.size());
  // This has to be complete before any step is hashed, since StructureHasher treats the names of
  // later steps as steps too. The assignment overwrites, so a repeated name ends with its last
  // position, though each of its bindings still becomes a step below.
  for (std::uint32_t position = 0; position < let->bindings.size(); ++position)
    steps.positions[let->bindings[position].name] = position;
  std::vector<MStep> model;
  model.reserve(let->bindings.size());
  for (std::uint32_t position = 0; position < let->bindings.size(); ++position) {
    const MNamedExpr& binding = let->bindings[position];
    ReferenceCollector refs(steps, position);
    refs.walk(binding.value);
    // The signature starts at 0 and is filled in from the parameters alone. Neither the step's
    // name nor its references enter it, so steps with equal parameters share a signature. Name and
    // references are copied into strings and do not view the tree.
    MStep step{derive_params(binding.value, steps), std::string(binding.name), refs.take(), 0};
    Xxh64Hasher hasher;
    SignatureFeed(hasher).feed(step.params);
    step.signature = hasher.digest();
    model.push_back(std::move(step));
  }
  return model;
}

}  // namespace gridlark
