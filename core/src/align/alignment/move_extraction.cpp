#include "core/src/align/alignment/move_extraction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/src/align/matching/lap.h"
#include "core/src/model/common/saturating.h"
#include "core/src/model/common/signature_map.h"

namespace gridlark {
namespace {

// Cost of a matrix cell that holds no acceptable candidate.
constexpr std::int64_t kNoCandidateCost = 1000;

std::vector<char> anchored_flags(std::span<const Anchor> chain, bool old_side, std::size_t size) {
  std::vector<char> flags(size, 0);
  for (const Anchor& a : chain) {
    const std::uint32_t index = old_side ? a.old_index : a.new_index;
    if (index < size) flags[index] = 1;
  }
  return flags;
}

bool may_take_part(const RowMeta& r) {
  return !r.low_info && r.frequency_class != FrequencyClass::Common && r.frequency_class != FrequencyClass::LowInfo;
}

bool takes_part(const RowMeta& r, std::span<const char> anchored) {
  return may_take_part(r) && (r.index >= anchored.size() || !anchored[r.index]);
}

// Records per task where the records outside the chain are listed.
constexpr std::size_t kUnanchoredChunk = std::size_t{1} << 16;

// Whether the chain ascends (not strictly) on the side `index_of` reads,
// checked in parts on the pool: a tall sheet's chain is a million anchors.
template <class IndexOf>
bool ascends(std::span<const Anchor> chain, IndexOf index_of) {
  if (chain.size() < 2) return true;
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(1, chain.size(), kUnanchoredChunk), true,
      [&](const tbb::blocked_range<std::size_t>& range, bool in_order) {
        for (std::size_t k = range.begin(); in_order && k != range.end(); ++k) {
          in_order = index_of(chain[k - 1]) <= index_of(chain[k]);
        }
        return in_order;
      },
      [](bool a, bool b) { return a && b; });
}

// The records outside the chain that take part, in order: most records are
// chained, and what follows reads only these. Where the records are a
// whole sequence's (indices 0, 1, 2, ...) and the chain ascends on this
// side, only the records between its anchors are read: on a tall sheet
// nearly every record is chained.
std::vector<std::uint32_t> unanchored_indices(std::span<const RowMeta> records, std::span<const Anchor> chain,
                                              bool old_side) {
  auto index_of = [old_side](const Anchor& a) { return old_side ? a.old_index : a.new_index; };
  const bool whole = !records.empty() && records.front().index == 0 && records.back().index == records.size() - 1;
  if (whole && ascends(chain, index_of)) {
    // The records in chunks on the pool, each walking the anchors that fall
    // in it, joined in order.
    const std::size_t chunks = (records.size() + kUnanchoredChunk - 1) / kUnanchoredChunk;
    std::vector<std::vector<std::uint32_t>> parts(chunks);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t chunk) {
      const std::size_t begin = chunk * kUnanchoredChunk;
      const std::size_t end = std::min(records.size(), begin + kUnanchoredChunk);
      std::vector<std::uint32_t>& out = parts[chunk];
      std::size_t next = begin;  // the first record not yet looked at
      auto take_until = [&](std::size_t until) {
        for (; next < until; ++next) {
          if (may_take_part(records[next])) out.push_back(records[next].index);
        }
      };
      auto anchor = std::partition_point(chain.begin(), chain.end(),
                                         [&](const Anchor& a) { return index_of(a) < begin; });
      for (; anchor != chain.end() && index_of(*anchor) < end; ++anchor) {
        const std::size_t at = index_of(*anchor);
        take_until(std::max(next, at));
        next = std::max(next, at + 1);
      }
      take_until(end);
    });
    std::size_t total = 0;
    for (const std::vector<std::uint32_t>& part : parts) total += part.size();
    std::vector<std::uint32_t> out;
    out.reserve(total);
    for (const std::vector<std::uint32_t>& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }
  std::vector<std::uint32_t> out;
  const std::vector<char> anchored = anchored_flags(chain, old_side, records.size());
  for (const RowMeta& r : records) {
    if (takes_part(r, anchored)) out.push_back(r.index);
  }
  return out;
}

