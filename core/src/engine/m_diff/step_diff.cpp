/*
 * Compares the steps of two queries and reports those removed, added, moved or modified. A table
 * of edit costs over hashes of the step parameters aligns the lists in order; steps left over are
 * then paired by a signature, and after that by a name, that is unique on both sides. Flags per
 * step carry what is already paired from one stage to the next. Each pair is then checked for
 * changes of name, references and parameters. Strings are interned while the records are built,
 * before the final sort, so the order of the loops fixes their ids.
 */
#include "core/src/engine/m_diff/step_diff.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/model/common/overloaded.h"
#include "core/src/model/common/saturating.h"

namespace gridlark {
namespace {

// Builds one XXH64 digest, seed 0, from a sequence of typed values. Each value is written with a
// tag, a length or an end mark, so that different sequences do not run together into the same
// bytes. The order of the calls is part of the result.
class Feed {
 public:
  Feed() { XXH64_reset(&state_, 0); }

  void byte(std::uint8_t value) { XXH64_update(&state_, &value, 1); }
  // Shifts write the low byte first whatever the machine's byte order: 258 gives the bytes 2, 1
  // and six zeros.
  void u64(std::uint64_t value) {
    unsigned char bytes[8];
    for (int at = 0; at < 8; ++at) bytes[at] = static_cast<unsigned char>(value >> (8 * at));
    XXH64_update(&state_, bytes, sizeof bytes);
  }
  // The byte 0xFF occurs in no UTF-8 text, so it can end a string: "ab", "c" and "a", "bc" feed
  // different bytes.
  void text(std::string_view value) {
    XXH64_update(&state_, value.data(), value.size());
    byte(0xFF);
  }
  void element(const std::string& value) { text(value); }
  void element(const MColumnRename& rename) {
    text(rename.from);
    text(rename.to);
  }
  void element(const MColumnType& type) {
    text(type.column);
    u64(type.ty_hash);
  }
  // A tag of 0 with the size and items, or 1 with the hash that stands for an unread list. The
  // size keeps neighbouring lists apart: left keys a, b with right key c differ from left key a
  // with right keys b, c.
  template <class T>
  void list(const MParamList<T>& params) {
    if (const auto* known = std::get_if<0>(&params)) {
      u64(0);
      u64(known->size());
      for (const T& item : *known) element(item);
    } else {
      u64(1);
      u64(std::get<1>(params));
    }
  }
  void value(const MParamValue& param) {
    if (const auto* known = std::get_if<0>(&param)) {
      u64(0);
      text(*known);
    } else {
      u64(1);
      u64(std::get<1>(param));
    }
  }
  // The presence flag tells an absent number, fed as 0, from a present zero, fed as 1 and 0.
  template <class T>
  void optional(const std::optional<T>& number) {
    u64(number ? 1 : 0);
    if (number) u64(*number);
  }
  std::uint64_t digest() const { return XXH64_digest(&state_); }

