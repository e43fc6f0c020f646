// The keyed views of an interned model that the model diff walks: each
// kind of record by its lower-cased name (relationships by their four
// lower-cased ends), in ascending byte order of the key, the first record of
// a key in the model's order winning.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/tabular/tabular_model.h"

namespace gridlark {

template <class Key, class Record>
using ModelIndex = std::vector<std::pair<Key, const Record*>>;

// The records an index leaves out, each a later one of a key that is kept,
// in ascending key order.
template <class Record>
using RepeatedRecords = std::vector<const Record*>;

using RelationshipKey = std::array<std::string, 4>;

// `repeated`, when given, receives the records left out.
ModelIndex<std::string, InternedTable> index_tables_by_name(const std::vector<InternedTable>& tables,
                                                            const StringPool& pool,
                                                            RepeatedRecords<InternedTable>* repeated = nullptr);
ModelIndex<std::string, InternedColumn> index_columns_by_name(const std::vector<InternedColumn>& columns,
                                                              const StringPool& pool,
                                                              RepeatedRecords<InternedColumn>* repeated = nullptr);
ModelIndex<std::string, InternedMeasure> index_measures_by_name(const std::vector<InternedMeasure>& measures,
                                                                const StringPool& pool,
                                                                RepeatedRecords<InternedMeasure>* repeated = nullptr);
ModelIndex<RelationshipKey, InternedRelationship> index_relationships_by_key(
    const std::vector<InternedRelationship>& relationships, const StringPool& pool,
    RepeatedRecords<InternedRelationship>* repeated = nullptr);

}  // namespace gridlark
