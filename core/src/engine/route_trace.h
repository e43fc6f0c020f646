// Which rule each sheet pair's grid diff took, for a trace that explains a
// surprising report without a debugger. The driver (grid_diff.h) tells the
// installed trace once per sheet pair it receives; nothing is traced while
// none is installed.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/src/engine/emit.h"
#include "core/src/model/workbook/grid.h"

namespace gridlark {

struct SheetRoute {
  std::string_view sheet;  // the name the pair's operations carry
  std::string_view rule;
  std::uint32_t old_rows = 0, old_cols = 0, new_rows = 0, new_cols = 0;
};

// Called from the diff's own threads: an implementation that writes
// anywhere shared serialises its writes.
class RouteTrace {
 public:
  virtual ~RouteTrace() = default;
  virtual void on_route(const SheetRoute& route) = 0;
};

// Installs `trace` for the whole process (null removes it) and returns the
// one installed before. `trace` must outlive its installation.
RouteTrace* set_route_trace(RouteTrace* trace);

// Tells the installed trace, if any, that the pair of `ctx.sheet` took `rule`.
void trace_route(const EmitContext& ctx, std::string_view rule, const Grid& old_grid, const Grid& new_grid);

}  // namespace gridlark
