#include "cli/src/commands/diff/print_warnings.h"

#include "cli/src/output/control_escape.h"
#include "cli/src/output/std_streams.h"

namespace gridlark {

void print_warnings(std::span<const std::string> warnings) {
  for (const std::string& warning : warnings) {
    // A warning may quote the input (a module name, a reader's message).
    write_stderr(escaped_line("Warning: " + warning));
  }
}

}  // namespace gridlark
