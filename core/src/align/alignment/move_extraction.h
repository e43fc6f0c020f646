// Move extraction: blocks of records that have the same content on both
// sides but sit where the anchor chain does not explain them. Equal
// signatures outside the chain are paired, pairs on one diagonal become
// candidate blocks, every block is scored (in parallel) by how many of its
// records agree, a minimum-cost assignment picks at most one destination per
// source block, and a greedy pass keeps blocks that do not overlap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/alignment/alignment_result.h"
#include "core/src/align/alignment/anchor.h"
#include "core/src/align/grid_view/row_meta.h"
#include "core/src/diff/diff_config.h"
#include "core/src/model/common/stop_check.h"

namespace gridlark {

// The score of one candidate block.
struct MoveCandidate {
  bool passes = false;  // score >= the threshold
  double score = 0;
  std::uint32_t src_start = 0;
  std::uint32_t dst_start = 0;
  std::uint32_t len = 0;
};

// Non-overlapping moves between records outside `chain`, ascending by
// (src, dst, len). Precondition: every record's index equals its position
// (the records of whole views). Reads move_hash_occurrence_cap,
// move_search_limit, move_gap_tolerance, min_move_block_len,
// enable_fuzzy_moves and fuzzy_similarity_threshold. When `stop` asks to
// stop during the assignment the result is empty.
std::vector<BlockMove> extract_block_moves(std::span<const RowMeta> old_records,
                                           std::span<const RowMeta> new_records,
                                           std::span<const Anchor> chain, const DiffConfig& config,
                                           StopCheck* stop = nullptr);

// (equal + 1) / (len + 1), where `equal` counts the offsets at which both
// records are informative and have the same signature; 0 for an empty block
// or one that does not fit either side. Positions are indices here.
double block_score(std::span<const RowMeta> old_records, std::span<const RowMeta> new_records,
                   const BlockMove& block);

// One result per candidate, in candidate order; scored on the pool.
std::vector<MoveCandidate> score_move_candidates(std::span<const RowMeta> old_records,
                                                 std::span<const RowMeta> new_records,
                                                 std::span<const BlockMove> candidates, double threshold);

// Displaced runs of matched pairs: every run of at least 2 pairs that
// advance by one on both sides and whose offset is not 0.
// Example: (0,2) (1,3) (2,4) (5,5) give {0, 2, 3}.
std::vector<BlockMove> moves_from_matched_pairs(std::span<const IndexPair> pairs);

}  // namespace gridlark
