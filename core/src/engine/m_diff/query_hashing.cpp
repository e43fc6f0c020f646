/*
 * Condenses parsed queries into hashes and turns the differences of a pair into change records.
 * Definitions are compared by text first, then by canonical digest if asked, with text hashes as
 * the fallback. Metadata is compared field by field, apart from the definition.
 */
#include "core/src/engine/m_diff/query_hashing.h"

#include <string>

namespace gridlark {
namespace {

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

QueryHashes hash_query(const ParsedQuery& query) {
  QueryHashes hashes;
  hashes.text_hash = query.text_hash();
  hashes.ast_hash = query.digest();
  if (const auto& steps = query.steps()) {
    std::array<std::uint32_t, kStepTypeCount> kinds{};
    // Counts steps by the alternative their params hold, so two steps of one kind give 2 in that
    // slot. kStepTypeCount must cover each index. A query without a step model leaves step_kinds
    // unset.
    for (const MStep& step : *steps) ++kinds[step.params.index()];
    hashes.step_kinds = kinds;
  }
  return hashes;
}

std::optional<DefinitionChange> compare_query_definitions(const ParsedQuery& old_query,
                                                          const ParsedQuery& new_query, bool semantic,
                                                          bool report_formatting_only) {
  if (old_query.query().expression == new_query.query().expression) return std::nullopt;
  if (semantic) {
    const std::optional<std::uint64_t> old_hash = old_query.digest();
    // If the old text does not parse, the new one is not parsed here, since one digest alone
    // cannot be compared.
    const std::optional<std::uint64_t> new_hash = old_hash ? new_query.digest() : std::nullopt;
    if (old_hash && new_hash) {
      if (*old_hash != *new_hash) return DefinitionChange{QueryChangeKind::Semantic, *old_hash, *new_hash};
      if (!report_formatting_only) return std::nullopt;
      return DefinitionChange{QueryChangeKind::FormattingOnly, *old_hash, *new_hash};
    }
  }
  // Reached without `semantic` or when either side has no digest. Both hashes are then text
  // hashes, never one of each kind: going from 1 to an unclosed string reports Semantic this way.
  return DefinitionChange{QueryChangeKind::Semantic, old_query.text_hash(), new_query.text_hash()};
}

void diff_query_metadata(StringPool& pool, std::vector<DiffOp>& ops, StringId name,
                         const Query& old_query, const Query& new_query) {
  const QueryMetadata& before = old_query.metadata;
  const QueryMetadata& after = new_query.metadata;
  const auto flag = [&](QueryMetadataField field, bool old_value, bool new_value) {
    // Equal flags return before interning, so they add nothing to the pool.
    if (old_value == new_value) return;
    const StringId old_id = pool.intern(bool_text(old_value));
    const StringId new_id = pool.intern(bool_text(new_value));
    ops.emplace_back(QueryMetadataChanged{name, field, old_id, new_id});
  };
  flag(QueryMetadataField::LoadToSheet, before.load_to_sheet, after.load_to_sheet);
  flag(QueryMetadataField::LoadToModel, before.load_to_model, after.load_to_model);
  flag(QueryMetadataField::ConnectionOnly, before.is_connection_only, after.is_connection_only);
  if (before.group_path == after.group_path) return;
  // A missing path stays none instead of becoming an empty text: a query put into group A records
  // none, then the id of A.
  std::optional<StringId> old_id;
  if (before.group_path) old_id = pool.intern(*before.group_path);
  std::optional<StringId> new_id;
  if (after.group_path) new_id = pool.intern(*after.group_path);
  ops.emplace_back(QueryMetadataChanged{name, QueryMetadataField::GroupPath, old_id, new_id});
}

}  // namespace gridlark
