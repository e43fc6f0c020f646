// The tokens and the syntax tree of one M expression.
//
// A tree is a value: every node owns its children, and there are no parent
// links. Its texts are views, into the parsed text where it holds them as
// they are and else into the tree's MTextStore: a long query's tree holds
// millions of names and literals, and a copy of each would cost as much as
// the text again. The parser bounds the depth of every
// tree it builds (kMaxMDepth), so the recursive walks over a tree (canonical
// form, hashing, comparison, destruction) stay within the stack. The numbers
// of every enumeration are written into hashes, so they are fixed.
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/src/formula/power_query/m_array.h"

namespace gridlark {

// The deepest bracket nesting the lexer reads and the deepest tree the
// parser builds; the corpus's queries nest far less.
inline constexpr std::uint32_t kMaxMDepth = 256;

enum class MTokenKind : std::uint8_t {
  Let = 0,
  In = 1,
  If = 2,
  Then = 3,
  Else = 4,
  Each = 5,
  Identifier = 6,
  Text = 7,
  Number = 8,
  Symbol = 9,
};

// `text` for Identifier (quotes and escapes resolved), Text (the content) and
// Number (the digits as written); `symbol` for Symbol; neither for keywords.
// The kind comes last so that it packs beside `symbol`: a text holds millions.
struct MToken {
  std::string_view text;
  char32_t symbol = 0;
  MTokenKind kind = MTokenKind::Symbol;

  friend bool operator==(const MToken&, const MToken&) = default;
};

enum class MLiteralKind : std::uint8_t { Text = 0, Number = 1, Logical = 2, Null = 3 };

// The text first, so that the two small fields share its last word: a
// literal is the largest node of a tree but for this.
struct MLiteral {
  std::string_view text;  // Text: the content; Number: the digits, "-" in front when negated
  MLiteralKind kind = MLiteralKind::Null;
  bool logical = false;

  friend bool operator==(const MLiteral&, const MLiteral&) = default;
};

enum class MUnaryOp : std::uint8_t { Not = 0, Plus = 1, Negate = 2 };

enum class MBinaryOp : std::uint8_t {
  Add = 0,
  Subtract = 1,
  Multiply = 2,
  Divide = 3,
  Concatenate = 4,
  Equal = 5,
  NotEqual = 6,
  LessThan = 7,
  LessOrEqual = 8,
  GreaterThan = 9,
  GreaterOrEqual = 10,
  And = 11,
  Or = 12,
  As = 13,  // never stored: a split at `as` builds a TypeAscription
};

enum class MAccessKind : std::uint8_t { Field = 0, Item = 1 };

enum class MExprKind : std::uint8_t {
  Let = 0,
  Record = 1,
  List = 2,
  FunctionCall = 3,
  FunctionLiteral = 4,
  UnaryOp = 5,
  BinaryOp = 6,
  TypeAscription = 7,
  TryOtherwise = 8,
  Identifier = 9,
  IfThenElse = 10,
  Each = 11,
  Access = 12,
  Literal = 13,
  Opaque = 14,
};

struct MExpr;
using MExprPtr = std::unique_ptr<MExpr>;
struct MNamedExpr;

struct MParam {
  std::string_view name;
  std::optional<std::string_view> type_name;  // lower case

  friend bool operator==(const MParam&, const MParam&) = default;
};

struct MExpr {
  struct Let {
    MArray<MNamedExpr> bindings;
    MExprPtr body;
  };
  struct Record {
    MArray<MNamedExpr> fields;
  };
  struct List {
    MArray<MExpr> items;
  };
  struct FunctionCall {
    // The dotted function name in the tree's store, never null; a pointer,
    // as every node of a tree takes the room of the largest kind, and shared
    // by the calls of a tree that name the same function: a long query calls
    // the same few functions in each of its steps.
    const std::string* name = nullptr;
    MArray<MExpr> args;
  };
  struct FunctionSignature {
    std::vector<MParam> params;
    std::optional<std::string_view> return_type;  // lower case
  };
  struct FunctionLiteral {
    // Never null. Boxed, as few nodes are function literals: in place it
    // would make every node of every tree a fifth larger.
    std::unique_ptr<FunctionSignature> signature;
    MExprPtr body;
  };
  struct UnaryOp {
    MUnaryOp op = MUnaryOp::Not;
    MExprPtr operand;
  };
  struct BinaryOp {
    MBinaryOp op = MBinaryOp::Add;
    MExprPtr left;
    MExprPtr right;
  };
  struct TypeAscription {
    MExprPtr expr;
    std::string_view type_name;  // lower case
  };
  struct TryOtherwise {
    MExprPtr body;
    MExprPtr otherwise;
  };
  struct Identifier {
    std::string_view name;
  };
  struct IfThenElse {
    MExprPtr cond;
    MExprPtr then_branch;
    MExprPtr else_branch;
  };
  struct Each {
    MExprPtr body;
  };
  struct Access {
    MExprPtr target;
    MAccessKind kind = MAccessKind::Field;
    MExprPtr key;
  };
  struct Literal {
    MLiteral literal;
  };
  // The tokens of a slice that no rule claimed.
  struct Opaque {
    std::vector<MToken> tokens;
  };

  // Alternatives in the order of MExprKind; `node.index()` is the kind.
  using Node = std::variant<Let, Record, List, FunctionCall, FunctionLiteral, UnaryOp, BinaryOp,
                            TypeAscription, TryOtherwise, Identifier, IfThenElse, Each, Access,
                            Literal, Opaque>;
  Node node;

  MExprKind kind() const { return static_cast<MExprKind>(node.index()); }
};

// Trees of long queries hold millions of nodes.
static_assert(sizeof(MExpr) <= 32);

// A let binding or a record field. The value is held in place: a boxed one
// would cost a pointer and a block of its own for each of the many bindings
// and fields of a long query.
struct MNamedExpr {
  std::string_view name;
  MExpr value;
};

// The texts a tree views that its parsed text does not hold as they are:
// texts whose doubled quotes were resolved, dotted names, lower-cased type
// names, negated numbers. Each keeps its place while the store lives, moved
// or not. A node per text: most trees hold none, and every query of a side
// keeps its tree.
class MTextStore {
 public:
  const std::string& add(std::string text) { return texts_.emplace_front(std::move(text)); }

 private:
  std::forward_list<std::string> texts_;
};

// A parsed tree, with the store its texts view beside the parsed text. The
// parsed text must outlive it.
struct MTree {
  MExpr root;
  MTextStore texts;
};

}  // namespace gridlark
