// The query operations between the Power Query content of two inputs:
// queries added, removed and renamed, changed definitions (with their
// semantic detail) and changed load settings.
//
// Queries of equal name pair; the remaining ones pair as renames through a
// minimum-cost assignment over the similarity of their definitions. Above a
// threshold of 0.5 only queries of equal definition hash can reach it, so
// the assignment splits into groups of one hash, each solved without a
// matrix. Names are interned in the order the operations need them, which
// the report's string ids follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/src/common/string_pool.h"
#include "core/src/datamashup/datamashup_records.h"
#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_op.h"
#include "core/src/m_diff/parsed_query.h"
#include "core/src/power_query/query_list.h"

namespace gridlark {

// Null for an input without a DataMashup. A side whose main section does not
// split gives no operations (query_list_warnings says so).
// Example: old A, B; new C with C's definition A's: QueryRenamed {A, C},
// then QueryRemoved {B}.
std::vector<DiffOp> diff_m_queries(const DataMashup* old_mashup, const DataMashup* new_mashup,
                                   StringPool& pool, const DiffConfig& config);

// Whether the load settings of paired queries are compared: only when both
// lists come from DataMashups, which alone carry them.
enum class MetadataComparison : std::uint8_t { Compared, Skipped };

// The same over two query lists already built, null for a side without
// queries; `diff_m_queries` is this over the DataMashups' lists.
std::vector<DiffOp> diff_query_lists(const std::vector<ParsedQuery>* old_queries,
                                     const std::vector<ParsedQuery>* new_queries, StringPool& pool,
                                     const DiffConfig& config, MetadataComparison metadata);

// One text per side (old first) whose queries could not be compared:
// "Power Query queries of the old input could not be compared: {error}".
std::vector<std::string> query_list_warnings(const DataMashup* old_mashup,
                                             const DataMashup* new_mashup);

}  // namespace gridlark
