// The one place where a command road that this build does not carry yet
// ends: a clear error (exit 2) instead of a crash or a made-up result.
#pragma once

#include <string_view>

#include "cli/src/error_chain.h"

namespace gridlark {

// "{feature} is not available yet".
[[nodiscard]] CliError not_available_yet(std::string_view feature);

}  // namespace gridlark
