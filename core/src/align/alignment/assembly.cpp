/*
 * Completes an alignment around a chain of anchors and joins the pieces into sorted lists.
 * assemble_gap walks the chain and hands the stretches between anchors to align_gap, which cuts
 * the records, has classify_gap choose a strategy and runs it. The Recurse strategy looks for new
 * anchors inside the gap and enters assemble_gap again one level deeper, until the depth limit is
 * reached or no chain is found. Ranges and results are in sheet indices, not positions in a slice,
 * because a slice may have holes once moved blocks have been taken out.
 */
#include "core/src/align/alignment/assembly.h"

#include <algorithm>

#include "core/src/align/alignment/anchor_chain.h"
#include "core/src/align/alignment/anchor_discovery.h"
#include "core/src/align/alignment/gap_strategies.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

// The records of `records` whose index lies in [start, end): one stretch.
// Indices ascend without repeats; where they run without holes (a whole
// sheet's records) the stretch is found by arithmetic, since a chain of
// anchors asks for one per anchor.
std::span<const RowMeta> index_range(std::span<const RowMeta> records, std::uint32_t start, std::uint32_t end) {
  // Returned early because front() and back() need at least one record.
  if (records.empty()) return records;
  const std::uint64_t front = records.front().index;
  // True just when the indices have no holes: for 10, 11, 12, 13 the difference 3 equals size - 1.
  // The range [11, 13) then gives first = 1 and last = 3, which is two records.
  if (records.back().index - front == records.size() - 1) {
    // Kept in 64 bits, since one past the largest 32-bit index would wrap to 0.
    const std::uint64_t past = front + records.size();
    const std::size_t first = std::clamp<std::uint64_t>(start, front, past) - front;
    // Taking the larger of start and end makes a reversed range empty; otherwise last - first
    // could wrap.
    const std::size_t last = std::clamp<std::uint64_t>(std::max(start, end), front, past) - front;
    return records.subspan(first, last - first);
  }
  // With holes the positions are searched for: in 4, 5, 9 the range [5, 9) holds the record 5
  // alone. The second search begins at `first`, so it cannot end before it.
  auto by_index = [](const RowMeta& r, std::uint32_t i) { return r.index < i; };
  auto first = std::lower_bound(records.begin(), records.end(), start, by_index);
  auto last = std::lower_bound(first, records.end(), end, by_index);
  return records.subspan(static_cast<std::size_t>(first - records.begin()), static_cast<std::size_t>(last - first));
}

