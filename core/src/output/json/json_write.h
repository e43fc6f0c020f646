// The compact JSON text of one operation, appended to a buffer the caller
// owns and reuses: no whitespace, keys in the fixed order of each variant,
// texts as string-table ids. Written by hand because the stream path runs it
// millions of times: numbers, addresses and hashes are formed on the stack
// and nothing is allocated beyond the buffer's growth.
//
// Example:
//   std::string line;
//   auto ok = write_op_json(line, DiffOp{SheetAdded{3}});
//   // line == R"({"kind":"SheetAdded","sheet":3})"
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/src/diff/diff_op.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

struct JsonWriteError {
  enum class Kind : std::uint8_t { NonFiniteNumber };
  Kind kind = Kind::NonFiniteNumber;
  // "non-finite numbers are not supported in JSON output"
  std::string_view message() const;
};

// Appends `op` as one compact object. Returns `NonFiniteNumber` for a NaN or
// infinite cell number anywhere in the operation; the buffer then holds the
// unfinished object (ending with the key "Number") and must be discarded.
[[nodiscard]] std::expected<void, JsonWriteError> write_op_json(std::string& buf, const DiffOp& op);

// `"key":` with the key copied unescaped (keys are ASCII identifiers).
void write_json_key(std::string& buf, std::string_view key);
// A fixed text between double quotes, unescaped.
void write_quoted_literal(std::string& buf, std::string_view text);
// Arbitrary bytes as an escaped JSON string: `\"`, `\\`, `\n`, `\r`, `\t`,
// `\b`, `\f`, `\u00xx` (lower-case hex) for other bytes below 0x20; every
// other byte, UTF-8 sequences and 0x7F included, is copied unchanged.
void write_json_string(std::string& buf, std::string_view bytes);
void write_comma(std::string& buf);
// The A1 text of a zero-based address, quoted: (2, 1) is "B3".
void write_a1_address(std::string& buf, std::uint32_t row, std::uint32_t col);

}  // namespace gridlark
