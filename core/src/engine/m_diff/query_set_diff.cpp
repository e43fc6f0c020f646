/*
 * Turns the queries of two inputs into one ordered list of operations. Both lists are indexed by
 * name; names found on one side only are hashed and offered to a rename assignment, whose pairs
 * are emitted first, and a merge walk over both name maps then emits the rest. Renamed pairs and
 * pairs of equal name go through the same definition and metadata comparison. One string pool is
 * passed along the whole way, and since the header ties the report's string ids to the interning
 * order, moving an intern call changes the output. A side that failed to split ends the comparison
 * before any of this runs.
 */
#include "core/src/engine/m_diff/query_set_diff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/src/align/matching/hungarian.h"
#include "core/src/engine/m_diff/ast_diff.h"
#include "core/src/engine/m_diff/internal/both_sides.h"
#include "core/src/engine/m_diff/query_hashing.h"
#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

using NameMap = std::map<std::string, const ParsedQuery*>;  // std::string orders by unsigned bytes

// The map points into `queries`, so the vector has to outlive it and must not grow meanwhile. Of
// two queries with one name the later replaces the earlier, which then takes no part in the
// comparison.
NameMap name_map(const std::vector<ParsedQuery>& queries) {
  NameMap map;
  for (const ParsedQuery& query : queries) map[query.query().name] = &query;
  return map;
}

// The mean of definition equality (0 or 1) and the overlap of the step counts, between 0 and 1.
// Equal definitions with counts that share 2 of 3 steps score (1 + 2/3) / 2 = 0.833. Unequal
// definitions reach at most (0 + 1) / 2 = 0.5, which is the fact the grouping in match() rests on.
double query_similarity(const QueryHashes& a, const QueryHashes& b) {
  const bool same = (a.ast_hash && b.ast_hash) ? *a.ast_hash == *b.ast_hash : a.text_hash == b.text_hash;
  const double definition = same ? 1.0 : 0.0;
  if (!a.step_kinds || !b.step_kinds) return definition;
  std::uint32_t smaller = 0;
  std::uint32_t larger = 0;
  for (std::size_t type = 0; type < kStepTypeCount; ++type) {
    smaller += std::min((*a.step_kinds)[type], (*b.step_kinds)[type]);
    larger += std::max((*a.step_kinds)[type], (*b.step_kinds)[type]);
  }
  // Two histograms of zeros count as no overlap instead of dividing by zero, so equal definitions
  // would then score 0.5.
  const double steps = larger == 0 ? 0.0 : static_cast<double>(smaller) / static_cast<double>(larger);
  return (definition + steps) / 2.0;
}

// Packs two goals into one integer cost: the similarity decides first, the position in the lists
// breaks ties. The hash vectors are held by reference and must outlive the matcher.
struct RenameMatcher {
  const std::vector<QueryHashes>& old_hashes;
  const std::vector<QueryHashes>& new_hashes;
  double threshold;
  std::int64_t n;
  std::int64_t scale;
  std::int64_t padding;
  std::int64_t forbidden;

  RenameMatcher(const std::vector<QueryHashes>& olds, const std::vector<QueryHashes>& news,
                double threshold_)
      : old_hashes(olds), new_hashes(news), threshold(threshold_) {
    n = static_cast<std::int64_t>(std::max(olds.size(), news.size()));
    // A cell index is at most n * n - 1, so within a cell one point of dissimilarity outweighs the
    // index. With n = 3: scale 10, padding 100000, forbidden 100010.
    scale = saturating_add(saturating_mul(n, n), 1);
    // An accepted cell costs less than 1001 * scale, far below padding. Forbidden lies above
    // padding, so a row without a good partner prefers a padding column while one is free.
    padding = saturating_mul(saturating_mul(scale, 1000), 10);
    forbidden = saturating_add(padding, scale);
  }