// Gaps are assembled in order, so the lists are mostly sorted already.
template <class T>
void sort_if_needed(std::vector<T>& list) {
  if (!std::is_sorted(list.begin(), list.end())) std::sort(list.begin(), list.end());
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Joins the lists without ordering them; assemble_gap sorts once all gaps are in.
void append_result(AlignmentResult& to, const AlignmentResult& from) {
  append(to.matched, from.matched);
  append(to.inserted, from.inserted);
  append(to.deleted, from.deleted);
  append(to.moves, from.moves);
}

AlignmentResult all_inserted(std::span<const RowMeta> new_records) {
  AlignmentResult result;
  for (const RowMeta& r : new_records) result.inserted.push_back(r.index);
  return result;
}

AlignmentResult all_deleted(std::span<const RowMeta> old_records) {
  AlignmentResult result;
  for (const RowMeta& r : old_records) result.deleted.push_back(r.index);
  return result;
}

// Reads the class each record already carries and does not recount within the gap. A Unique record
// whose partner lies in another gap therefore does not count as shared.
bool shares_unique_signature(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  SignatureMap old_unique;
  for (const RowMeta& r : old_records) {
    if (r.frequency_class == FrequencyClass::Unique) old_unique.try_emplace(r.signature, 0);
  }
  if (old_unique.size() == 0) return false;
  return std::any_of(new_records.begin(), new_records.end(), [&](const RowMeta& r) {
    return r.frequency_class == FrequencyClass::Unique && old_unique.find(r.signature) != nullptr;
  });
}

// The end of the descent: used when no further anchors are sought or none were found. One side
// above small_gap_max_rows is enough to choose the large-gap method.
AlignmentResult align_exhausted(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                const DiffConfig& config, StopCheck* stop, WorkBudget* budget) {
  if (old_records.size() > config.small_gap_max_rows || new_records.size() > config.small_gap_max_rows) {
    return align_large_gap(old_records, new_records, budget);
  }
  return align_small_gap(old_records, new_records, config.small_gap_cell_limit, config.small_gap_max_rows, stop,
                         budget);
}

// Anchors unique within the gap (among its informative records).
std::vector<Anchor> gap_unique_anchors(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  // Counts both sides first, because whether a signature is unique is known only after the whole
  // gap has been read. Content that occurs twice in the sheet but once in this gap on each side
  // becomes an anchor here.
  SignatureMap old_counts(old_records.size()), new_counts(new_records.size());
  for (const RowMeta& r : old_records) {
    if (is_informative(r)) ++old_counts[r.signature];
  }
  for (const RowMeta& r : new_records) {
    if (is_informative(r)) ++new_counts[r.signature];
  }
  SignatureMap old_index(old_records.size());
  for (const RowMeta& r : old_records) {
    // The first pass counted every informative signature, so find has an entry to return.
    if (is_informative(r) && *old_counts.find(r.signature) == 1) old_index.try_emplace(r.signature, r.index);
  }
  // Anchors come out in new order and may cross on the old side; chain_anchors removes the
  // crossings.
  std::vector<Anchor> anchors;
  for (const RowMeta& r : new_records) {
    if (!is_informative(r) || *new_counts.find(r.signature) != 1) continue;
    if (const std::uint32_t* o = old_index.find(r.signature)) anchors.push_back({*o, r.index});
  }
  return anchors;
}

AlignmentResult discover_gap_anchors(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                     const DiffConfig& config, std::uint32_t depth, std::span<const BlockMove> moves,
                                     StopCheck* stop, WorkBudget* budget) {
  if (depth >= config.max_recursion_depth) return align_exhausted(old_records, new_records, config, stop, budget);
  std::vector<Anchor> anchors;
  // At the top level the classes set on the records decide; deeper down, uniqueness is counted
  // afresh within the gap, which can yield anchors the level above did not have.
  if (depth == 0) {
    anchors = find_unique_anchors(old_records, new_records);
  } else {
    anchors = gap_unique_anchors(old_records, new_records);
    if (anchors.empty()) {
      // k-gram windows are tried where no single record is unique; the larger window is tried only
      // if the smaller one finds nothing.
      anchors = find_kgram_anchors(old_records, new_records, config.kgram_small);
      if (anchors.empty()) anchors = find_kgram_anchors(old_records, new_records, config.kgram_large);
    } else if (anchors.size() < config.kgram_small) {
      // A few unique anchors are kept and k-gram anchors added to them. The joined list need not
      // be ordered, as chain_anchors accepts unsorted input.
      append(anchors, find_kgram_anchors(old_records, new_records, config.kgram_small));
    }
  }
  std::vector<Anchor> chain = chain_anchors(std::move(anchors));
  // With no anchors, assemble_gap would get the same whole gap back as its only stretch, so it is
  // aligned here instead.
  if (chain.empty()) return align_exhausted(old_records, new_records, config, stop, budget);
  return assemble_gap(old_records, new_records, std::move(chain), config, depth + 1, moves, stop, budget);
}

AlignmentResult run_strategy(GapStrategy strategy, std::span<const RowMeta> old_records,
                             std::span<const RowMeta> new_records, const DiffConfig& config, std::uint32_t depth,
                             std::span<const BlockMove> moves, StopCheck* stop, WorkBudget* budget);

// Passes no moves and has_moves = false, so classify_gap cannot answer PlaceMoves, and any deeper
// level starts without moves too. What is left after placing moves is thus not searched for them
// again.
AlignmentResult align_gap_simple(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                 const DiffConfig& config, std::uint32_t depth, StopCheck* stop,
                                 WorkBudget* budget) {
  const GapStrategy strategy =
      classify_gap(old_records, new_records, config, depth >= config.max_recursion_depth, false);
  return run_strategy(strategy, old_records, new_records, config, depth, {}, stop, budget);
}

// Matches the moved blocks index by index, takes their records out and aligns the rest as one gap.
// The moves must lie wholly inside the gap, which align_gap has checked. With old and new 10 to 15
// and a move of length 2 from 10 to 14, the pairs are (10, 14) and (11, 15); old 12 to 15 is then
// aligned with new 10 to 13.
AlignmentResult place_moves(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                            const DiffConfig& config, std::uint32_t depth, const std::vector<BlockMove>& gap_moves,
                            StopCheck* stop, WorkBudget* budget) {
  AlignmentResult result;
  std::vector<char> old_taken(old_records.size(), 0), new_taken(new_records.size(), 0);
  auto mark = [](std::span<const RowMeta> records, std::vector<char>& taken, std::uint32_t start,
                 std::uint32_t len) {
    const std::span<const RowMeta> block = index_range(records, start, saturating_add(start, len));
    // Turns the block's place in memory into a position, since `taken` runs parallel to `records`.
    const auto first = static_cast<std::size_t>(block.data() - records.data());
    std::fill(taken.begin() + static_cast<std::ptrdiff_t>(first),
              taken.begin() + static_cast<std::ptrdiff_t>(first + block.size()), 1);
  };
  for (const BlockMove& m : gap_moves) {
    // A move is reported in `moves` and its pairs also in `matched`.
    result.moves.push_back(m);
    for (std::uint32_t k = 0; k < m.len; ++k) {
      result.matched.emplace_back(saturating_add(m.src_start, k), saturating_add(m.dst_start, k));
    }
    mark(old_records, old_taken, m.src_start, m.len);
    mark(new_records, new_taken, m.dst_start, m.len);
  }
  // Copied because the remaining records are no longer one stretch. They keep their sheet indices,
  // so index_range may meet holes when this rest is cut further.
  std::vector<RowMeta> rest_old, rest_new;
  for (std::size_t p = 0; p < old_records.size(); ++p) {
    if (!old_taken[p]) rest_old.push_back(old_records[p]);
  }
  for (std::size_t p = 0; p < new_records.size(); ++p) {
    if (!new_taken[p]) rest_new.push_back(new_records[p]);
  }
  // The rest's pairs follow the blocks' pairs here, whatever their indices; the order is restored
  // in assemble_gap.
  append_result(result, align_gap_simple(rest_old, rest_new, config, depth, stop, budget));
  return result;
}

// `depth` and `moves` matter to Recurse alone; the other strategies finish the gap without going
// deeper.
AlignmentResult run_strategy(GapStrategy strategy, std::span<const RowMeta> old_records,
                             std::span<const RowMeta> new_records, const DiffConfig& config, std::uint32_t depth,
                             std::span<const BlockMove> moves, StopCheck* stop, WorkBudget* budget) {
  switch (strategy) {
    case GapStrategy::Empty: return {};
    case GapStrategy::AllInserted: return all_inserted(new_records);
    case GapStrategy::AllDeleted: return all_deleted(old_records);
    case GapStrategy::Aligned: return align_exhausted(old_records, new_records, config, stop, budget);
    case GapStrategy::AlignWithMoves: return align_gap_with_moves(old_records, new_records, config, stop, budget);
    case GapStrategy::LargeWithMoves: return align_large_gap_with_moves(old_records, new_records, budget);
    case GapStrategy::Recurse:
      return discover_gap_anchors(old_records, new_records, config, depth, moves, stop, budget);
    case GapStrategy::PlaceMoves: break;  // needs the gap's moves; see align_gap
  }
  return align_exhausted(old_records, new_records, config, stop, budget);
}

AlignmentResult align_gap(std::uint32_t old_start, std::uint32_t old_end, std::uint32_t new_start,
                          std::uint32_t new_end, std::span<const RowMeta> old_records,
                          std::span<const RowMeta> new_records, const DiffConfig& config, std::uint32_t depth,
                          std::span<const BlockMove> moves, StopCheck* stop, WorkBudget* budget) {
  const std::span<const RowMeta> gap_old = index_range(old_records, old_start, old_end);
  const std::span<const RowMeta> gap_new = index_range(new_records, new_start, new_end);
  // Asked before the gap is classified, so that no further anchors are sought once time is up. The
  // call below passes no budget, which keeps align_large_gap from trying an edit script.
  if (stop_requested(stop)) {
    // Past the time limit: complete the alignment as cheaply as possible.
    if (gap_old.empty()) return all_inserted(gap_new);
    if (gap_new.empty()) return all_deleted(gap_old);
    return align_large_gap(gap_old, gap_new);
  }
  std::vector<BlockMove> gap_moves;
  for (const BlockMove& m : moves) {
    // Ends are exclusive and both sides must fit: in an old range [10, 20) a move of length 2 at
    // 18 ends at 20 and fits, one of length 3 does not. The saturating sum keeps a large start
    // from wrapping to a small end.
    if (m.len > 0 && m.src_start >= old_start && saturating_add(m.src_start, m.len) <= old_end &&
        m.dst_start >= new_start && saturating_add(m.dst_start, m.len) <= new_end) {
      gap_moves.push_back(m);
    }
  }
  const GapStrategy strategy =
      classify_gap(gap_old, gap_new, config, depth >= config.max_recursion_depth, !gap_moves.empty());
  // Handled here because run_strategy does not receive the filtered list.
  if (strategy == GapStrategy::PlaceMoves) {
    return place_moves(gap_old, gap_new, config, depth, gap_moves, stop, budget);
  }
  return run_strategy(strategy, gap_old, gap_new, config, depth, moves, stop, budget);
}

}  // namespace

