#include "cli/src/commands/info/run_info_command.h"

#include "cli/src/commands/diff/host_kind.h"
#include "cli/src/commands/not_available.h"

namespace gridlark {

std::expected<int, CliError> run_info_command(const InfoArgs& args) {
  if (host_kind_from_extension(args.path) == HostKind::Unsupported) {
    return std::unexpected(unsupported_extension_error(args.path));
  }
  return std::unexpected(not_available_yet("Opening input files"));
}

}  // namespace gridlark
