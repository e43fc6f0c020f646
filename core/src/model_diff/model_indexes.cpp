/*
 * Builds sorted vectors of key and record pointer from the interned tables, columns, measures and
 * relationships. Keys are resolved through the pool and lower-cased, then sorted and stripped of
 * repeats by one shared helper. The result points into the vectors passed in, so those must
 * outlive it and must not reallocate meanwhile.
 */
#include "core/src/model_diff/model_indexes.h"

#include <algorithm>

#include "core/src/workbook/name_order.h"

namespace gridlark {
namespace {

// Sorted by key; a stable sort keeps the model's order among equal keys, so
// the first of them is the one kept.
template <class Key, class Record>
ModelIndex<Key, Record> first_per_key(ModelIndex<Key, Record> index) {
  // Compares the key alone; including the pointer would order equal keys by address instead of by
  // position in the model.
  std::ranges::stable_sort(index, {}, &std::pair<Key, const Record*>::first);
  // Keeps the first of each run and returns the leftover tail, which the erase drops. With keys
  // "a", "a", "b" from records 0, 2, 1, records 0 and 1 remain.
  const auto repeated = std::ranges::unique(index, {}, &std::pair<Key, const Record*>::first);
  index.erase(repeated.begin(), repeated.end());
  return index;
}

template <class Record>
ModelIndex<std::string, Record> index_by_name(const std::vector<Record>& records, const StringPool& pool) {
  ModelIndex<std::string, Record> index;
  index.reserve(records.size());
  // Takes the address of the element itself, so `record` must stay a reference.
  for (const Record& record : records) index.emplace_back(unicode_lower(pool.resolve(record.name)), &record);
  return first_per_key(std::move(index));
}

}  // namespace

ModelIndex<std::string, InternedTable> index_tables_by_name(const std::vector<InternedTable>& tables,
                                                            const StringPool& pool) {
  return index_by_name(tables, pool);
}

ModelIndex<std::string, InternedColumn> index_columns_by_name(const std::vector<InternedColumn>& columns,
                                                              const StringPool& pool) {
  return index_by_name(columns, pool);
}

ModelIndex<std::string, InternedMeasure> index_measures_by_name(const std::vector<InternedMeasure>& measures,
                                                                const StringPool& pool) {
  return index_by_name(measures, pool);
}

ModelIndex<RelationshipKey, InternedRelationship> index_relationships_by_key(
    const std::vector<InternedRelationship>& relationships, const StringPool& pool) {
  ModelIndex<RelationshipKey, InternedRelationship> index;
  index.reserve(relationships.size());
  for (const InternedRelationship& rel : relationships) {
    // Four separate strings compare end by end, so no separator is needed and names cannot run
    // into each other.
    index.emplace_back(RelationshipKey{unicode_lower(pool.resolve(rel.from_table)),
                                       unicode_lower(pool.resolve(rel.from_column)),
                                       unicode_lower(pool.resolve(rel.to_table)),
                                       unicode_lower(pool.resolve(rel.to_column))},
                       &rel);
  }
  return first_per_key(std::move(index));
}

}  // namespace gridlark
