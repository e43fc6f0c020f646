/*
 * Builds the error by putting the feature text before a fixed ending.
 */
#include "cli/src/commands/not_available.h"

#include <fmt/format.h>

namespace gridlark {

CliError not_available_yet(std::string_view feature) {
  return CliError(fmt::format("{} is not available yet", feature));
}

}  // namespace gridlark
