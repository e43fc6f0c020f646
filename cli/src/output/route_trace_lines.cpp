/*
 * Formats a sheet's route as one line and, once installed, sends each such line to standard error.
 */
#include "cli/src/output/route_trace_lines.h"

#include <mutex>

#include <fmt/format.h>

#include "cli/src/output/control_escape.h"
#include "cli/src/output/std_streams.h"

namespace gridlark {
namespace {

class StderrRouteTrace final : public RouteTrace {
 public:
  void on_route(const SheetRoute& route) override {
    const std::string line = route_trace_line(route);
    const std::lock_guard lock(mutex_);
    write_stderr(line);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::string route_trace_line(const SheetRoute& route) {
  return fmt::format("trace: sheet \"{}\": rule {} (rows {} -> {}, cols {} -> {})\n", escape_controls(route.sheet),
                     route.rule, route.old_rows, route.new_rows, route.old_cols, route.new_cols);
}

// Null is tested first because a std::string_view must not be built from it.
bool route_trace_requested(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

void install_stderr_route_trace() {
  // Static, so the address handed over stays valid after this function returns.
  static StderrRouteTrace trace;
  set_route_trace(&trace);
}

}  // namespace gridlark
