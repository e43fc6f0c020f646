// The in-memory tree of one parsed spreadsheet formula.
//
// A tree is a value: every node owns its children and its texts (sheet names,
// names, string literals are plain std::strings, never pool ids), copies are
// deep (`clone_expr`) and nothing is shared. The parser bounds the depth of
// every tree it builds (kMaxFormulaDepth), so the recursive walks over a tree
// (copy, compare, print, canonicalise, shift, destroy) stay within the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gridlark {

// The deepest tree the parser builds, and the deepest nesting of
// subexpressions it reads. Deeper formulas are refused as unparseable.
inline constexpr std::uint32_t kMaxFormulaDepth = 512;

// An error-value literal. `text` is used by `Unknown` only: the literal as
// written, "#" included.
struct ExcelError {
  enum class Kind : std::uint8_t {
    Null,         // #NULL!
    Div0,         // #DIV/0!
    Value,        // #VALUE!
    Ref,          // #REF!
    Name,         // #NAME?
    Num,          // #NUM!
    NA,           // #N/A
    Spill,        // #SPILL!
    Calc,         // #CALC!
    GettingData,  // #GETTING_DATA
    Unknown,
  };
  Kind kind = Kind::Unknown;
  std::string text;
};

// The row or column part of a cell reference. Numbers are 1-based as written
// (column A is 1); `Relative` 0 is the bare "R" or "C" of R1C1 notation.
struct RefComponent {
  enum class Kind : std::uint8_t { Absolute, Relative, Offset };
  Kind kind = Kind::Relative;
  // The u32 number of `Absolute` and `Relative`, the i32 distance of `Offset`.
  std::int64_t value = 0;

  static RefComponent absolute(std::uint32_t n) { return {Kind::Absolute, n}; }
  static RefComponent relative(std::uint32_t n) { return {Kind::Relative, n}; }
  static RefComponent offset(std::int32_t d) { return {Kind::Offset, d}; }
  bool operator==(const RefComponent&) const = default;
};

struct CellReference {
  std::optional<std::string> sheet;  // the prefix as written, quotes resolved
  RefComponent row;
  RefComponent col;
  bool spill = false;  // followed by "#" (A1#)
  bool operator==(const CellReference&) const = default;
};

// `start` carries the range's sheet too; `end` never has one.
struct RangeReference {
  std::optional<std::string> sheet;
  CellReference start;
  CellReference end;
  bool operator==(const RangeReference&) const = default;
};

enum class UnaryOperator : std::uint8_t { Plus, Minus, Percent };

enum class BinaryOperator : std::uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  Pow,
  Concat,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge
};

struct Expr {
  struct Number {
    double value;
  };
  struct Text {
    std::string text;  // quotes removed, doubled quotes made single
  };
  struct Boolean {
    bool value;
  };
  struct Error {
    ExcelError error;
  };
  struct CellRef {
    CellReference ref;
  };
  struct RangeRef {
    RangeReference range;
  };
  // A defined name, sheet-qualified name, structured reference or row range.
  struct NamedRef {
    std::string text;
  };
  struct FunctionCall {
    std::string name;  // as written, with "Sheet!" in front when prefixed
    std::vector<Expr> args;
  };
  struct UnaryOp {
    UnaryOperator op;
    std::unique_ptr<Expr> operand;
  };
  struct BinaryOp {
    BinaryOperator op;
    std::unique_ptr<Expr> left;
    std::unique_ptr<Expr> right;
  };
  // An array constant; rows may differ in length.
  struct Array {
    std::vector<std::vector<Expr>> rows;
  };

  // Alternatives in their fixed order; `node.index()` is the variant number.
  using Node = std::variant<Number, Text, Boolean, Error, CellRef, RangeRef, NamedRef, FunctionCall,
                            UnaryOp, BinaryOp, Array>;
  Node node;
};

// An independent deep copy.
Expr clone_expr(const Expr& e);

// Structural equality: same variants throughout; numbers equal as doubles
// (0 == -0, NaN equals nothing), texts byte-equal, references equal field by
// field.
bool expr_eq(const Expr& a, const Expr& b);

// Appends the debug text of `e` to `out`. The canonical form orders operands
// by these texts, so the characters are fixed, e.g. for A1+1:
//   BinaryOp { op: Add, left: CellRef(CellReference { sheet: None,
//   row: Relative(1), col: Relative(1), spill: false }), right: Number(1.0) }
// (one line, no break).
void fmt_expr(const Expr& e, std::string& out);

// The debug text as a new string.
std::string expr_debug_text(const Expr& e);

namespace detail {
// Appends a prefix of the debug text of `e` that is at least `limit` bytes
// long or the whole text; true when the whole text was written (short of
// `limit`). Lets the canonical form compare long texts by their first bytes.
bool fmt_expr_prefix(const Expr& e, std::string& out, std::size_t limit);
}  // namespace detail

}  // namespace gridlark
