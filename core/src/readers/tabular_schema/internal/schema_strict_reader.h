// The strict stage of the DataModelSchema reader: the document read as
// typed records, refusing a wrong type, a repeated known key, nesting deeper
// than kMaxSchemaDepth and anything but white space around the one value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/src/readers/tabular_schema/internal/schema_records.h"

namespace gridlark::detail {

// Containers nested deeper than this are refused: a generic JSON tree of
// unbounded depth cannot be copied, printed or walked without overflowing
// the stack.
inline constexpr std::size_t kMaxSchemaDepth = 512;

// The reader's description of a fault, ending " at line {l} column {c}"
// counted in bytes of `text` (both from 1).
[[nodiscard]] std::expected<SchemaRecord, std::string> read_schema_strict(std::string_view text);

// " at line {l} column {c}" for the byte `offset` of `text`: the line is one
// more than the line feeds before it, the column the bytes since the last.
std::string schema_position(std::string_view text, std::size_t offset);

// The JSON reader's exception text without its code and its own position:
// "[json.exception.parse_error.101] parse error at line 1, column 2: x" is
// "x".
std::string json_fault_description(std::string_view what);

}  // namespace gridlark::detail