// The order of the tests matters: empty sides first, then moves, which win over any size, then
// size. Past the tolerance, a gap with either side above `window` recurses while depth allows.
// With a window of 200, sizes 100 and 300 recurse, while 100 and 100 look for moves if a Unique
// record is shared and otherwise go by small_gap_max_rows.
GapStrategy classify_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                         const DiffConfig& config, bool depth_exhausted, bool has_moves) {
  const auto a = static_cast<std::uint32_t>(old_records.size());
  const auto b = static_cast<std::uint32_t>(new_records.size());
  if (a == 0) return b == 0 ? GapStrategy::Empty : GapStrategy::AllInserted;
  if (b == 0) return GapStrategy::AllDeleted;
  if (has_moves) return GapStrategy::PlaceMoves;
  const bool shared = shares_unique_signature(old_records, new_records);
  // Capped so that a gap passing the next test is never above small_gap_max_rows.
  const std::uint32_t tolerance = std::min(config.move_gap_tolerance, config.small_gap_max_rows);
  if (a <= tolerance && b <= tolerance) return shared ? GapStrategy::AlignWithMoves : GapStrategy::Aligned;
  const std::uint32_t window = config.move_gap_window;
  if (a <= window) {
    if (!depth_exhausted && b > window) return GapStrategy::Recurse;
    if (shared) return GapStrategy::AlignWithMoves;
  } else {
    if (!depth_exhausted) return GapStrategy::Recurse;
    if (shared) return GapStrategy::AlignWithMoves;
  }
  if (a > config.small_gap_max_rows || b > config.small_gap_max_rows) return GapStrategy::LargeWithMoves;
  return GapStrategy::Aligned;
}