 private:
  // Held by value, which needs the full definition of the state type; that is what
  // XXH_STATIC_LINKING_ONLY exposes.
  XXH64_state_t state_;
};

// The hash the alignment compares: the kind and the interpreted parameters,
// without extra arguments and, for Other, without the expression hash.
std::uint64_t hash_step_params(const StepParams& params) {
  Feed feed;
  // The position in the variant stands for the kind, so two kinds with like fields, such as the
  // two joins, hash differently. Reordering the alternatives changes the hashes.
  feed.byte(static_cast<std::uint8_t>(params.index() + 1));
  std::visit(Overloaded{
                 [&](const step_params::TableSelectRows& p) { feed.u64(p.predicate_hash); },
                 [&](const step_params::TableRemoveColumns& p) { feed.list(p.columns); },
                 [&](const step_params::TableRenameColumns& p) { feed.list(p.renames); },
                 [&](const step_params::TableTransformColumnTypes& p) { feed.list(p.transforms); },
                 [&](const step_params::TableNestedJoin& p) {
                   feed.list(p.left_keys);
                   feed.list(p.right_keys);
                   feed.value(p.new_column);
                   feed.optional(p.join_kind_hash);
                 },
                 [&](const step_params::TableJoin& p) {
                   feed.list(p.left_keys);
                   feed.list(p.right_keys);
                   feed.optional(p.join_kind_hash);
                 },
                 [&](const step_params::Other& p) {
                   // Two such steps with the same function and arity therefore align at no cost
                   // even when their expressions differ. The difference still surfaces later,
                   // since the interned parameters carry the expression hash.
                   feed.optional(p.function_name_hash);
                   feed.optional(p.arity);
                 },
             },
             params);
  return feed.digest();
}

// A list known only by its hash passes through as that hash and interns nothing.
ParamList intern_columns(const MParamList<std::string>& columns, StringPool& pool) {
  if (const auto* hash = std::get_if<1>(&columns)) return UnknownParam{*hash};
  std::vector<StringId> ids;
  for (const std::string& column : std::get<0>(columns)) ids.push_back(pool.intern(column));
  return ids;
}

// Turns the parameters into the form the report holds, with string ids in place of column names.
// Interning follows the order of the fields, and within a rename the old name comes before the new
// one.
InternedStepParams intern_step_params(const StepParams& params, StringPool& pool) {
  return std::visit(
      Overloaded{
          [&](const step_params::TableSelectRows& p) -> InternedStepParams {
            return interned_params::TableSelectRows{p.predicate_hash};
          },
          [&](const step_params::TableRemoveColumns& p) -> InternedStepParams {
            return interned_params::TableRemoveColumns{intern_columns(p.columns, pool)};
          },
          [&](const step_params::TableRenameColumns& p) -> InternedStepParams {
            if (const auto* hash = std::get_if<1>(&p.renames))
              return interned_params::TableRenameColumns{UnknownParam{*hash}};
            std::vector<ColumnRename> renames;
            for (const MColumnRename& rename : std::get<0>(p.renames)) {
              const StringId from = pool.intern(rename.from);
              renames.push_back(ColumnRename{from, pool.intern(rename.to)});
            }
            return interned_params::TableRenameColumns{std::move(renames)};
          },
          [&](const step_params::TableTransformColumnTypes& p) -> InternedStepParams {
            if (const auto* hash = std::get_if<1>(&p.transforms))
              return interned_params::TableTransformColumnTypes{UnknownParam{*hash}};
            std::vector<ColumnTypeTransform> transforms;
            for (const MColumnType& type : std::get<0>(p.transforms))
              transforms.push_back(ColumnTypeTransform{pool.intern(type.column), type.ty_hash});
            return interned_params::TableTransformColumnTypes{std::move(transforms)};
          },
          [&](const step_params::TableNestedJoin& p) -> InternedStepParams {
            // Named locals fix the interning order: left keys, right keys, then the new column.
            ParamList left = intern_columns(p.left_keys, pool);
            ParamList right = intern_columns(p.right_keys, pool);
            KnownOrUnknown<StringId> new_column = UnknownParam{0};
            if (const auto* text = std::get_if<0>(&p.new_column))
              new_column = pool.intern(*text);
            else
              new_column = UnknownParam{std::get<1>(p.new_column)};
            return interned_params::TableNestedJoin{std::move(left), std::move(right), new_column,
                                                    p.join_kind_hash};
          },
          [&](const step_params::TableJoin& p) -> InternedStepParams {
            ParamList left = intern_columns(p.left_keys, pool);
            ParamList right = intern_columns(p.right_keys, pool);
            return interned_params::TableJoin{std::move(left), std::move(right), p.join_kind_hash};
          },
          [&](const step_params::Other& p) -> InternedStepParams {
            // Unlike the alignment hash, this keeps the expression hash, so comparing interned
            // parameters notices a changed expression.
            return interned_params::Other{p.function_name_hash, p.arity, p.expr_hash};
          },
      },
      params);
}

// The parameters arrive already interned, so a step's column names get their ids before its own
// name and its references do. `index` is the zero-based position in the step's own list.
StepRecord make_step_record(const MStep& step, std::uint32_t index, InternedStepParams params,
                            StringPool& pool) {
  StepRecord record;
  record.name = pool.intern(step.name);
  record.index = index;
  // Has to be read before `params` is moved into the record below.
  record.step_type = step_type_of(params);
  for (const std::string& ref : step.source_refs) record.source_refs.push_back(pool.intern(ref));
  record.params = std::move(params);
  record.signature = step.signature;
  return record;
}

using Pair = std::pair<std::uint32_t, std::uint32_t>;  // old position, new position

// Finds the cheapest way to turn the old list into the new one, keeping the order of both, and
// returns the paired positions in ascending order. Removing or inserting a step costs 1. Old a, c
// against new a, b, c, with equal hashes for a and for c, costs 1 and pairs a with a and c with c.
std::vector<Pair> align_steps(const std::vector<MStep>& old_steps,
                              const std::vector<MStep>& new_steps) {
  enum class Move : std::uint8_t { Origin, Delete, Insert, Pair };
  // The cheapest way to reach this point, how many pairs it contains, and the last move, which is
  // what the walk back follows.
  struct Cell {
    std::uint32_t cost = 0;
    std::uint32_t pairs = 0;
    Move move = Move::Origin;
  };
  const std::size_t rows = old_steps.size();
  const std::size_t cols = new_steps.size();
  std::vector<std::uint64_t> old_hashes;
  std::vector<std::uint64_t> new_hashes;
  for (const MStep& step : old_steps) old_hashes.push_back(hash_step_params(step.params));
  for (const MStep& step : new_steps) new_hashes.push_back(hash_step_params(step.params));

  // One extra row and column stand for the empty prefixes. The caller has already bounded the
  // product of the two lengths.
  std::vector<Cell> table((rows + 1) * (cols + 1));
  const auto at = [&](std::size_t old_row, std::size_t new_col) -> Cell& {
    return table[old_row * (cols + 1) + new_col];
  };
  // Along the edges only one kind of move is possible: k old steps against no new ones cost k
  // removals.
  for (std::size_t old_row = 1; old_row <= rows; ++old_row)
    at(old_row, 0) = Cell{static_cast<std::uint32_t>(std::min<std::size_t>(old_row, UINT32_MAX)), 0,
                          Move::Delete};
  for (std::size_t new_col = 1; new_col <= cols; ++new_col)
    at(0, new_col) = Cell{static_cast<std::uint32_t>(std::min<std::size_t>(new_col, UINT32_MAX)), 0,
                          Move::Insert};
  for (std::size_t old_row = 1; old_row <= rows; ++old_row) {
    for (std::size_t new_col = 1; new_col <= cols; ++new_col) {
      const Cell& up = at(old_row - 1, new_col);
      Cell best{saturating_add(up.cost, 1), up.pairs, Move::Delete};
      const Cell& left = at(old_row, new_col - 1);
      const Cell insert{saturating_add(left.cost, 1), left.pairs, Move::Insert};
      // On equal cost the way with more pairs wins; if those are equal too, the removal stays.
      if (insert.cost < best.cost || (insert.cost == best.cost && insert.pairs > best.pairs))
        best = insert;
      const MStep& old_step = old_steps[old_row - 1];
      const MStep& new_step = new_steps[new_col - 1];
      // Stays empty when the steps may not pair. The same kind costs 0 with equal hashes and 1
      // otherwise. Different kinds pair by equal name only, at 2, the same price as a removal plus
      // an insertion.
      std::optional<std::uint32_t> added;
      if (old_step.params.index() == new_step.params.index())
        added = old_hashes[old_row - 1] == new_hashes[new_col - 1] ? 0 : 1;
      else if (old_step.name == new_step.name)
        added = 2;
      if (added) {
        const Cell& diagonal = at(old_row - 1, new_col - 1);
        const Cell pair{saturating_add(diagonal.cost, *added), saturating_add(diagonal.pairs, 1),
                        Move::Pair};
        // The pair also wins a full tie. A step that kept its name but changed its kind costs 2
        // either way, yet pairing has one pair more, so it is reported as modified instead of
        // removed and added.
        if (pair.cost < best.cost || (pair.cost == best.cost && pair.pairs >= best.pairs))
          best = pair;
      }
      at(old_row, new_col) = best;
    }
  }
  std::vector<Pair> pairs;
  std::size_t old_row = rows;
  std::size_t new_col = cols;
  // Follows the stored moves back from the full lists. In the first row each move is an insertion
  // and in the first column a removal, so neither counter drops below zero.
  while (old_row > 0 || new_col > 0) {
    const Cell& cell = at(old_row, new_col);
    if (cell.move == Move::Origin) break;
    if (cell.move == Move::Pair) {
      pairs.emplace_back(static_cast<std::uint32_t>(old_row - 1),
                         static_cast<std::uint32_t>(new_col - 1));
      --old_row;
      --new_col;
    } else if (cell.move == Move::Delete) {
      --old_row;
    } else {
      --new_col;
    }
  }
  // The walk collected the pairs from the end, so they are turned round.
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

// Pairs the unpaired steps whose key (signature or name) only one unpaired
// step holds on each side.
template <class Key, class KeyOf>
void pair_unique(const std::vector<MStep>& old_steps, const std::vector<MStep>& new_steps,
                 std::vector<bool>& old_paired, std::vector<bool>& new_paired,
                 std::vector<Pair>& pairs, KeyOf key_of) {
  // `position` is the last step seen with the key, so it identifies the step only while `count` is
  // 1.
  struct Seen {
    std::uint32_t count = 0;
    std::uint32_t position = 0;
  };
  std::unordered_map<Key, Seen> old_keys;
  std::unordered_map<Key, Seen> new_keys;
  for (std::uint32_t pos = 0; pos < old_steps.size(); ++pos) {
    if (old_paired[pos]) continue;
    Seen& seen = old_keys[key_of(old_steps[pos])];
    ++seen.count;
    seen.position = pos;
  }
  for (std::uint32_t pos = 0; pos < new_steps.size(); ++pos) {
    if (new_paired[pos]) continue;
    Seen& seen = new_keys[key_of(new_steps[pos])];
    ++seen.count;
    seen.position = pos;
  }
  std::vector<Pair> found;
  // The order of an unordered map is unspecified, so pairs are appended in no fixed order; the
  // caller must sort them before anything is interned.
  for (const auto& [key, old_seen] : old_keys) {
    if (old_seen.count != 1) continue;
    auto it = new_keys.find(key);
    if (it == new_keys.end() || it->second.count != 1) continue;
    found.emplace_back(old_seen.position, it->second.position);
  }
  // Setting the flags keeps the next pass from using these steps again.
  for (const Pair& pair : found) {
    old_paired[pair.first] = true;
    new_paired[pair.second] = true;
    pairs.push_back(pair);
  }
}

// The entries of `refs` that `others` lacks, in their own order and with repeats: a, b, a against
// b gives a, a. Pure reordering counts as no difference. The set only views the strings of
// `others`, which stay alive for the call.
std::vector<StringId> intern_missing(const std::vector<std::string>& refs,
                                     const std::vector<std::string>& others, StringPool& pool) {
  const std::unordered_set<std::string_view> present(others.begin(), others.end());
  std::vector<StringId> ids;
  for (const std::string& ref : refs)
    if (!present.contains(ref)) ids.push_back(pool.intern(ref));
  return ids;
}

// The position in the new list, except for a removed step, which has only its old one. The two
// scales are mixed in the final sort.
std::uint32_t sort_key(const StepDiff& diff) {
  return std::visit(Overloaded{
                        [](const StepAdded& d) { return d.step.index; },
                        [](const StepRemoved& d) { return d.step.index; },
                        [](const StepReordered& d) { return d.to_index; },
                        [](const StepModified& d) { return d.after.index; },
                    },
                    diff);
}

}  // namespace

// An empty result means either that no step differs or that the lists were too long to compare, so
// a caller cannot take it as proof of equality.
std::vector<StepDiff> diff_query_steps(const std::vector<MStep>& old_steps,
                                       const std::vector<MStep>& new_steps, StringPool& pool) {
  // Two long step lists would need a table of m × n cells; the tree summary
  // describes such a change instead.
  if (std::uint64_t{old_steps.size()} * new_steps.size() > kMaxStepTableCells) return {};

  std::vector<Pair> pairs;
  // With one list empty there is nothing to align, and the other's steps all end up as removed or
  // added below.
  if (!old_steps.empty() && !new_steps.empty()) pairs = align_steps(old_steps, new_steps);
  std::vector<bool> old_paired(old_steps.size(), false);
  std::vector<bool> new_paired(new_steps.size(), false);
  for (const Pair& pair : pairs) {
    old_paired[pair.first] = true;
    new_paired[pair.second] = true;
  }
  // The alignment cannot cross, so of two swapped steps with different kinds and names one stays
  // unpaired. An equal signature finds it at its new place. This pass goes before the one by name,
  // so a step with the same signature is preferred over one that merely has the same name.
  pair_unique<std::uint64_t>(old_steps, new_steps, old_paired, new_paired, pairs,
                             [](const MStep& step) { return step.signature; });
  pair_unique<std::string>(old_steps, new_steps, old_paired, new_paired, pairs,
                           [](const MStep& step) { return step.name; });
  // Orders the pairs by old position, which makes the interning below independent of the hash
  // map's order.
  std::sort(pairs.begin(), pairs.end());

  std::vector<StepDiff> diffs;
  // Removed steps are interned first, then added ones, then pairs. The final sort moves the
  // entries but not their ids, so swapping these loops would change the ids.
  for (std::uint32_t pos = 0; pos < old_steps.size(); ++pos) {
    if (old_paired[pos]) continue;
    InternedStepParams params = intern_step_params(old_steps[pos].params, pool);
    diffs.emplace_back(StepRemoved{make_step_record(old_steps[pos], pos, std::move(params), pool)});
  }
  for (std::uint32_t pos = 0; pos < new_steps.size(); ++pos) {
    if (new_paired[pos]) continue;
    InternedStepParams params = intern_step_params(new_steps[pos].params, pool);
    diffs.emplace_back(StepAdded{make_step_record(new_steps[pos], pos, std::move(params), pool)});
  }
  for (const auto& [old_pos, new_pos] : pairs) {
    const MStep& before = old_steps[old_pos];
    const MStep& after = new_steps[new_pos];
    InternedStepParams old_params = intern_step_params(before.params, pool);
    InternedStepParams new_params = intern_step_params(after.params, pool);
    std::vector<StepChange> changes;
    if (before.name != after.name) {
      const StringId from = pool.intern(before.name);
      changes.emplace_back(StepRenamed{from, pool.intern(after.name)});
    }
    std::vector<StringId> removed = intern_missing(before.source_refs, after.source_refs, pool);
    std::vector<StringId> added = intern_missing(after.source_refs, before.source_refs, pool);
    const bool refs_changed = !removed.empty() || !added.empty();
    if (refs_changed) changes.emplace_back(StepSourceRefsChanged{std::move(removed), std::move(added)});
    // Taken now because both sides are moved into the records further down.
    const bool params_equal = old_params == new_params;
    // The signatures may differ while the interpreted parameters agree; that counts as a parameter
    // change too.
    if (before.signature != after.signature || !params_equal) changes.emplace_back(StepParamsChanged{});
    // A move is reported only for a step that is otherwise unchanged; a modified one shows it
    // through the indices of its two records. Positions are absolute: old a, b against new x, a, b
    // reports a as moved from 0 to 1 and b from 1 to 2.
    if (changes.empty()) {
      if (old_pos != new_pos)
        diffs.emplace_back(StepReordered{pool.intern(before.name), old_pos, new_pos});
      continue;
    }
    StepRecord old_record = make_step_record(before, old_pos, std::move(old_params), pool);
    StepRecord new_record = make_step_record(after, new_pos, std::move(new_params), pool);
    diffs.emplace_back(StepModified{std::move(old_record), std::move(new_record), std::move(changes)});
  }
  // Stability decides ties: a step removed at position 1 comes before one added at position 1, and
  // both before a pair whose new position is 1.
  std::stable_sort(diffs.begin(), diffs.end(), [](const StepDiff& a, const StepDiff& b) {
    return sort_key(a) < sort_key(b);
  });
  return diffs;
}

}  // namespace gridlark
