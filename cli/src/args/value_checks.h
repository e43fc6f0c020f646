// Value checks of the command line that the argument parser does not make
// the way this program needs: exact enumerated values, plain decimal limits
// and UTF-8 texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gridlark {

// Parses a limit written as plain decimal digits (leading zeros allowed, no
// sign, no base prefix, no spaces) that is at most `max`. Returns nothing for
// any other text, including values past `max`.
// Example: parse_decimal_limit("4294967295", UINT32_MAX) == 4294967295.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal_limit(std::string_view text,
                                                               std::uint64_t max);

// The index of `text` in `values`, compared exactly (letter case included).
[[nodiscard]] std::optional<std::size_t> enum_value_index(std::string_view text,
                                                          std::span<const std::string_view> values);

// The usage-error text for a value outside `values`: the rejected text, the
// possible values in order and, when one is close, a suggestion.
// Example: "invalid value 'JSON' [possible values: text, json, jsonl, payload,
// outcome] (did you mean 'json'?)".
[[nodiscard]] std::string invalid_enum_value_message(std::string_view text,
                                                     std::span<const std::string_view> values);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD, for messages.
[[nodiscard]] std::string lossy_utf8(std::string_view text);

}  // namespace gridlark
