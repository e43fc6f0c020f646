/*
 * Keeps the process's one trace pointer in an atomic and passes sheet routes to it.
 */
#include "core/src/engine/route_trace.h"

#include <atomic>

namespace gridlark {
namespace {

std::atomic<RouteTrace*> installed{nullptr};

}  // namespace

RouteTrace* set_route_trace(RouteTrace* trace) { return installed.exchange(trace); }

void trace_route(const EmitContext& ctx, std::string_view rule, const Grid& old_grid, const Grid& new_grid) {
  // One load, so the null test and the call use the same pointer.
  RouteTrace* trace = installed.load();
  if (trace == nullptr) return;
  trace->on_route({ctx.pool.resolve(ctx.sheet), rule, old_grid.nrows(), old_grid.ncols(), new_grid.nrows(),
                   new_grid.ncols()});
}

}  // namespace gridlark
