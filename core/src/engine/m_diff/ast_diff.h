// The semantic detail of a changed query: the step differences of two let
// queries or, when there are none, a summary of how the canonical trees
// differ. Small trees (at most kSmallTreeNodes each) get an exact edit
// distance; larger ones first match identical subtrees top-down (largest
// first, hashes unique on both sides), report the moved ones as hints, then
// measure what remains exactly (at most kResidualNodes) or by a label
// estimate.
#pragma once

#include <optional>

#include "core/src/diff/query_op_records.h"
#include "core/src/engine/m_diff/parsed_query.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

inline constexpr std::uint32_t kSmallTreeNodes = 240;
inline constexpr std::uint32_t kResidualNodes = 320;
inline constexpr std::uint32_t kMinMoveHintNodes = 6;

// None when either text does not parse. Reads the queries' own parse and
// step model, and is the last reader of their trees: a tree summary
// releases them. Interns the texts of step differences into `pool`.
std::optional<QuerySemanticDetail> diff_query_asts(const ParsedQuery& old_query, const ParsedQuery& new_query,
                                                   StringPool& pool);

}  // namespace gridlark
