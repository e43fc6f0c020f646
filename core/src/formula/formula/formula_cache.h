// The parsed-formula cache of one diff run. Formula texts are pool ids, and a
// formula filled down a column is one id on thousands of cells, so each
// distinct text is parsed at most once per run; later requests cost one hash
// lookup. A text that does not parse is remembered as such and never parsed
// again. The cache belongs to the thread that runs the diff and takes no lock.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "core/src/formula/formula/expr.h"
#include "core/src/model/common/fx_hash.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

class FormulaCache {
 public:
  FormulaCache() = default;
  FormulaCache(const FormulaCache&) = delete;
  FormulaCache& operator=(const FormulaCache&) = delete;

  // The parse of the text of `id`, or nullptr when the text does not parse
  // (the parse error is dropped: an unparseable formula is compared as text).
  // The pointer stays valid for the life of the cache: entries are never
  // replaced or removed, and the maps do not move their nodes.
  // `id` must come from `pool` (an unknown id is an internal error there).
  //
  // Example: const Expr* old_tree = cache.get_or_parse(pool, old_cell.formula().value());
  const Expr* get_or_parse(const StringPool& pool, StringId id);

  // The canonical form of the parse of `id` (canonicalize_formula), computed
  // on first use; nullptr when the text does not parse. Valid like above.
  const Expr* get_or_canonicalize(const StringPool& pool, StringId id);

  // How many texts have been parsed so far: each distinct id counts once.
  std::size_t parse_count() const { return parsed_.size(); }

 private:
  // Absent values record texts that do not parse.
  std::unordered_map<StringId, std::optional<Expr>, FxKeyHash> parsed_;
  std::unordered_map<StringId, std::optional<Expr>, FxKeyHash> canonical_;
};

}  // namespace gridlark
