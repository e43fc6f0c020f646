// The records every alignment is expressed in: index pairs, one-sided
// indices and moved blocks. Indices are the records' `index` values; every
// list is kept in ascending order.
#pragma once

#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/src/model/common/u128.h"

namespace gridlark {

// A block of `len` (at least 1) records that moved from old index
// `src_start` to new index `dst_start`. Ordered by (src, dst, len).
struct BlockMove {
  std::uint32_t src_start = 0;
  std::uint32_t dst_start = 0;
  std::uint32_t len = 0;

  friend auto operator<=>(const BlockMove&, const BlockMove&) = default;
};

using IndexPair = std::pair<std::uint32_t, std::uint32_t>;  // (old index, new index)

// Whether the pair is one of the records `move` carries.
inline bool carries(const BlockMove& move, const IndexPair& pair) {
  return pair.first >= move.src_start && pair.first - move.src_start < move.len &&
         pair.second - pair.first == move.dst_start - move.src_start;
}


struct AlignmentResult {
  std::vector<IndexPair> matched;       // ascending by (old, new)
  std::vector<std::uint32_t> inserted;  // new indices, ascending
  std::vector<std::uint32_t> deleted;   // old indices, ascending
  std::vector<BlockMove> moves;         // ascending by (src, dst, len)

  friend bool operator==(const AlignmentResult&, const AlignmentResult&) = default;
};

// The row alignment of two grid views, with both sides' row signatures in
// row order so that a one-sided row's content can be looked up by index.
struct RowAlignment {
  AlignmentResult alignment;
  std::vector<u128> old_signatures;
  std::vector<u128> new_signatures;
};

}  // namespace gridlark
