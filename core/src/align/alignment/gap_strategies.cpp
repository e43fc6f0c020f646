#include "core/src/align/alignment/gap_strategies.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/src/align/alignment/internal/lis.h"
#include "core/src/align/alignment/internal/myers.h"
#include "core/src/align/alignment/move_extraction.h"
#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The most insertions and deletions an edit script of a large gap may take
// (a trace of at most 16 MB).
constexpr std::uint32_t kMaxScriptEdits = 2048;

std::uint64_t sat_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

AlignmentResult positional(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  AlignmentResult result;
  for (std::size_t p = 0; p < old_records.size(); ++p) {
    result.matched.emplace_back(old_records[p].index, new_records[p].index);
  }
  return result;
}

AlignmentResult one_sided(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  AlignmentResult result;
  for (const RowMeta& r : old_records) result.deleted.push_back(r.index);
  for (const RowMeta& r : new_records) result.inserted.push_back(r.index);
  return result;
}

// Whether any row of one side has the signature of a row of the other.
bool shares_signature(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records) {
  SignatureMap seen(new_records.size());
  for (const RowMeta& r : new_records) seen.try_emplace(r.signature, 0);
  return std::any_of(old_records.begin(), old_records.end(),
                     [&](const RowMeta& r) { return seen.find(r.signature) != nullptr; });
}

AlignmentResult lcs_table(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                          StopCheck* stop, bool& stopped) {
  const std::size_t a = old_records.size();
  const std::size_t b = new_records.size();
  const std::size_t width = b + 1;
  std::vector<std::uint32_t> table((a + 1) * width, 0);
  auto t = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  for (std::size_t i = a; i-- > 0;) {
    if (stop_requested(stop)) {
      stopped = true;
      return {};
    }
    for (std::size_t j = b; j-- > 0;) {
      t(i, j) = old_records[i].signature == new_records[j].signature ? t(i + 1, j + 1) + 1
                                                                      : std::max(t(i + 1, j), t(i, j + 1));
    }
  }
  AlignmentResult result;
  std::size_t i = 0, j = 0;
  while (i < a && j < b) {
    if (old_records[i].signature == new_records[j].signature) {
      result.matched.emplace_back(old_records[i].index, new_records[j].index);
      ++i;
      ++j;
    } else if (t(i + 1, j) < t(i, j + 1)) {
      result.inserted.push_back(new_records[j++].index);
    } else {
      result.deleted.push_back(old_records[i++].index);
    }
  }
  for (; i < a; ++i) result.deleted.push_back(old_records[i].index);
  for (; j < b; ++j) result.inserted.push_back(new_records[j].index);
  return result;
}

AlignmentResult align_by_size(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                              const DiffConfig& config, StopCheck* stop, WorkBudget* budget) {
  if (old_records.size() > config.small_gap_max_rows || new_records.size() > config.small_gap_max_rows) {
    return align_large_gap(old_records, new_records, budget);
  }
  return align_small_gap(old_records, new_records, config.small_gap_cell_limit, config.small_gap_max_rows, stop,
                         budget);
}

// The longest run of equal signatures starting at an informative new record
// and one of the first `cap` informative old records of its signature.
std::optional<BlockMove> search_gap_block(std::span<const RowMeta> old_records,
                                          std::span<const RowMeta> new_records, const DiffConfig& config,
                                          StopCheck* stop, std::size_t& best_old, std::size_t& best_new) {
  SignatureMap first_old(old_records.size());
  std::vector<std::vector<std::uint32_t>> positions;
  for (std::size_t p = 0; p < old_records.size(); ++p) {
    if (!is_informative(old_records[p])) continue;
    auto [group, inserted] = first_old.try_emplace(old_records[p].signature, static_cast<std::uint32_t>(positions.size()));
    if (inserted) positions.emplace_back();
    positions[*group].push_back(static_cast<std::uint32_t>(p));
  }
  const std::size_t a = old_records.size();
  const std::size_t b = new_records.size();
  std::optional<BlockMove> best;
  std::size_t best_len = 0;
  for (std::size_t j = 0; j < b; ++j) {
    if (!is_informative(new_records[j])) continue;
    const std::uint32_t* group = first_old.find(new_records[j].signature);
    if (group == nullptr) continue;
    if (stop_requested(stop)) return std::nullopt;
    const auto& olds = positions[*group];
    for (std::size_t t = 0; t < olds.size() && t < config.move_hash_occurrence_cap; ++t) {
      const std::size_t d = olds[t];
      const std::size_t lim = std::min(b - j, a - d);
      if (best_len >= lim) continue;
      std::size_t run = 0;
      while (run < lim && old_records[d + run].signature == new_records[j + run].signature) ++run;
      if (run >= config.min_move_block_len && run > best_len) {
        best = BlockMove{old_records[d].index, new_records[j].index, static_cast<std::uint32_t>(run)};
        best_len = run;
        best_old = d;
        best_new = j;
      }
    }
  }
  return best;
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

AlignmentResult align_small_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                std::uint64_t cell_limit, std::uint32_t max_rows, StopCheck* stop,
                                WorkBudget* budget) {
  if (old_records.empty() && new_records.empty()) return {};
  if (old_records.size() > max_rows || new_records.size() > max_rows) {
    return align_large_gap(old_records, new_records, budget);
  }
  AlignmentResult result;
  if (sat_product(old_records.size(), new_records.size()) <= cell_limit) {
    bool stopped = false;
    result = lcs_table(old_records, new_records, stop, stopped);
    if (stopped) return align_large_gap(old_records, new_records);
  } else {
    // Sides with no row in common: of one size they pair by position below,
    // else every old row is deleted and every new one inserted, as the edit
    // script (whose cost grows with the square of the gap) would find out.
    if (!shares_signature(old_records, new_records)) {
      if (old_records.size() == new_records.size()) return positional(old_records, new_records);
      return one_sided(old_records, new_records);
    }
    // The script's work, up to (N + M) D, is taken from the sheet's budget.
    std::optional<AlignmentResult> script = detail::myers_align(old_records, new_records, stop, budget);
    if (!script) return align_large_gap(old_records, new_records);
    result = std::move(*script);
  }
  if (result.matched.empty() && old_records.size() == new_records.size()) {
    return positional(old_records, new_records);
  }
  return result;
}

