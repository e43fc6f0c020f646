// The one gate through which engine code hands an operation to the sink, and
// the context every emitting routine of one sheet pair receives.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/src/diff/diff_config.h"
#include "core/src/diff/diff_error.h"
#include "core/src/diff/diff_op.h"
#include "core/src/diff/diff_sink.h"
#include "core/src/engine/run_limits.h"
#include "core/src/formula/formula/formula_readdress.h"
#include "core/src/model/common/string_pool.h"

namespace gridlark {

class FormulaCache;

// Where the cells of each side of a sheet pair end: rows and columns at or
// past these hold no cell on their side, whatever extent the sheet stored
// (empty cell elements widen it), so they are never reported added or
// removed. Unbounded outside a sheet pair.
struct HeldExtent {
  static constexpr std::uint32_t kUnbounded = 0xffffffffu;
  std::uint32_t old_rows = kUnbounded;
  std::uint32_t old_cols = kUnbounded;
  std::uint32_t new_rows = kUnbounded;
  std::uint32_t new_cols = kUnbounded;
};

// Borrowed state of one diff call, plus the sheet the pair's operations
// carry (the new sheet's name when the pair was matched by workbook sheet id,
// else the old sheet's name), and the sheets the workbook renamed, which the
// formulas' sheet names follow. Everything but `sheet` outlives the context.
// `formula_cache` is the call's parsed-formula cache, read only by routines
// that classify formula changes: the workbook diff passes one, the package
// diff (which has no cells) passes none. Built by diff_call_context or
// aside_context.
struct EmitContext {
  const StringPool& pool;
  const DiffConfig& config;
  FormulaCache* formula_cache;
  DiffSink& sink;
  std::uint64_t& op_count;
  std::vector<std::string>& warnings;
  RunLimits& controller;
  StringId sheet;
  std::span<const SheetRename> renames = {};
  HeldExtent held = {};
  // The row and column changes of the other sheets that formulas point
  // into, by old name; their references follow them.
  std::span<const SheetAxes> sheet_axes = {};
};

// The context of a diff call, before any sheet: `formula_cache` may be null
// only where no cell is compared.
EmitContext diff_call_context(const StringPool& pool, const DiffConfig& config, FormulaCache* formula_cache,
                              DiffSink& sink, std::uint64_t& op_count, std::vector<std::string>& warnings,
                              RunLimits& controller);

// `ctx` for a report computed aside: its own sink, count, warnings and
// limits, the same call state and sheet otherwise.
EmitContext aside_context(const EmitContext& ctx, DiffSink& sink, std::uint64_t& op_count,
                          std::vector<std::string>& warnings, RunLimits& controller);

// Drops `op` (returning success) when it adds or removes a row or column
// past `held`, or when the controller is aborted or the operation limit is
// reached, which aborts and warns once; otherwise hands
// it to the sink and counts it (saturating) when the sink accepts it.
// Returns the sink's `SinkError` unchanged, without counting.
[[nodiscard]] std::expected<void, DiffError> emit_op(EmitContext& ctx, DiffOp op);

}  // namespace gridlark
