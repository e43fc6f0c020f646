#include "cli/src/commands/pbip/run_pbip_commands.h"

#include "cli/src/commands/not_available.h"

namespace gridlark {

std::expected<int, CliError> run_pbip_normalize(const PbipNormalizeArgs&) {
  return std::unexpected(not_available_yet("PBIP normalization"));
}

std::expected<int, CliError> run_pbip_diff(const PbipDiffArgs&) {
  return std::unexpected(not_available_yet("PBIP folder diff"));
}

}  // namespace gridlark