AlignmentResult assemble_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                             std::vector<Anchor> chain, const DiffConfig& config, std::uint32_t depth,
                             std::span<const BlockMove> moves, StopCheck* stop, WorkBudget* budget) {
  if (old_records.empty() && new_records.empty()) return {};
  AlignmentResult result;
  result.matched.reserve(std::min(old_records.size(), new_records.size()));
  // `o` and `n` are the next indices not yet covered on each side. They start at the slice's first
  // index, which is not 0 in a nested gap.
  std::uint32_t o = old_records.empty() ? 0 : old_records.front().index;
  std::uint32_t n = new_records.empty() ? 0 : new_records.front().index;
  for (const Anchor& anchor : chain) {
    // Most anchors of a tall sheet follow the one before on both sides:
    // nothing lies between them, and the gap's steps would only find that.
    if (anchor.old_index != o || anchor.new_index != n) {
      // The anchor's own indices are the exclusive ends. With both sides 0 to 5 and the chain (0,
      // 0), (3, 2), the first anchor needs no call, the second sends old [1, 3) and new [1, 2),
      // and the tail is old [4, 6) and new [3, 6).
      append_result(result, align_gap(o, anchor.old_index, n, anchor.new_index, old_records, new_records, config,
                                      depth, moves, stop, budget));
    }
    result.matched.emplace_back(anchor.old_index, anchor.new_index);
    o = anchor.old_index + 1;
    n = anchor.new_index + 1;
  }
  // An empty side ends where it starts, which gives an empty range.
  const std::uint32_t old_end = old_records.empty() ? o : old_records.back().index + 1;
  const std::uint32_t new_end = new_records.empty() ? n : new_records.back().index + 1;
  append_result(result,
                align_gap(o, old_end, n, new_end, old_records, new_records, config, depth, moves, stop, budget));
  sort_if_needed(result.matched);
  sort_if_needed(result.inserted);
  sort_if_needed(result.deleted);
  sort_if_needed(result.moves);
  // unique drops only equal neighbours, so it must follow the sort.
  result.moves.erase(std::unique(result.moves.begin(), result.moves.end()), result.moves.end());
  return result;
}

}  // namespace gridlark
