// The canonical syntax tree of one DAX expression: names lower-cased, string
// literals as written, parentheses gone. Built and hashed inside one call of
// parse_dax.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gridlark {

// The position is the tag written into the hash.
enum class DaxExprKind : std::uint8_t {
  Number, String, Bool, TableRef, MeasureRef, ColumnRef, Call, Unary, Binary, VarBlock,
};

struct DaxExpr {
  DaxExprKind kind = DaxExprKind::Number;
  double number = 0;
  bool flag = false;
  // String, TableRef and MeasureRef: the text; ColumnRef: the table; Call:
  // the function name.
  std::string text;
  std::string column;     // ColumnRef
  std::uint8_t op = 0;    // Unary: DaxUnaryOp; Binary: DaxBinaryOp
  std::vector<std::string> names;  // VarBlock: the variable names in order
  // Unary: the operand; Binary: left, right; Call: the arguments; VarBlock:
  // one value per name, then the body.
  std::vector<DaxExpr> children;
};

}  // namespace gridlark
