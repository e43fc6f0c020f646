// The one error type of opening a workbook or Power BI package: either a
// lower layer's error wrapped unchanged, or a failure of its own with a
// coded text.
//
// message() is this error's whole text, and the wrapping kinds (Container,
// GridParse, DataMashup, DataMashupPartError, WithPath) already show the text
// of what they wrap. A chain printer therefore prints message() as one link
// and never lists the wrapped error again; the wrapped values stay reachable
// (`container`, `grid`, `mashup`, `inner`) for callers that test what went wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/readers/container/container_error.h"
#include "core/src/readers/container/zip_container.h"
#include "core/src/readers/datamashup/datamashup_error.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"

namespace gridlark {

// The text of NoDataMashupUseTabularModel: the one error text of the tool's
// own that spans two lines.
inline constexpr std::string_view kNoDataMashupText =
    "[CSIGHT_PKG_010] PBIX/PBIT does not contain DataMashup.\nSuggestion: if this is an "
    "enhanced-metadata PBIX, export as PBIT to expose DataModelSchema. If this is a "
    "legacy PBIX, ensure DataMashup is present.";

struct PackageError {
  enum class Kind : std::uint8_t {
    Container,
    GridParse,
    DataMashup,
    WorkbookXmlMissing,
    WorksheetXmlMissing,
    SerializationError,
    NotAZip,
    NoDataMashupUseTabularModel,
    MissingPart,
    InvalidXml,
    UnsupportedFormat,
    ReadPartFailed,
    DataMashupPartError,
    WithPath,
  };

  Kind kind = Kind::UnsupportedFormat;
  std::optional<ContainerError> container;  // Container
  std::optional<GridParseError> grid;       // GridParse
  std::optional<DataMashupError> mashup;  // DataMashup, DataMashupPartError
  // MissingPart: the path; InvalidXml, ReadPartFailed, DataMashupPartError:
  // the part; WithPath: the file path.
  std::string part;
  // WorksheetXmlMissing: the sheet name; SerializationError, NotAZip,
  // InvalidXml, UnsupportedFormat, ReadPartFailed: the message.
  std::string text;
  std::uint64_t line = 0;    // InvalidXml
  std::uint64_t column = 0;  // InvalidXml
  std::unique_ptr<PackageError> inner;  // WithPath

  PackageError() = default;
  PackageError(const PackageError& other);
  PackageError& operator=(const PackageError& other);
  PackageError(PackageError&&) noexcept = default;
  PackageError& operator=(PackageError&&) noexcept = default;

  PackageError(ContainerError e);   // NOLINT: the conversion readers rely on
  PackageError(GridParseError e);   // NOLINT
  static PackageError data_mashup(DataMashupError e);
  static PackageError workbook_xml_missing();
  static PackageError worksheet_xml_missing(std::string sheet_name);
  static PackageError serialization_error(std::string message);
  static PackageError not_a_zip(std::string message);
  static PackageError no_data_mashup_use_tabular_model();
  static PackageError missing_part(std::string path);
  static PackageError invalid_xml(std::string part, std::uint64_t line, std::uint64_t column,
                                  std::string message);
  static PackageError unsupported_format(std::string message);
  static PackageError read_part_failed(std::string part, std::string message);
  static PackageError data_mashup_part_error(std::string part, DataMashupError source);
  static PackageError with_path(std::string path, PackageError inner);

  std::string message() const;
  std::string debug() const;
};

// Reads a package part that may be absent (found as
// ZipContainer::package_entry_name finds it): none when the archive has no
// entry for it. Errors: ReadPartFailed (part = path, message = the container
// error's text) for every other container error.
[[nodiscard]] std::expected<std::optional<std::string>, PackageError> read_optional_part(
    ZipContainer& container, std::string_view path);

// The package error for a reader's error in `part`: a positioned XML error
// becomes InvalidXml at its line and column (0, 0 without a position); an
// address or shared-string index error becomes UnsupportedFormat naming the
// part.
PackageError grid_error_to_package_error(const GridParseError& error, std::string_view part);

}  // namespace gridlark
