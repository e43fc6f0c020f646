#include "cli/src/commands/diff/print_warnings.h"

#include "cli/src/output/std_streams.h"

namespace gridlark {

void print_warnings(std::span<const std::string> warnings) {
  for (const std::string& warning : warnings) {
    std::string line = "Warning: ";
    line += warning;
    line += '\n';
    write_stderr(line);
  }
}

}  // namespace gridlark
