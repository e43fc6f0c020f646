// Anchor finders: records whose signature is Unique on both sides, and
// windows of k consecutive informative records whose combined hash occurs
// exactly once on each side (for gaps where no single record is unique).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/src/align/alignment/anchor.h"
#include "core/src/align/grid_view/row_meta.h"

namespace gridlark {

// One anchor per new record of class Unique whose signature belongs to an
// old record of class Unique, in new-record order. The classes are those of
// the whole classified sequences, so sub-slices only narrow the search.
std::vector<Anchor> find_unique_anchors(std::span<const RowMeta> old_records,
                                        std::span<const RowMeta> new_records);

// Windows of k informative records (stride 1) whose window hash is counted
// exactly once on each side; the anchor names both windows' first records.
// Empty when k is 0 or longer than either side. Order is unspecified (the
// chain orders anchors).
std::vector<Anchor> find_kgram_anchors(std::span<const RowMeta> old_records,
                                       std::span<const RowMeta> new_records, std::uint32_t k);

// The window hash of k consecutive signatures; the position inside the
// window enters, so a reordered window hashes differently.
u128 kgram_window_hash(std::span<const RowMeta> window);

}  // namespace gridlark
