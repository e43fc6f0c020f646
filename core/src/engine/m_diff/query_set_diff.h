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
#include <expected>
#include <string>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_op.h"
#include "core/src/engine/m_diff/parsed_query.h"
#include "core/src/formula/power_query/query_list.h"
#include "core/src/model/common/string_pool.h"
#include "core/src/model/mashup_records/datamashup_records.h"

namespace gridlark {

// One side's queries as collected once, or the error of its main section.
using QuerySide = std::expected<std::vector<ParsedQuery>, SectionParseError>;

// The operations of a query comparison and, old side first, one warning per
// side whose queries could not be compared: "Power Query queries of the old
// input could not be compared: {error}". A side whose main section does not
// split gives a warning and no operations at all.
struct QueryComparison {
  std::vector<DiffOp> ops;
  std::vector<std::string> warnings;
};

// Null for an input without a DataMashup. Each main section is split once,
// and each query text parsed at most once, for the operations and the
// warnings alike.
// Example: old A, B; new C with C's definition A's: QueryRenamed {A, C},
// then QueryRemoved {B}.
QueryComparison diff_m_queries(const DataMashup* old_mashup, const DataMashup* new_mashup, StringPool& pool,
                               const DiffConfig& config);

// Whether the load settings of paired queries are compared: only when both
// lists come from DataMashups, which alone carry them.
enum class MetadataComparison : std::uint8_t { Compared, Skipped };

// The same over two sides already collected, null for a side without
// queries; `diff_m_queries` is this over the DataMashups' lists.
QueryComparison diff_query_sides(const QuerySide* old_side, const QuerySide* new_side, StringPool& pool,
                                 const DiffConfig& config, MetadataComparison metadata);

}  // namespace gridlark
