// One query of a side with its definition read once: the text hash at once;
// the canonical tree, its digest and its step model on first use, then kept.
// Rename hashing, the definition comparison and the step diff all read the
// same parse, so a query's text is lexed and parsed at most once per run
// however many comparisons look at it.
//
// Example:
//   auto queries = collect_queries(mashup);
//   if (queries && (*queries)[0].digest()) ...
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/src/formula/power_query/m_ast.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/formula/power_query/step_model.h"

namespace gridlark {

class ParsedQuery {
 public:
  explicit ParsedQuery(Query query);
  // Only an unparsed query moves: the tree views the query's text, which a
  // move may carry elsewhere (a short text lives inside its string).
  ParsedQuery(ParsedQuery&& other) noexcept;
  ParsedQuery& operator=(ParsedQuery&&) = delete;

  const Query& query() const { return query_; }
  // XXH64 of the text and 0xFF.
  std::uint64_t text_hash() const { return text_hash_; }
  // The canonical tree, or null when the text does not parse. Not to be read
  // once taken.
  const MExpr* tree() const;
  // Hands the tree over for good, keeping the digest and the step model: its
  // last reader takes it, as the trees of two long queries are the most of a
  // comparison's memory. Only once, and only when the text parses. It views
  // the query's text still.
  MTree take_tree() const;
  // The digest of the canonical tree; none when the text does not parse.
  std::optional<std::uint64_t> digest() const;
  // None unless the text parses to a let.
  const std::optional<std::vector<MStep>>& steps() const;

 private:
  void parse() const;

  Query query_;
  std::uint64_t text_hash_ = 0;
  // Filled on first use; a const query is still read from one thread only.
  mutable bool parsed_ = false;
  mutable bool taken_ = false;
  // Views query_.expression.
  mutable std::optional<MTree> tree_;
  mutable std::optional<std::uint64_t> digest_;
  mutable bool stepped_ = false;
  mutable std::optional<std::vector<MStep>> steps_;
};

// One side's queries: the main section's, then the embedded ones. Errors:
// the SectionParseError of the main section.
[[nodiscard]] std::expected<std::vector<ParsedQuery>, SectionParseError> collect_queries(
    const DataMashup& mashup);

}  // namespace gridlark