// The first `cap` indices of each group, kept flat: group g's are
// indices[start[g] .. start[g] + count[g]). A reordered sheet leaves every
// row outside the chain, so a list per group would be a small allocation
// per row.
struct GroupLists {
  std::vector<std::uint32_t> start, count, indices;
};

constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

// The lists of `group_count` groups of `indices`, from each one's group
// (kNoGroup for none), in order.
GroupLists group_lists(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> group_of,
                       std::size_t group_count, std::uint32_t cap) {
  GroupLists lists{std::vector<std::uint32_t>(group_count + 1, 0), std::vector<std::uint32_t>(group_count, 0), {}};
  for (const std::uint32_t g : group_of) {
    if (g != kNoGroup && lists.count[g] < cap) ++lists.count[g];
  }
  for (std::size_t g = 0; g < group_count; ++g) lists.start[g + 1] = lists.start[g] + lists.count[g];
  lists.indices.resize(lists.start[group_count]);
  std::fill(lists.count.begin(), lists.count.end(), 0);
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const std::uint32_t g = group_of[k];
    if (g != kNoGroup && lists.count[g] < cap) lists.indices[lists.start[g] + lists.count[g]++] = indices[k];
  }
  return lists;
}

// The pairs of equal Unique and Rare records outside the chain: for each
// old signature in order of first appearance, its first `cap` old records
// against the first `cap` new ones, until `limit` pairs are listed.
// Signatures are grouped on the new side only; an old record just looks its
// group up, and the old side's groups are numbered by that lookup.
std::vector<IndexPair> equal_unanchored_pairs(std::span<const RowMeta> old_records,
                                              std::span<const RowMeta> new_records, std::span<const Anchor> chain,
                                              std::uint32_t cap, std::uint32_t limit) {
  if (cap == 0) return {};
  const std::vector<std::uint32_t> new_part = unanchored_indices(new_records, chain, false);
  SignatureMap new_group_of_signature(new_part.size());
  std::vector<std::uint32_t> new_group_of(new_part.size());
  for (std::size_t k = 0; k < new_part.size(); ++k) {
    const auto next = static_cast<std::uint32_t>(new_group_of_signature.size());
    new_group_of[k] = *new_group_of_signature.try_emplace(new_records[new_part[k]].signature, next).first;
  }
  const std::size_t new_group_count = new_group_of_signature.size();
  if (new_group_count == 0) return {};

  // Old groups are numbered in order of first appearance; `old_group_of_new`
  // maps a new group to the old group of its signature.
  const std::vector<std::uint32_t> old_part = unanchored_indices(old_records, chain, true);
  std::vector<std::uint32_t> old_group_of(old_part.size(), kNoGroup);
  std::vector<std::uint32_t> old_group_of_new(new_group_count, kNoGroup), new_group_of_old;
  for (std::size_t k = 0; k < old_part.size(); ++k) {
    const std::uint32_t* new_group = new_group_of_signature.find(old_records[old_part[k]].signature);
    if (new_group == nullptr) continue;
    std::uint32_t& old_group = old_group_of_new[*new_group];
    if (old_group == kNoGroup) {
      old_group = static_cast<std::uint32_t>(new_group_of_old.size());
      new_group_of_old.push_back(*new_group);
    }
    old_group_of[k] = old_group;
  }
  if (new_group_of_old.empty()) return {};
  const GroupLists olds = group_lists(old_part, old_group_of, new_group_of_old.size(), cap);
  const GroupLists news = group_lists(new_part, new_group_of, new_group_count, cap);

  std::vector<IndexPair> pairs;
  for (std::size_t g = 0; g < new_group_of_old.size() && pairs.size() < limit; ++g) {
    const std::uint32_t ng = new_group_of_old[g];
    for (std::uint32_t a = 0; a < olds.count[g] && pairs.size() < limit; ++a) {
      for (std::uint32_t b = 0; b < news.count[ng] && pairs.size() < limit; ++b) {
        pairs.emplace_back(olds.indices[olds.start[g] + a], news.indices[news.start[ng] + b]);
      }
    }
  }
  return pairs;
}