AlignmentResult align_large_gap(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                WorkBudget* budget) {
  if (old_records.empty() && new_records.empty()) return {};
  // Per signature a queue of new positions: the head in the map, the rest
  // chained through `next`.
  SignatureMap head(new_records.size());
  std::vector<std::uint32_t> next(new_records.size(), kNone);
  bool repeats = false;
  for (std::size_t p = new_records.size(); p-- > 0;) {
    auto [slot, inserted] = head.try_emplace(new_records[p].signature, kNone);
    repeats = repeats || !inserted;
    next[p] = *slot;
    *slot = static_cast<std::uint32_t>(p);
  }
  // Through repeated records the queues pair each record with the first
  // unused one of its content, wherever that is, and one record inserted
  // among repeated ones shifts every pair after it: the edit script pairs
  // them where they stand, when it takes few edits. Its work is O((N + M) D)
  // for D edits, bounded by the sheet's budget, and D by kMaxScriptEdits
  // (its trace holds D^2 entries).
  if (repeats && budget != nullptr && !budget->spent()) {
    if (std::optional<AlignmentResult> script =
            detail::myers_align(old_records, new_records, nullptr, budget, kMaxScriptEdits)) {
      return std::move(*script);
    }
  }
  std::vector<IndexPair> candidates;  // (old position, new position)
  for (std::size_t p = 0; p < old_records.size(); ++p) {
    std::uint32_t* slot = head.find(old_records[p].signature);
    if (slot == nullptr || *slot == kNone) continue;
    candidates.emplace_back(static_cast<std::uint32_t>(p), *slot);
    *slot = next[*slot];
  }
  if (candidates.empty() && old_records.size() == new_records.size()) {
    return positional(old_records, new_records);
  }
  std::vector<std::uint32_t> keys(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k) keys[k] = candidates[k].second;
  std::vector<char> old_used(old_records.size(), 0), new_used(new_records.size(), 0);
  AlignmentResult result;
  for (const std::uint32_t k : detail::longest_increasing_subsequence(keys)) {
    const auto [o, n] = candidates[k];
    old_used[o] = new_used[n] = 1;
    result.matched.emplace_back(old_records[o].index, new_records[n].index);
  }
  for (std::size_t p = 0; p < old_records.size(); ++p) {
    if (!old_used[p]) result.deleted.push_back(old_records[p].index);
  }
  for (std::size_t p = 0; p < new_records.size(); ++p) {
    if (!new_used[p]) result.inserted.push_back(new_records[p].index);
  }
  return result;
}

AlignmentResult align_gap_with_moves(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                                     const DiffConfig& config, StopCheck* stop, WorkBudget* budget) {
  AlignmentResult result = align_by_size(old_records, new_records, config, stop, budget);
  std::vector<BlockMove> moves = moves_from_matched_pairs(result.matched);
  const bool displaced = std::any_of(result.matched.begin(), result.matched.end(),
                                     [](const IndexPair& p) { return p.first != p.second; });
  if (moves.empty() && displaced && old_records.size() <= config.move_search_limit &&
      new_records.size() <= config.move_search_limit) {
    std::size_t old_pos = 0, new_pos = 0;
    const std::optional<BlockMove> best = search_gap_block(old_records, new_records, config, stop, old_pos, new_pos);
    // A block that kept its index did not move, and a block must be one
    // stretch of indices on each side to be reported as one.
    const bool contiguous = best && old_records[old_pos + best->len - 1].index == best->src_start + best->len - 1 &&
                            new_records[new_pos + best->len - 1].index == best->dst_start + best->len - 1;
    if (contiguous && best->src_start != best->dst_start) {
      // Place the block, then align what is left around it.
      std::vector<RowMeta> rest_old, rest_new;
      rest_old.reserve(old_records.size() - best->len);
      rest_new.reserve(new_records.size() - best->len);
      for (std::size_t p = 0; p < old_records.size(); ++p) {
        if (p < old_pos || p >= old_pos + best->len) rest_old.push_back(old_records[p]);
      }
      for (std::size_t p = 0; p < new_records.size(); ++p) {
        if (p < new_pos || p >= new_pos + best->len) rest_new.push_back(new_records[p]);
      }
      result = align_by_size(rest_old, rest_new, config, stop, budget);
      for (std::uint32_t k = 0; k < best->len; ++k) {
        result.matched.emplace_back(best->src_start + k, best->dst_start + k);
      }
      std::sort(result.matched.begin(), result.matched.end());
      moves = {*best};
    }
  }
  append(result.moves, moves);
  return result;
}

AlignmentResult align_large_gap_with_moves(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records, WorkBudget* budget) {
  AlignmentResult result = align_large_gap(old_records, new_records, budget);
  append(result.moves, moves_from_matched_pairs(result.matched));
  return result;
}

}  // namespace gridlark
