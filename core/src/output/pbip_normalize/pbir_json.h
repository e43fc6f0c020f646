// Reading and writing the JSON of PBIR report documents. Reading is strict
// (no byte-order mark, no comments, nothing after the value) and bounded in
// nesting, so that every later walk over the value may recurse; writing is
// the canonical indented form: members in byte order of their names, two
// spaces per level, integers as integers, other numbers in their shortest
// round-trip form (1e2 as 100.0).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gridlark {

// Deeper nesting is refused: the walkers and the printer recurse per level.
inline constexpr std::size_t kPbirJsonMaxDepth = 512;

// The value of `text`, or the message "PBIR JSON parse error: {}" with the
// problem and its line and column, for example
// "PBIR JSON parse error: nesting deeper than 512 at line 3, column 9".
// A leading byte-order mark is refused (the JSON reader would skip it).
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_pbir_json(std::string_view text);

// Appends the canonical form of `value` (no final line feed). Objects list
// their members in byte order of the names, as the value stores them.
void append_canonical_json(std::string& out, const nlohmann::json& value);

}  // namespace gridlark
