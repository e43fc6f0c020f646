/*
 * Builds the errors of the workbook's XML readers and renders them as text. Each factory sets the
 * kind and just the fields that kind uses, and message() and debug() switch on the kind to read
 * those fields back. Errors with a position all go through xml_error_at, which turns a byte offset
 * into a line and column.
 */
#include "core/src/readers/grid_parser/grid_parse_error.h"

#include <fmt/format.h>

#include "core/src/readers/xml/xml_position.h"

namespace gridlark {

GridParseError GridParseError::xml_error(std::string message) {
  return {.kind = Kind::XmlError, .text = std::move(message)};
}

GridParseError GridParseError::invalid_address(std::string address) {
  return {.kind = Kind::InvalidAddress, .text = std::move(address)};
}

GridParseError GridParseError::shared_string_out_of_bounds(std::uint64_t index) {
  return {.kind = Kind::SharedStringOutOfBounds, .index = index};
}

std::string GridParseError::message() const {
  // Both XML kinds carry the code CSIGHT_GRID_001, so the code alone doesn't tell whether a
  // position follows.
  switch (kind) {
    case Kind::XmlError:
      return fmt::format(
          "[CSIGHT_GRID_001] XML parse error: {}. Suggestion: re-save the file in Excel or verify "
          "it is valid XML.",
          text);
    case Kind::XmlErrorAt:
      return fmt::format(
          "[CSIGHT_GRID_001] XML parse error at line {}, column {}: {}. Suggestion: re-save the "
          "file in Excel or verify it is valid XML.",
          line, column, text);
    case Kind::InvalidAddress:
      return fmt::format(
          "[CSIGHT_GRID_002] invalid cell address: {}. Suggestion: the workbook may be corrupt.",
          text);
    case Kind::SharedStringOutOfBounds:
      return fmt::format(
          "[CSIGHT_GRID_003] shared string index {} out of bounds. Suggestion: the workbook may "
          "be corrupt.",
          index);
  }
  // Reached only when kind holds a value outside the enumerators, since each case returns.
  return {};
}

std::string GridParseError::debug() const {
  // {:?} quotes and escapes the text, so a line break in it prints as \n and the result stays on
  // one line.
  switch (kind) {
    case Kind::XmlError: return fmt::format("XmlError({:?})", text);
    case Kind::XmlErrorAt:
      return fmt::format("XmlErrorAt {{ line: {}, column: {}, message: {:?} }}", line, column, text);
    case Kind::InvalidAddress: return fmt::format("InvalidAddress({:?})", text);
    case Kind::SharedStringOutOfBounds: return fmt::format("SharedStringOutOfBounds({})", index);
  }
  return {};
}

GridParseError xml_error_at(std::string_view bytes, std::size_t offset, std::string message) {
  // offset must count from the start of these same bytes. The position is worked out now, so the
  // error keeps no view of them.
  const LineColumn at = line_column_at(bytes, offset);
  return {.kind = GridParseError::Kind::XmlErrorAt, .line = at.line, .column = at.column,
          .text = std::move(message)};
}

GridParseError reader_error_at(std::string_view bytes, const XmlReadError& error) {
  return xml_error_at(bytes, error.offset, error.message);
}

GridParseError reader_error_at(std::string_view bytes, std::size_t position, std::string message) {
  return xml_error_at(bytes, position, std::move(message));
}

GridParseError missing_name_attribute_error(std::string_view bytes, std::size_t position) {
  return xml_error_at(bytes, position, "definedName missing required 'name' attribute");
}

}  // namespace gridlark
