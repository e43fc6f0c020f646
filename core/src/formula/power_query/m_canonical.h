// The canonical form of an M syntax tree: the rewrites that make texts equal
// when they differ only in layout. Record fields are sorted by name (stable,
// by UTF-8 bytes); the words true, false and null inside Opaque nodes are
// lower-cased, as type names are by the parser already. Operands, bindings, items and arguments keep
// their order, and identifiers keep their letter case. Idempotent.
#pragma once

#include "core/src/formula/power_query/m_ast.h"

namespace gridlark {

// Rewrites `tree` in place, children before their node.
void canonicalize_m_ast(MExpr& tree);

}  // namespace gridlark
