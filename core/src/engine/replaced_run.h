// Consecutive replaced row pairs, held back so that a tall run can leave as
// one `RectReplaced` instead of one `RowReplaced` per row.
#pragma once

#include <cstdint>
#include <expected>

#include "core/src/diff/diff_error.h"
#include "core/src/engine/emit.h"

namespace gridlark {

class ReplacedRun {
 public:
  // For a comparison over `ncols` columns (the rectangle's width).
  explicit ReplacedRun(std::uint32_t ncols) : ncols_(ncols) {}

  // Continues the run when both rows follow on from it, else flushes it and
  // starts a new one at the pair. Returns the sink error of the flush.
  [[nodiscard]] std::expected<void, DiffError> add(EmitContext& ctx, std::uint32_t old_row, std::uint32_t new_row);

  // Emits the pending run, if any: one `RectReplaced` (start column 0,
  // `ncols` wide) when it has at least `rect_replace_min_rows` rows (a
  // setting of 0 never forms one), else one `RowReplaced` per new row.
  [[nodiscard]] std::expected<void, DiffError> flush(EmitContext& ctx);

 private:
  std::uint32_t ncols_;
  std::uint32_t old_start_ = 0;
  std::uint32_t new_start_ = 0;
  std::uint32_t len_ = 0;
};

}  // namespace gridlark
