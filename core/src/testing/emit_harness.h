// The run state an emitting engine routine needs (pool, configuration,
// formula cache, sink, counters, controller), owned by one test, and a short
// text per operation so that expected output reads like a list.
#pragma once

#include <string>
#include <vector>

#include "core/src/diff/diff_sink.h"
#include "core/src/engine/emit.h"
#include "core/src/formula/formula/formula_cache.h"

namespace gridlark::testing {

struct EmitHarness {
  explicit EmitHarness(StringPool& pool, DiffConfig config_in = DiffConfig::balanced(),
                       ProgressCallback* progress = nullptr)
      : config(config_in),
        controller(new_run_limits(config, progress)),
        ctx{pool, config, &cache, sink, op_count, warnings, controller, pool.intern("Sheet1")} {}
  EmitHarness(const EmitHarness&) = delete;
  EmitHarness& operator=(const EmitHarness&) = delete;

  // `ctx` writing to `other` instead of `sink`, for a failing or counting sink.
  EmitContext context_on(DiffSink& other) const {
    return EmitContext{ctx.pool, config, ctx.formula_cache, other, ctx.op_count, ctx.warnings, ctx.controller, ctx.sheet};
  }

  // The operations so far as op_summary gives them: "RowAdded 3", "CellEdited B4", ...
  std::vector<std::string> summary() const;

  DiffConfig config;
  FormulaCache cache;
  VecSink sink;
  std::uint64_t op_count = 0;
  std::vector<std::string> warnings;
  RunLimits controller;
  EmitContext ctx;
};

}  // namespace gridlark::testing
