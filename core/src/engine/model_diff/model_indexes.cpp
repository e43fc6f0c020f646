/*
 * Builds sorted lookup vectors with one entry per key over the records of an interned model.
 * Tables, columns and measures go through index_by_name, relationships get a key of four parts,
 * and both paths end in first_per_key, which sorts, reports the repeats and drops them. The
 * entries point into the caller's vectors, so those must outlive the index and not be resized
 * meanwhile; the keys are strings of their own.
 */
#include "core/src/engine/model_diff/model_indexes.h"

#include <algorithm>

#include "core/src/model/workbook/name_order.h"

namespace gridlark {
namespace {

// Sorted by key; a stable sort keeps the model's order among equal keys, so
// the first of them is the one kept.
template <class Key, class Record>
ModelIndex<Key, Record> first_per_key(ModelIndex<Key, Record> index, RepeatedRecords<Record>* repeated) {
  std::ranges::stable_sort(index, {}, &std::pair<Key, const Record*>::first);
  if (repeated != nullptr) {
    // Has to run before the repeats are dropped, since the tail that unique leaves behind has
    // unspecified contents. For the keys a, a, a, b it reports the second and third a, and the
    // index ends up as a, b.
    for (std::size_t at = 1; at < index.size(); ++at) {
      if (index[at].first == index[at - 1].first) repeated->push_back(index[at].second);
    }
  }
  const auto later = std::ranges::unique(index, {}, &std::pair<Key, const Record*>::first);
  index.erase(later.begin(), later.end());
  return index;
}

template <class Record>
ModelIndex<std::string, Record> index_by_name(const std::vector<Record>& records, const StringPool& pool,
                                              RepeatedRecords<Record>* repeated) {
  ModelIndex<std::string, Record> index;
  index.reserve(records.size());
  // The loop must bind by reference: the address stored is that of the caller's record, not of a
  // copy.
  for (const Record& record : records) index.emplace_back(unicode_lower(pool.resolve(record.name)), &record);
  return first_per_key(std::move(index), repeated);
}

}  // namespace

ModelIndex<std::string, InternedTable> index_tables_by_name(const std::vector<InternedTable>& tables,
                                                            const StringPool& pool,
                                                            RepeatedRecords<InternedTable>* repeated) {
  return index_by_name(tables, pool, repeated);
}

ModelIndex<std::string, InternedColumn> index_columns_by_name(const std::vector<InternedColumn>& columns,
                                                              const StringPool& pool,
                                                              RepeatedRecords<InternedColumn>* repeated) {
  return index_by_name(columns, pool, repeated);
}

ModelIndex<std::string, InternedMeasure> index_measures_by_name(const std::vector<InternedMeasure>& measures,
                                                                const StringPool& pool,
                                                                RepeatedRecords<InternedMeasure>* repeated) {
  return index_by_name(measures, pool, repeated);
}

ModelIndex<RelationshipKey, InternedRelationship> index_relationships_by_key(
    const std::vector<InternedRelationship>& relationships, const StringPool& pool,
    RepeatedRecords<InternedRelationship>* repeated) {
  ModelIndex<RelationshipKey, InternedRelationship> index;
  index.reserve(relationships.size());
  for (const InternedRelationship& rel : relationships) {
    // Four separate strings instead of one joined text, so no character in a name can make two
    // different relationships collide. The order counts: the same ends in the opposite direction
    // form another key.
    index.emplace_back(RelationshipKey{unicode_lower(pool.resolve(rel.from_table)),
                                       unicode_lower(pool.resolve(rel.from_column)),
                                       unicode_lower(pool.resolve(rel.to_table)),
                                       unicode_lower(pool.resolve(rel.to_column))},
                       &rel);
  }
  return first_per_key(std::move(index), repeated);
}

}  // namespace gridlark
