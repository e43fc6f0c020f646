// Splitting a DAX text into tokens: white space and comments dropped,
// identifiers and bracketed names lower-cased, numbers converted.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/formula/dax/dax_token.h"

namespace gridlark {

// The tokens, always ending with End. Errors: "unterminated string literal",
// "unterminated quoted identifier", "unterminated bracket identifier",
// "unexpected '|'", "unexpected character '{}'", "invalid number literal '{}'".
[[nodiscard]] std::expected<std::vector<DaxToken>, std::string> tokenize_dax(std::string_view text);

}  // namespace gridlark
