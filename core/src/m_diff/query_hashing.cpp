/*
 * Collects the queries of a DataMashup, fingerprints their definitions and compares definitions
 * and load settings between two versions of a query. A text is parsed and canonicalized before its
 * tree is hashed, so texts with the same canonical tree share a digest. Where no tree can be had,
 * the hash of the raw text takes its place.
 */
#include "core/src/m_diff/query_hashing.h"

#include <xxhash.h>

#include <string>

#include "core/src/power_query/m_canonical.h"
#include "core/src/power_query/m_hash.h"
#include "core/src/power_query/m_parser.h"
#include "core/src/power_query/step_model.h"

namespace gridlark {
namespace {

std::uint64_t text_hash(std::string_view text) {
  XXH64_state_t* state = XXH64_createState();
  XXH64_reset(state, 0);
  XXH64_update(state, text.data(), text.size());
  // UTF-8 text never contains the byte 0xFF, so it marks the end of the text. Changing it or the
  // seed changes the resulting hashes.
  const unsigned char end = 0xFF;
  XXH64_update(state, &end, 1);
  const std::uint64_t digest = XXH64_digest(state);
  XXH64_freeState(state);
  return digest;
}

std::optional<MExpr> canonical_tree(std::string_view text) {
  auto tree = parse_m_expression(text);
  if (!tree) return std::nullopt;
  canonicalize_m_ast(*tree);
  return std::move(*tree);
}

std::optional<std::uint64_t> query_ast_hash(std::string_view text) {
  std::optional<MExpr> tree = canonical_tree(text);
  if (!tree) return std::nullopt;
  return m_tree_digest(*tree);
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

// Embedded queries follow those of the main section. If the main section fails, its error is
// returned and the embedded ones are not built.
std::expected<std::vector<Query>, SectionParseError> collect_queries(const DataMashup& mashup) {
  auto queries = build_queries(mashup);
  if (!queries) return std::unexpected(queries.error());
  for (Query& query : build_embedded_queries(mashup)) queries->push_back(std::move(query));
  return queries;
}

// The text hash is set for any input, the tree hash only if the text parses, and the step counts
// only if the tree also yields a step model.
QueryHashes hash_query(std::string_view text) {
  QueryHashes hashes;
  hashes.text_hash = text_hash(text);
  std::optional<MExpr> tree = canonical_tree(text);
  if (!tree) return hashes;
  hashes.ast_hash = m_tree_digest(*tree);
  if (auto steps = build_step_model(*tree)) {
    std::array<std::uint32_t, kStepTypeCount> kinds{};
    // The index of the alternative held in params is the slot to count in, so kStepTypeCount must
    // cover every alternative.
    for (const MStep& step : *steps) ++kinds[step.params.index()];
    hashes.step_kinds = kinds;
  }
  return hashes;
}

std::optional<DefinitionChange> compare_query_definitions(std::string_view old_text,
                                                          std::string_view new_text, bool semantic,
                                                          bool report_formatting_only) {
  if (old_text == new_text) return std::nullopt;
  if (semantic) {
    const std::optional<std::uint64_t> old_hash = query_ast_hash(old_text);
    // The new text is parsed only if the old one gave a hash. If either fails, both sides fall
    // back to text hashes, so a reported pair never mixes the two kinds.
    const std::optional<std::uint64_t> new_hash = old_hash ? query_ast_hash(new_text) : std::nullopt;
    if (old_hash && new_hash) {
      if (*old_hash != *new_hash) return DefinitionChange{QueryChangeKind::Semantic, *old_hash, *new_hash};
      // The texts differ but their trees agree: a formatting change, reported only on request.
      if (!report_formatting_only) return std::nullopt;
      return DefinitionChange{QueryChangeKind::FormattingOnly, *old_hash, *new_hash};
    }
  }
  return DefinitionChange{QueryChangeKind::Semantic, text_hash(old_text), text_hash(new_text)};
}

// Appends up to four operations in a fixed order, the three flags and then the group path. The old
// value is interned before the new one, and equal values intern nothing, so reordering these steps
// can shift string ids.
void diff_query_metadata(StringPool& pool, std::vector<DiffOp>& ops, StringId name,
                         const Query& old_query, const Query& new_query) {
  const QueryMetadata& before = old_query.metadata;
  const QueryMetadata& after = new_query.metadata;
  const auto flag = [&](QueryMetadataField field, bool old_value, bool new_value) {
    if (old_value == new_value) return;
    const StringId old_id = pool.intern(bool_text(old_value));
    const StringId new_id = pool.intern(bool_text(new_value));
    ops.emplace_back(QueryMetadataChanged{name, field, old_id, new_id});
  };
  flag(QueryMetadataField::LoadToSheet, before.load_to_sheet, after.load_to_sheet);
  flag(QueryMetadataField::LoadToModel, before.load_to_model, after.load_to_model);
  flag(QueryMetadataField::ConnectionOnly, before.is_connection_only, after.is_connection_only);
  if (before.group_path == after.group_path) return;
  // A missing group path stays null, which keeps it distinct from an empty one.
  std::optional<StringId> old_id;
  if (before.group_path) old_id = pool.intern(*before.group_path);
  std::optional<StringId> new_id;
  if (after.group_path) new_id = pool.intern(*after.group_path);
  ops.emplace_back(QueryMetadataChanged{name, QueryMetadataField::GroupPath, old_id, new_id});
}

}  // namespace gridlark