struct BlockKeyHash {
  std::size_t operator()(const BlockMove& b) const noexcept {
    return U128Hash{}(make_u128(b.src_start, (static_cast<std::uint64_t>(b.dst_start) << 32) | b.len));
  }
};
struct BlockKeyEq {
  bool operator()(const BlockMove& a, const BlockMove& b) const noexcept { return a == b; }
};
using SeenBlocks = std::unordered_set<BlockMove, BlockKeyHash, BlockKeyEq>;

void push_move_candidate(std::uint32_t src, std::uint32_t dst, std::uint32_t last_src, std::uint32_t min_len,
                         std::uint32_t max_len, std::vector<BlockMove>& candidates, SeenBlocks& seen) {
  const std::uint32_t len = last_src - src + 1;  // wraps like the 32-bit original
  if (len < min_len || len > max_len) return;
  const BlockMove block{src, dst, len};
  if (!seen.insert(block).second) return;
  candidates.push_back(block);
}

// Rounds halves away from zero and saturates; NaN gives 0.
std::int64_t cost_of(double score) {
  const double x = std::round((1.0 - score) * 1000.0);
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

struct Accepted {
  double score;
  BlockMove block;
};

bool ranges_overlap(std::uint32_t a_start, std::uint32_t b_start, std::uint32_t len_a, std::uint32_t len_b) {
  return a_start < saturating_add(b_start, len_b) && b_start < saturating_add(a_start, len_a);
}

}  // namespace

double block_score(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                   const BlockMove& block) {
  const std::uint64_t len = block.len;
  if (len == 0 || block.src_start + len > old_records.size() || block.dst_start + len > new_records.size()) {
    return 0;
  }
  std::uint64_t equal = 0;
  for (std::uint64_t k = 0; k < len; ++k) {
    const RowMeta& o = old_records[block.src_start + k];
    const RowMeta& n = new_records[block.dst_start + k];
    if (is_informative(o) && is_informative(n) && o.signature == n.signature) ++equal;
  }
  return static_cast<double>(equal + 1) / static_cast<double>(len + 1);
}

std::vector<MoveCandidate> score_move_candidates(std::span<const RowMeta> old_records,
                                                 std::span<const RowMeta> new_records,
                                                 std::span<const BlockMove> candidates, double threshold) {
  std::vector<MoveCandidate> scored(candidates.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, candidates.size()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        const BlockMove& b = candidates[k];
                        const double score = block_score(old_records, new_records, b);
                        scored[k] = MoveCandidate{score >= threshold, score, b.src_start, b.dst_start, b.len};
                      }
                    });
  return scored;
}

