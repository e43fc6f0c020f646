// Line and column of a byte offset in an XML part: lines are counted by line
// feeds only and columns in bytes from 1, so a CR or each byte of a
// multi-byte character is one column. Computed only when an error is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridlark {

struct LineColumn {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

// An offset at or past the end is placed at the end of the bytes.
// Example: line_column_at("ab\ncd", 4) is {2, 2}.
LineColumn line_column_at(std::string_view bytes, std::size_t offset);

}  // namespace gridlark
