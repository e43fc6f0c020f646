// The keyed views of an interned model that the model diff walks: each
// kind of record by its lower-cased name (relationships by their four
// lower-cased ends), in ascending byte order of the key, the first record of
// a key in the model's order winning.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/src/common/string_pool.h"
#include "core/src/tabular_schema/tabular_model.h"

namespace gridlark {

template <class Key, class Record>
using ModelIndex = std::vector<std::pair<Key, const Record*>>;

using RelationshipKey = std::array<std::string, 4>;

ModelIndex<std::string, InternedTable> index_tables_by_name(const std::vector<InternedTable>& tables,
                                                            const StringPool& pool);
ModelIndex<std::string, InternedColumn> index_columns_by_name(const std::vector<InternedColumn>& columns,
                                                              const StringPool& pool);
ModelIndex<std::string, InternedMeasure> index_measures_by_name(const std::vector<InternedMeasure>& measures,
                                                                const StringPool& pool);
ModelIndex<RelationshipKey, InternedRelationship> index_relationships_by_key(
    const std::vector<InternedRelationship>& relationships, const StringPool& pool);

}  // namespace gridlark
