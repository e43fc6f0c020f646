// The preconditions both row-move detectors share, and the region of
// positions where the two row sequences differ.
#pragma once

#include <cstdint>
#include <optional>

#include "core/src/align/grid_view/grid_view.h"
#include "core/src/align/grid_view/signature_frequency.h"
#include "core/src/diff/diff_config.h"

namespace gridlark::detail {

struct MismatchRegion {
  HashStats stats;
  std::uint32_t begin = 0;  // first differing position
  std::uint32_t end = 0;    // one past the last; equal positions from here on
};

// None when a precondition fails or the sequences are equal everywhere.
std::optional<MismatchRegion> row_mismatch_region(const GridView& old_view, const GridView& new_view,
                                                  const DiffConfig& config);

}  // namespace gridlark::detail
