// The error of the workbook's XML readers, with 1-based line and byte column
// for errors that have a position.
#pragma once

#include <expected>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/readers/xml/pull_reader.h"

namespace gridlark {

struct GridParseError {
  enum class Kind : std::uint8_t { XmlError, XmlErrorAt, InvalidAddress, SharedStringOutOfBounds };

  Kind kind = Kind::XmlError;
  std::uint64_t line = 0;    // XmlErrorAt
  std::uint64_t column = 0;  // XmlErrorAt
  // XmlError, XmlErrorAt: the message; InvalidAddress: the address text.
  std::string text;
  std::uint64_t index = 0;  // SharedStringOutOfBounds

  static GridParseError xml_error(std::string message);
  static GridParseError invalid_address(std::string address);
  static GridParseError shared_string_out_of_bounds(std::uint64_t index);

  // e.g. "[CSIGHT_GRID_001] XML parse error at line 3, column 17: unterminated
  // XML tag. Suggestion: re-save the file in Excel or verify it is valid XML."
  std::string message() const;
  std::string debug() const;
};

// XmlErrorAt at the line and column of `offset` in `bytes`.
GridParseError xml_error_at(std::string_view bytes, std::size_t offset, std::string message);

// The same, as the failed result of a scanner step.
inline std::unexpected<GridParseError> xml_failure(std::string_view bytes, std::size_t offset,
                                                   std::string message) {
  return std::unexpected(xml_error_at(bytes, offset, std::move(message)));
}
// XmlErrorAt for a pull reader error, at the offset it reports, with its text.
GridParseError reader_error_at(std::string_view bytes, const XmlReadError& error);
// XmlErrorAt with `message` at a pull reader position.
GridParseError reader_error_at(std::string_view bytes, std::size_t position, std::string message);
// "definedName missing required 'name' attribute" at a pull reader position.
GridParseError missing_name_attribute_error(std::string_view bytes, std::size_t position);

}  // namespace gridlark
