/*
 * Builds, copies, prints and translates the package error, a record whose kind decides which of
 * its other fields mean anything. The static factories fill the fields their kind needs, and
 * message() and debug() switch on the kind to read them back, so a factory and its two cases must
 * change together. Wrapped errors are rendered by their own message() or debug(), recursively for
 * a path wrapper. The free functions at the end turn container and grid reader failures into this
 * type.
 */
#include "core/src/readers/package_error/package_error.h"

#include <fmt/format.h>

namespace gridlark {

// Written out because the unique_ptr in inner cannot be copied. The inner error is cloned through
// this same constructor, so a chain of path wrappers is duplicated to its end and the copies share
// nothing. A new field must be added to this list, or copies would silently hold its default.
PackageError::PackageError(const PackageError& other)
    : kind(other.kind),
      container(other.container),
      grid(other.grid),
      mashup(other.mashup),
      part(other.part),
      text(other.text),
      line(other.line),
      column(other.column),
      inner(other.inner ? std::make_unique<PackageError>(*other.inner) : nullptr) {}

// Copies into a temporary, then move-assigns, so the target keeps its old value if copying throws.
// It also makes e = *e.inner work, since the source is copied before the old inner is destroyed.
PackageError& PackageError::operator=(const PackageError& other) {
  if (this != &other) *this = PackageError(other);
  return *this;
}

PackageError::PackageError(ContainerError e) : kind(Kind::Container), container(std::move(e)) {}
PackageError::PackageError(GridParseError e) : kind(Kind::GridParse), grid(std::move(e)) {}

namespace {
// Starts from a default error: line and column are 0, the optionals and inner are empty. A factory
// then sets only what its kind uses.
PackageError of_kind(PackageError::Kind kind) {
  PackageError e;
  e.kind = kind;
  return e;
}
}  // namespace

// Two kinds carry a DataMashupError, with and without a part, so its type alone cannot pick the
// kind as it does for the two converting constructors.
PackageError PackageError::data_mashup(DataMashupError source) {
  PackageError e = of_kind(Kind::DataMashup);
  e.mashup = std::move(source);
  return e;
}
PackageError PackageError::workbook_xml_missing() { return of_kind(Kind::WorkbookXmlMissing); }
PackageError PackageError::worksheet_xml_missing(std::string sheet_name) {
  PackageError e = of_kind(Kind::WorksheetXmlMissing);
  e.text = std::move(sheet_name);
  return e;
}
PackageError PackageError::serialization_error(std::string message) {
  PackageError e = of_kind(Kind::SerializationError);
  e.text = std::move(message);
  return e;
}
PackageError PackageError::not_a_zip(std::string message) {
  PackageError e = of_kind(Kind::NotAZip);
  e.text = std::move(message);
  return e;
}
PackageError PackageError::no_data_mashup_use_tabular_model() {
  return of_kind(Kind::NoDataMashupUseTabularModel);
}
PackageError PackageError::missing_part(std::string path) {
  PackageError e = of_kind(Kind::MissingPart);
  e.part = std::move(path);
  return e;
}
PackageError PackageError::invalid_xml(std::string part, std::uint64_t line, std::uint64_t column,
                                       std::string message) {
  PackageError e = of_kind(Kind::InvalidXml);
  e.part = std::move(part);
  e.line = line;
  e.column = column;
  e.text = std::move(message);
  return e;
}
PackageError PackageError::unsupported_format(std::string message) {
  PackageError e = of_kind(Kind::UnsupportedFormat);
  e.text = std::move(message);
  return e;
}
PackageError PackageError::read_part_failed(std::string part, std::string message) {
  PackageError e = of_kind(Kind::ReadPartFailed);
  e.part = std::move(part);
  e.text = std::move(message);
  return e;
}
PackageError PackageError::data_mashup_part_error(std::string part, DataMashupError source) {
  PackageError e = of_kind(Kind::DataMashupPartError);
  e.part = std::move(part);
  e.mashup = std::move(source);
  return e;
}
// Moves the wrapped error to the heap. Wrapping nests: a path "b" wrapped again in "a" prints "[a]
// [b] " before the innermost text.
PackageError PackageError::with_path(std::string path, PackageError inner) {
  PackageError e = of_kind(Kind::WithPath);
  e.part = std::move(path);
  e.inner = std::make_unique<PackageError>(std::move(inner));
  return e;
}

// The fields are public, so a kind can be set without its wrapped value. Such a value is tested
// before use and shows as empty text, not as a read through an empty optional or null pointer.
std::string PackageError::message() const {
  switch (kind) {
    case Kind::Container: return container ? container->message() : std::string();
    case Kind::GridParse: return grid ? grid->message() : std::string();
    case Kind::DataMashup: return mashup ? mashup->message() : std::string();
    case Kind::WorkbookXmlMissing:
      return "[CSIGHT_PKG_003] workbook.xml missing or unreadable. Suggestion: re-save the file "
             "in Excel or verify it is a valid .xlsx.";
    case Kind::WorksheetXmlMissing:
      return fmt::format(
          "[CSIGHT_PKG_003] worksheet XML missing for sheet {}. Suggestion: re-save the file in "
          "Excel or verify it is a valid .xlsx.",
          text);
    case Kind::SerializationError:
      return fmt::format(
          "[CSIGHT_PKG_009] serialization error: {}. Suggestion: verify the workbook is a "
          "standard .xlsx saved by Excel.",
          text);
    case Kind::NotAZip:
      return fmt::format(
          "[CSIGHT_PKG_001] not a valid ZIP file: {}. Suggestion: verify the input is a "
          "ZIP-based file and not corrupt.",
          text);
    case Kind::NoDataMashupUseTabularModel:
      return std::string(kNoDataMashupText);
    case Kind::MissingPart:
      return fmt::format(
          "[CSIGHT_PKG_003] missing required part: {}. Suggestion: the workbook may be corrupt; "
          "re-save the file in Excel.",
          part);
    case Kind::InvalidXml:
      return fmt::format(
          "[CSIGHT_PKG_004] invalid XML in '{}' at line {}, column {}: {}. Suggestion: re-save "
          "the file in Excel.",
          part, line, column, text);
    case Kind::UnsupportedFormat:
      return fmt::format(
          "[CSIGHT_PKG_009] unsupported format: {}. Suggestion: verify the workbook is a "
          "standard .xlsx saved by Excel.",
          text);
    case Kind::ReadPartFailed:
      return fmt::format("[CSIGHT_PKG_008] failed to read part '{}': {}", part, text);
    case Kind::DataMashupPartError:
      return fmt::format("{} (in part '{}')", mashup ? mashup->message() : std::string(), part);
    case Kind::WithPath:
      return fmt::format("[{}] {}", part, inner ? inner->message() : std::string());
  }
  // Reached only when kind holds a value outside the enum. Having no default case lets compiler
  // switch warnings point out a new kind without a text.
  return {};
}

// The {:?} format quotes and escapes strings, so a line break inside a field stays visible, and
// doubled braces print one brace. The tests compare errors through this text, so a field left out
// here would go unchecked.
std::string PackageError::debug() const {
  switch (kind) {
    case Kind::Container:
      return fmt::format("Container({})", container ? container->debug() : "");
    case Kind::GridParse: return fmt::format("GridParse({})", grid ? grid->debug() : "");
    case Kind::DataMashup: return fmt::format("DataMashup({})", mashup ? mashup->debug() : "");
    case Kind::WorkbookXmlMissing: return "WorkbookXmlMissing";
    case Kind::WorksheetXmlMissing:
      return fmt::format("WorksheetXmlMissing {{ sheet_name: {:?} }}", text);
    case Kind::SerializationError: return fmt::format("SerializationError({:?})", text);
    case Kind::NotAZip: return fmt::format("NotAZip {{ message: {:?} }}", text);
    case Kind::NoDataMashupUseTabularModel: return "NoDataMashupUseTabularModel";
    case Kind::MissingPart: return fmt::format("MissingPart {{ path: {:?} }}", part);
    case Kind::InvalidXml:
      return fmt::format("InvalidXml {{ part: {:?}, line: {}, column: {}, message: {:?} }}", part,
                         line, column, text);
    case Kind::UnsupportedFormat:
      return fmt::format("UnsupportedFormat {{ message: {:?} }}", text);
    case Kind::ReadPartFailed:
      return fmt::format("ReadPartFailed {{ part: {:?}, message: {:?} }}", part, text);
    case Kind::DataMashupPartError:
      return fmt::format("DataMashupPartError {{ part: {:?}, source: {} }}", part,
                         mashup ? mashup->debug() : "");
    case Kind::WithPath:
      return fmt::format("WithPath {{ path: {:?}, source: {} }}", part,
                         inner ? inner->debug() : "");
  }
  return {};
}

std::expected<std::optional<std::string>, PackageError> read_optional_part(
    ZipContainer& container, std::string_view path) {
  auto bytes = container.read_package_part(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // Absence is a success holding an empty optional, so a caller tests the expected first and the
  // optional second.
  if (bytes.error().kind == ContainerError::Kind::FileNotFound) return std::optional<std::string>{};
  return std::unexpected(PackageError::read_part_failed(std::string(path), bytes.error().message()));
}

// Builds from the grid error's raw fields, not its message(), so no second code and suggestion end
// up inside the package text: address A0 becomes "invalid cell address 'A0' in" and the part.
PackageError grid_error_to_package_error(const GridParseError& error, std::string_view part) {
  switch (error.kind) {
    case GridParseError::Kind::XmlErrorAt:
      return PackageError::invalid_xml(std::string(part), error.line, error.column, error.text);
    case GridParseError::Kind::XmlError:
      return PackageError::invalid_xml(std::string(part), 0, 0, error.text);
    case GridParseError::Kind::InvalidAddress:
      return PackageError::unsupported_format(
          fmt::format("invalid cell address '{}' in {}", error.text, part));
    case GridParseError::Kind::SharedStringOutOfBounds:
      return PackageError::unsupported_format(fmt::format(
          "shared string index {} out of bounds while parsing {}", error.index, part));
  }
  // A kind without a case above keeps its whole message, and the part is not named.
  return PackageError::unsupported_format(error.message());
}

}  // namespace gridlark
