// The fingerprint of a DAX expression: its text parsed into a canonical tree
// and hashed, so that two texts that differ only in white space, comments,
// redundant parentheses, the letter case of names and the spelling of numbers
// hash alike. A fixed subset of DAX is understood; anything else is an error
// and the caller compares texts instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace gridlark {

// Parse calls and operator nodes nested deeper than this are refused with
// "expression nested too deep", which keeps the recursion of parsing,
// hashing and freeing the tree bounded.
inline constexpr std::size_t kMaxDaxDepth = 256;

// The XXH64 (seed 0) of the tree, or the tokenizer's or parser's message.
//
// Example:
//   parse_dax("SUM ( Sales[Amount] )") == parse_dax("sum(sales[amount])")
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_dax(std::string_view text);

}  // namespace gridlark
