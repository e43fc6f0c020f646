#include "core/src/engine/replaced_run.h"

namespace gridlark {

std::expected<void, DiffError> ReplacedRun::add(EmitContext& ctx, std::uint32_t old_row, std::uint32_t new_row) {
  if (len_ > 0 && static_cast<std::uint64_t>(old_start_) + len_ == old_row &&
      static_cast<std::uint64_t>(new_start_) + len_ == new_row) {
    ++len_;
    return {};
  }
  if (auto flushed = flush(ctx); !flushed) return flushed;
  old_start_ = old_row;
  new_start_ = new_row;
  len_ = 1;
  return {};
}

std::expected<void, DiffError> ReplacedRun::flush(EmitContext& ctx) {
  const std::uint32_t len = len_;
  len_ = 0;
  if (len == 0 || ncols_ == 0) return {};
  // Unsigned on purpose: a minimum of 0 wraps to the largest value, so no
  // run is ever long enough.
  if (ctx.config.rect_replace_min_rows - 1 < len) {
    return emit_op(ctx, RectReplaced{ctx.sheet, new_start_, len, 0, ncols_});
  }
  for (std::uint32_t k = 0; k < len; ++k) {
    if (auto r = emit_op(ctx, RowReplaced{ctx.sheet, new_start_ + k}); !r) return r;
  }
  return {};
}

}  // namespace gridlark