  // Example with n = 3: row 1, column 2 and similarity 0.833 give a dissimilarity of 167 and an
  // index of 5, hence 167 * 10 + 5 = 1675.
  std::int64_t cost(std::size_t old_row, std::size_t new_col, double similarity) const {
    // The negated form also sends a NaN threshold to forbidden, which `similarity < threshold`
    // would let through.
    if (!(similarity >= threshold)) return forbidden;
    const double rounded = std::round((1.0 - similarity) * 1000.0);
    const std::int64_t dissimilarity = std::isnan(rounded) ? 0 : static_cast<std::int64_t>(rounded);
    const std::int64_t index = static_cast<std::int64_t>(old_row) * n + static_cast<std::int64_t>(new_col);
    return saturating_add(saturating_mul(dissimilarity, scale), index);
  }

  // The pairs of the assignment over the given rows and columns.
  void solve(const std::vector<std::size_t>& rows, const std::vector<std::size_t>& cols,
             std::vector<std::pair<std::size_t, std::size_t>>& pairs) const {
    std::vector<std::vector<std::int64_t>> costs(rows.size());
    std::vector<std::vector<double>> similarities(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
      for (std::size_t col = 0; col < cols.size(); ++col) {
        const double similarity = query_similarity(old_hashes[rows[row]], new_hashes[cols[col]]);
        similarities[row].push_back(similarity);
        // The cost takes positions in the full lists, not those within the group, so a group's
        // cells equal the same cells of the whole matrix.
        costs[row].push_back(cost(rows[row], cols[col], similarity));
      }
    }
    const Assignment assignment = solve_assignment_padded(costs, padding);
    for (std::size_t row = 0; row < rows.size() && row < assignment.size(); ++row) {
      const auto col = static_cast<std::size_t>(assignment[row]);
      // The solver may put a row on a padding column or a forbidden cell. Both are dropped here,
      // which leaves the query to be reported as removed or added.
      if (col < cols.size() && similarities[row][col] >= threshold)
        pairs.emplace_back(rows[row], cols[col]);
    }
  }

