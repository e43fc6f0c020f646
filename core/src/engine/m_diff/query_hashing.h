// What the query set diff compares of one query: the fingerprints of its
// definition for rename matching, whether and how a paired definition
// changed, and the load settings that differ.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/src/diff/diff_op.h"
#include "core/src/engine/m_diff/parsed_query.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

inline constexpr std::size_t kStepTypeCount = 7;

struct QueryHashes {
  std::optional<std::uint64_t> ast_hash;  // none when the text does not parse
  std::uint64_t text_hash = 0;            // XXH64 of the text and 0xFF
  // Steps per StepType; none unless the text parses to a let.
  std::optional<std::array<std::uint32_t, kStepTypeCount>> step_kinds;
};

QueryHashes hash_query(const ParsedQuery& query);

struct DefinitionChange {
  QueryChangeKind kind = QueryChangeKind::Semantic;
  std::uint64_t old_hash = 0;
  std::uint64_t new_hash = 0;
};

// None when the texts are byte-equal, or equal after the canonical form with
// `report_formatting_only` off. Syntax-tree hashes when `semantic` is on and
// both texts parse, text hashes otherwise.
std::optional<DefinitionChange> compare_query_definitions(const ParsedQuery& old_query,
                                                          const ParsedQuery& new_query, bool semantic,
                                                          bool report_formatting_only);

// Appends a QueryMetadataChanged per differing setting, in the order load to
// sheet, load to model, connection only, group path, interning the values
// ("true"/"false", or the group paths) as it goes.
void diff_query_metadata(StringPool& pool, std::vector<DiffOp>& ops, StringId name,
                         const Query& old_query, const Query& new_query);

}  // namespace gridlark