std::vector<BlockMove> extract_block_moves(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records,
                                           std::span<const Anchor> chain, const DiffConfig& config,
                                           StopCheck* stop) {
  const double threshold = config.enable_fuzzy_moves ? config.fuzzy_similarity_threshold : 1.0;
  const std::uint32_t cap = config.move_hash_occurrence_cap;
  const std::uint32_t limit = config.move_search_limit;

  std::vector<IndexPair> pairs = equal_unanchored_pairs(old_records, new_records, chain, cap, limit);
  if (pairs.empty()) return {};
  std::sort(pairs.begin(), pairs.end());

  // Groups of consecutive pairs on one diagonal, bridging short holes.
  std::vector<BlockMove> candidates;
  SeenBlocks seen;
  const std::uint32_t tolerance = std::max<std::uint32_t>(config.move_gap_tolerance, 1);
  const std::uint32_t min_len = std::max<std::uint32_t>(config.min_move_block_len, 1);
  const std::uint32_t max_len = std::max<std::uint32_t>(limit, 1);
  auto offset = [](const IndexPair& p) { return static_cast<std::int64_t>(p.second) - p.first; };
  for (std::size_t start = 0; start < pairs.size();) {
    std::uint32_t last_old = pairs[start].first;
    std::size_t next = start + 1;
    while (next < pairs.size() && offset(pairs[next]) == offset(pairs[start]) && pairs[next].first > last_old &&
           pairs[next].first - last_old <= tolerance) {
      last_old = pairs[next].first;
      ++next;
    }
    push_move_candidate(pairs[start].first, pairs[start].second, last_old, min_len, max_len, candidates, seen);
    start = next;
  }
  if (candidates.empty()) return {};

  std::vector<MoveCandidate> kept;
  for (const MoveCandidate& c : score_move_candidates(old_records, new_records, candidates, threshold)) {
    if (c.passes) kept.push_back(c);
  }
  std::sort(kept.begin(), kept.end(), [](const MoveCandidate& a, const MoveCandidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.src_start != b.src_start) return a.src_start < b.src_start;
    if (a.dst_start != b.dst_start) return a.dst_start < b.dst_start;
    return a.len > b.len;
  });

  // Source blocks (src, len) and destination blocks (dst, len), numbered by
  // first appearance in score order.
  SignatureMap src_ids, dst_ids;
  std::vector<std::uint32_t> cand_src(kept.size()), cand_dst(kept.size());
  std::vector<BlockMove> src_blocks, dst_blocks;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    auto [s, s_new] = src_ids.try_emplace(make_u128(kept[k].src_start, kept[k].len), static_cast<std::uint32_t>(src_blocks.size()));
    if (s_new) src_blocks.push_back({kept[k].src_start, 0, kept[k].len});
    auto [d, d_new] = dst_ids.try_emplace(make_u128(kept[k].dst_start, kept[k].len), static_cast<std::uint32_t>(dst_blocks.size()));
    if (d_new) dst_blocks.push_back({0, kept[k].dst_start, kept[k].len});
    cand_src[k] = *s;
    cand_dst[k] = *d;
  }
  const std::size_t n = std::max(src_blocks.size(), dst_blocks.size());
  std::vector<std::vector<std::int64_t>> cost(n, std::vector<std::int64_t>(n, kNoCandidateCost));
  // The candidate of each cell that has one, to read its score back after
  // the assignment.
  SignatureMap cell_candidate(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k].score < threshold) continue;
    cost[cand_src[k]][cand_dst[k]] = cost_of(kept[k].score);
    cell_candidate.try_emplace(make_u128(cand_src[k], cand_dst[k]), static_cast<std::uint32_t>(k));
  }
  const Assignment assignment = solve_assignment(cost, n, stop);
  if (assignment.empty()) return {};

  std::vector<Accepted> accepted;
  for (std::size_t r = 0; r < src_blocks.size(); ++r) {
    const std::size_t c = assignment[r];
    const std::uint32_t* k = c < dst_blocks.size() ? cell_candidate.find(make_u128(r, c)) : nullptr;
    if (k == nullptr) continue;
    const MoveCandidate& m = kept[*k];
    if (m.score < threshold || m.len == 0) continue;
    const BlockMove block{src_blocks[r].src_start, dst_blocks[c].dst_start, m.len};
    if (block_score(old_records, new_records, block) >= threshold) accepted.push_back({m.score, block});
  }
  std::sort(accepted.begin(), accepted.end(), [](const Accepted& a, const Accepted& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.block.len != b.block.len) return a.block.len > b.block.len;
    if (a.block.src_start != b.block.src_start) return a.block.src_start < b.block.src_start;
    return a.block.dst_start < b.block.dst_start;
  });
  std::vector<BlockMove> moves;
  for (const Accepted& a : accepted) {
    const bool clashes = std::any_of(moves.begin(), moves.end(), [&](const BlockMove& m) {
      return ranges_overlap(a.block.src_start, m.src_start, a.block.len, m.len) ||
             ranges_overlap(a.block.dst_start, m.dst_start, a.block.len, m.len);
    });
    if (!clashes) moves.push_back(a.block);
  }
  std::sort(moves.begin(), moves.end());
  return moves;
}

std::vector<BlockMove> moves_from_matched_pairs(std::span<const IndexPair> pairs) {
  std::vector<IndexPair> sorted(pairs.begin(), pairs.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<BlockMove> moves;
  for (std::size_t start = 0; start < sorted.size();) {
    std::size_t end = start + 1;
    while (end < sorted.size() && sorted[end].first == sorted[end - 1].first + 1 &&
           sorted[end].second == sorted[end - 1].second + 1) {
      ++end;
    }
    const std::size_t len = end - start;
    if (len >= 2 && sorted[start].first != sorted[start].second) {
      moves.push_back({sorted[start].first, sorted[start].second, static_cast<std::uint32_t>(len)});
    }
    start = end;
  }
  return moves;
}

}  // namespace gridlark