  std::vector<std::pair<std::size_t, std::size_t>> match() const {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::size_t> all_rows(old_hashes.size());
    std::vector<std::size_t> all_cols(new_hashes.size());
    for (std::size_t row = 0; row < all_rows.size(); ++row) all_rows[row] = row;
    for (std::size_t col = 0; col < all_cols.size(); ++col) all_cols[col] = col;
    // At 0.5 or below, different definitions with equal step counts may pair, so the whole matrix
    // has to be solved.
    if (threshold <= 0.5) {
      solve(all_rows, all_cols, pairs);
    } else {
      // Above 0.5 a pair needs equal definitions: the same tree hash when
      // both parse, the same text hash when neither does.
      using Key = std::pair<bool, std::uint64_t>;
      // The flag keeps a tree hash and a text hash of the same value in different groups.
      const auto key_of = [](const QueryHashes& h) {
        return h.ast_hash ? Key{true, *h.ast_hash} : Key{false, h.text_hash};
      };
      std::map<Key, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> groups;
      for (std::size_t row : all_rows) groups[key_of(old_hashes[row])].first.push_back(row);
      for (std::size_t col : all_cols) groups[key_of(new_hashes[col])].second.push_back(col);
      for (const auto& [key, group] : groups) {
        const auto& [rows, cols] = group;
        if (rows.empty() || cols.empty()) continue;
        const auto& kinds = old_hashes[rows.front()].step_kinds;
        // One cost for the whole group, apart from the index, needs equal histograms as well as
        // equal definitions. Otherwise the similarities vary by cell and the group gets its own
        // matrix.
        const bool one_histogram =
            std::all_of(rows.begin(), rows.end(), [&](std::size_t r) { return old_hashes[r].step_kinds == kinds; }) &&
            std::all_of(cols.begin(), cols.end(), [&](std::size_t c) { return new_hashes[c].step_kinds == kinds; });
        if (!one_histogram) {
          solve(rows, cols, pairs);
          continue;
        }
        // Every cell of the group has one similarity: the index term makes
        // the first rows pair with the first columns in order.
        if (!(query_similarity(old_hashes[rows.front()], new_hashes[cols.front()]) >= threshold)) continue;
        // The surplus of the longer side stays unpaired: rows 0, 2 and columns 1, 3, 4 give (0, 1)
        // and (2, 3), and column 4 is left over.
        for (std::size_t pos = 0; pos < std::min(rows.size(), cols.size()); ++pos)
          pairs.emplace_back(rows[pos], cols[pos]);
      }
    }
    // Groups come out in hash order. Sorting by old row restores the byte order of the old names
    // that the caller relies on.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }
};

// Appends at most one operation. `name` is the id to report under, which is the new name for a
// renamed pair.
void compare_definitions(const ParsedQuery& old_query, const ParsedQuery& new_query, StringId name,
                         StringPool& pool, const DiffConfig& config, std::vector<DiffOp>& ops) {
  // The results are dropped: the calls only get the digests worked out ahead of the comparison.
  // Texts that are byte-equal skip this.
  if (config.enable_m_semantic_diff && old_query.query().expression != new_query.query().expression)
    detail::on_both_sides(
        detail::long_pair(old_query, new_query), [&] { (void)old_query.digest(); },
        [&] { (void)new_query.digest(); });
  std::optional<DefinitionChange> change = compare_query_definitions(
      old_query, new_query, config.enable_m_semantic_diff, config.report_formatting_only_changes);
  if (!change) return;
  std::optional<QuerySemanticDetail> detail;
  // The detail is built before the operation is appended, so the strings it interns get their ids
  // here. A formatting-only change carries none.
  if (config.enable_m_semantic_diff && change->kind == QueryChangeKind::Semantic)
    detail = diff_query_asts(old_query, new_query, pool);
  ops.emplace_back(
      QueryDefinitionChanged{name, change->kind, change->old_hash, change->new_hash, std::move(detail)});
}

// With one list null the other is reported in list order; with two lists, renames come first and
// the rest follows in byte order of the names. New queries b, C, a thus read b, C, a against a
// null side but C, a, b against an empty list.
std::vector<DiffOp> diff_query_lists(const std::vector<ParsedQuery>* old_queries,
                                     const std::vector<ParsedQuery>* new_queries, StringPool& pool,
                                     const DiffConfig& config, MetadataComparison metadata) {
  std::vector<DiffOp> ops;
  if (!old_queries && !new_queries) return ops;
  if (!old_queries || !new_queries) {
    for (const ParsedQuery& query : old_queries ? *old_queries : *new_queries) {
      const StringId name = pool.intern(query.query().name);
      if (old_queries)
        ops.emplace_back(QueryRemoved{name});
      else
        ops.emplace_back(QueryAdded{name});
    }
    return ops;
  }
  const bool compare_metadata = metadata == MetadataComparison::Compared;
  const NameMap old_map = name_map(*old_queries);
  const NameMap new_map = name_map(*new_queries);
  // Filled from the ordered maps, so a position here, which is also the matcher's row or column,
  // follows the byte order of the names.
  std::vector<const ParsedQuery*> old_only;
  std::vector<const ParsedQuery*> new_only;
  for (const auto& [name, query] : old_map)
    if (!new_map.contains(name)) old_only.push_back(query);
  for (const auto& [name, query] : new_map)
    if (!old_map.contains(name)) new_only.push_back(query);

  struct Rename {
    const ParsedQuery* from_query;
    StringId from;
    StringId to;
    const ParsedQuery* to_query;
  };
  std::vector<Rename> renames;
  // One set serves both sides, because an old-only name cannot also be a new-only name.
  std::set<std::string> renamed;  // names taking part in a rename
  if (!old_only.empty() && !new_only.empty()) {
    std::vector<QueryHashes> old_hashes;
    std::vector<QueryHashes> new_hashes;
    for (const ParsedQuery* query : old_only) old_hashes.push_back(hash_query(*query));
    for (const ParsedQuery* query : new_only) new_hashes.push_back(hash_query(*query));
    const RenameMatcher matcher(old_hashes, new_hashes, config.fuzzy_similarity_threshold);
    // The names of all renames are interned in this loop, ahead of the strings of their
    // definitions and settings. Merging it with the emitting loop below would change the ids.
    for (const auto& [old_row, new_col] : matcher.match()) {
      const std::string& from_name = old_only[old_row]->query().name;
      const std::string& to_name = new_only[new_col]->query().name;
      const StringId from = pool.intern(from_name);
      const StringId to = pool.intern(to_name);
      renamed.insert(from_name);
      renamed.insert(to_name);
      renames.push_back(Rename{old_only[old_row], from, to, new_only[new_col]});
    }
  }
  // Old-only names are in byte order already, so the pairs are ordered by
  // their `from` text.
  for (const Rename& rename : renames) {
    ops.emplace_back(QueryRenamed{rename.from, rename.to});
    compare_definitions(*rename.from_query, *rename.to_query, rename.to, pool, config, ops);
    if (compare_metadata) diff_query_metadata(pool, ops, rename.to, rename.from_query->query(), rename.to_query->query());
  }

  auto old_it = old_map.begin();
  auto new_it = new_map.begin();
  while (old_it != old_map.end() || new_it != new_map.end()) {
    // A merge step: the smaller name is taken, or both when they are equal. Old A, B and new B, C
    // take A as old only, B from both, C as new only.
    const bool take_old = new_it == new_map.end() || (old_it != old_map.end() && old_it->first <= new_it->first);
    const bool take_new = old_it == old_map.end() || (new_it != new_map.end() && new_it->first <= old_it->first);
    const std::string& name = take_old ? old_it->first : new_it->first;
    if (!renamed.contains(name)) {
      // Interned even when the pair turns out equal, so unchanged names use up ids too.
      const StringId id = pool.intern(name);
      if (take_old && take_new) {
        compare_definitions(*old_it->second, *new_it->second, id, pool, config, ops);
        if (compare_metadata) diff_query_metadata(pool, ops, id, old_it->second->query(), new_it->second->query());
      } else if (take_old) {
        ops.emplace_back(QueryRemoved{id});
      } else {
        ops.emplace_back(QueryAdded{id});
      }
    }
    // Advancing happens outside the rename check; a renamed name is skipped but must still be
    // stepped over or the loop would not end.
    if (take_old) ++old_it;
    if (take_new) ++new_it;
  }
  return ops;
}

}  // namespace

