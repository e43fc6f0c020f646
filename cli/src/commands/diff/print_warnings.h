// The warnings of a diff on standard error, after its output.
#pragma once

#include <span>
#include <string>

namespace gridlark {

// Writes "Warning: {text}\n" per warning, one locked write each, in order.
void print_warnings(std::span<const std::string> warnings);

}  // namespace gridlark
