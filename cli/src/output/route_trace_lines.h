// The trace of the rule each sheet pair's grid diff took, on standard error
// when the environment asks for it with GRIDLARK_TRACE=1; without it
// standard error carries nothing of this.
#pragma once

#include <string>
#include <string_view>

#include "core/src/engine/route_trace.h"

namespace gridlark {

// `trace: sheet "Data": rule aligned-rows (rows 100000 -> 100001, cols 10 -> 10)`
// and a line feed; the sheet name escaped as the text report escapes it.
[[nodiscard]] std::string route_trace_line(const SheetRoute& route);

// Whether `value` (the variable's, null when unset) turns the trace on.
[[nodiscard]] bool route_trace_requested(const char* value);

// Installs, for the rest of the process, a trace writing route_trace_line
// to standard error, one whole line at a time.
void install_stderr_route_trace();

}  // namespace gridlark
