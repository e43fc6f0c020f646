// The error of every DataMashup reading step: the framing of the stream, its
// customXml wrapping, the package-parts archive and the metadata. Each kind
// carries the evidence its message shows.
#pragma once

#include <cstdint>
#include <string>

namespace gridlark {

struct DataMashupError {
  // In display order; the codes follow it except that InvalidHeader shows
  // DM_006 and InnerPartTooLarge DM_005.
  enum class Kind : std::uint8_t {
    Base64Invalid,
    UnsupportedVersion,
    FramingInvalid,
    XmlError,
    InvalidHeader,
    InnerPartTooLarge,
    InnerTooManyEntries,
    InnerTotalTooLarge,
  };

  Kind kind = Kind::FramingInvalid;
  std::uint32_t version = 0;  // UnsupportedVersion
  std::string detail;         // XmlError, InvalidHeader: the text in the message
  std::string path;           // InnerPartTooLarge
  std::uint64_t size = 0;     // InnerPartTooLarge
  std::uint64_t limit = 0;    // InnerPartTooLarge, InnerTotalTooLarge
  std::uint64_t entries = 0;  // InnerTooManyEntries
  std::uint64_t max_entries = 0;

  static DataMashupError base64_invalid();
  static DataMashupError unsupported_version(std::uint32_t version);
  static DataMashupError framing_invalid();
  static DataMashupError xml_error(std::string detail);
  static DataMashupError invalid_header(std::string detail);
  static DataMashupError inner_part_too_large(std::string path, std::uint64_t size,
                                              std::uint64_t limit);
  static DataMashupError inner_too_many_entries(std::uint64_t entries, std::uint64_t max_entries);
  static DataMashupError inner_total_too_large(std::uint64_t limit);

  // The bracketed code without brackets, e.g. "CSIGHT_DM_003".
  const char* code() const;
  // The user-facing text: code, message, suggestion.
  std::string message() const;
  // The diagnostic form: the variant name and its payload, e.g.
  // `InnerTooManyEntries { entries: 10001, max_entries: 10000 }`.
  std::string debug() const;

  friend bool operator==(const DataMashupError&, const DataMashupError&) = default;
};

}  // namespace gridlark
