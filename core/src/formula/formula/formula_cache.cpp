/*
 * Serves formula trees by text id from two maps that fill on demand. A canonical request goes
 * through the parse map first, so both entry points share one parse. A failure is stored as an
 * empty optional in each map that was asked.
 */
#include "core/src/formula/formula/formula_cache.h"

#include "core/src/formula/formula/formula_canonical.h"
#include "core/src/formula/formula/formula_parser.h"

namespace gridlark {

const Expr* FormulaCache::get_or_parse(const StringPool& pool, StringId id) {
  auto it = parsed_.find(id);
  if (it == parsed_.end()) {
    auto parsed = parse_formula_text(pool.resolve(id));
    std::optional<Expr> entry;
    if (parsed) entry = std::move(*parsed);
    it = parsed_.emplace(id, std::move(entry)).first;
  }
  return it->second ? &*it->second : nullptr;
}

const Expr* FormulaCache::get_or_canonicalize(const StringPool& pool, StringId id) {
  auto it = canonical_.find(id);
  if (it == canonical_.end()) {
    std::optional<Expr> entry;
    if (const Expr* parsed = get_or_parse(pool, id)) {
      // Canonicalizing edits in place, so it gets a copy and the cached parse keeps its spelling.
      entry = clone_expr(*parsed);
      canonicalize_formula(*entry);
    }
    it = canonical_.emplace(id, std::move(entry)).first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace gridlark