// A null mashup becomes a null side, while one that fails to split becomes a side holding an
// error. The first compares as having no queries, the second gives a warning.
QueryComparison diff_m_queries(const DataMashup* old_mashup, const DataMashup* new_mashup, StringPool& pool,
                               const DiffConfig& config) {
  std::optional<QuerySide> old_side;
  std::optional<QuerySide> new_side;
  if (old_mashup) old_side = collect_queries(*old_mashup);
  if (new_mashup) new_side = collect_queries(*new_mashup);
  return diff_query_sides(old_side ? &*old_side : nullptr, new_side ? &*new_side : nullptr, pool, config,
                          MetadataComparison::Compared);
}

QueryComparison diff_query_sides(const QuerySide* old_side, const QuerySide* new_side, StringPool& pool,
                                 const DiffConfig& config, MetadataComparison metadata) {
  QueryComparison comparison;
  const auto check = [&](const QuerySide* side, std::string_view which) {
    if (side && !*side)
      comparison.warnings.push_back(fmt::format("Power Query queries of the {} input could not be compared: {}",
                                                which, section_parse_error_display(side->error())));
  };
  check(old_side, "old");
  check(new_side, "new");
  // Going on with one failed side would report every query of the other as added or removed.
  if (!comparison.warnings.empty()) return comparison;
  // The inner dereference needs a side that holds a list; the return above has already ruled out
  // errors.
  comparison.ops = diff_query_lists(old_side ? &**old_side : nullptr, new_side ? &**new_side : nullptr, pool,
                                    config, metadata);
  return comparison;
}

}  // namespace gridlark
