/*
 * Builds DataMashupError values and turns them into text. Each factory sets the kind and just the
 * payload fields that kind uses; code(), message() and debug() then switch on the kind and read
 * the same fields back. A new kind therefore needs a factory and a case in all three switches, and
 * its code has to be spelled the same in code() and message().
 */
#include "core/src/readers/datamashup/datamashup_error.h"

#include <fmt/format.h>

#include <utility>

namespace gridlark {

namespace {

// Shared by the three kinds that report an exceeded limit: part size, entry count and total size.
constexpr const char* kBombSuggestion =
    "Suggestion: possible nested ZIP bomb; increase limits only for trusted files.";

// Fields that the kind does not use keep their defaults. Equality compares every field, so a stray
// value in an unused one would make two otherwise equal errors differ.
DataMashupError of_kind(DataMashupError::Kind kind) {
  DataMashupError e;
  e.kind = kind;
  return e;
}

}  // namespace

DataMashupError DataMashupError::base64_invalid() { return of_kind(Kind::Base64Invalid); }

DataMashupError DataMashupError::unsupported_version(std::uint32_t version) {
  DataMashupError e = of_kind(Kind::UnsupportedVersion);
  e.version = version;
  return e;
}

DataMashupError DataMashupError::framing_invalid() { return of_kind(Kind::FramingInvalid); }

DataMashupError DataMashupError::xml_error(std::string detail) {
  DataMashupError e = of_kind(Kind::XmlError);
  e.detail = std::move(detail);
  return e;
}

DataMashupError DataMashupError::invalid_header(std::string detail) {
  DataMashupError e = of_kind(Kind::InvalidHeader);
  e.detail = std::move(detail);
  return e;
}

DataMashupError DataMashupError::inner_part_too_large(std::string path, std::uint64_t size,
                                                      std::uint64_t limit) {
  DataMashupError e = of_kind(Kind::InnerPartTooLarge);
  e.path = std::move(path);
  e.size = size;
  e.limit = limit;
  return e;
}

// Takes the count found first and the maximum second, e.g. 10001 and 10000; both have the same
// type, so swapped arguments would compile.
DataMashupError DataMashupError::inner_too_many_entries(std::uint64_t entries,
                                                        std::uint64_t max_entries) {
  DataMashupError e = of_kind(Kind::InnerTooManyEntries);
  e.entries = entries;
  e.max_entries = max_entries;
  return e;
}

// Carries the limit alone, which is why the message says "would exceed" and gives no total.
DataMashupError DataMashupError::inner_total_too_large(std::uint64_t limit) {
  DataMashupError e = of_kind(Kind::InnerTotalTooLarge);
  e.limit = limit;
  return e;
}

const char* DataMashupError::code() const {
  switch (kind) {
    case Kind::Base64Invalid:
      return "CSIGHT_DM_001";
    case Kind::UnsupportedVersion:
      return "CSIGHT_DM_002";
    case Kind::FramingInvalid:
      return "CSIGHT_DM_003";
    case Kind::XmlError:
      return "CSIGHT_DM_004";
    case Kind::InnerPartTooLarge:
      return "CSIGHT_DM_005";
    case Kind::InvalidHeader:
      return "CSIGHT_DM_006";
    case Kind::InnerTooManyEntries:
      return "CSIGHT_DM_007";
    case Kind::InnerTotalTooLarge:
      return "CSIGHT_DM_008";
  }
  // Reached only when kind holds a value outside the enumeration. The fallback is the code of
  // FramingInvalid, whereas message() and debug() return an empty string in that case.
  return "CSIGHT_DM_003";
}

// The text starts with the bracketed code, and the tests cut the code out of it by position, so
// nothing may come before the bracket.
std::string DataMashupError::message() const {
  switch (kind) {
    case Kind::Base64Invalid:
      return "[CSIGHT_DM_001] base64 decoding failed. Suggestion: the workbook may be corrupt; "
             "re-save the file in Excel.";
    case Kind::UnsupportedVersion:
      return fmt::format(
          "[CSIGHT_DM_002] unsupported DataMashup version: {}. Suggestion: update cellsight or "
          "re-save the file in Excel.",
          version);
    case Kind::FramingInvalid:
      return "[CSIGHT_DM_003] invalid framing structure. Suggestion: the workbook may be corrupt.";
    case Kind::XmlError:
      return fmt::format(
          "[CSIGHT_DM_004] XML parse error: {}. Suggestion: re-save the file in Excel.", detail);
    case Kind::InvalidHeader:
      return fmt::format(
          "[CSIGHT_DM_006] invalid header: {}. Suggestion: the workbook may be corrupt.", detail);
    case Kind::InnerPartTooLarge:
      // The arguments fill the placeholders in order: path, size, limit, then the shared
      // suggestion. The path is put in single quotes as it is, without escaping.
      return fmt::format(
          "[CSIGHT_DM_005] inner package part too large: '{}' ({} bytes, limit {} bytes). {}", path,
          size, limit, kBombSuggestion);
    case Kind::InnerTooManyEntries:
      return fmt::format("[CSIGHT_DM_007] inner package has too many entries: {} (limit: {}). {}",
                         entries, max_entries, kBombSuggestion);
    case Kind::InnerTotalTooLarge:
      return fmt::format(
          "[CSIGHT_DM_008] inner package total uncompressed size exceeds limit: would exceed {} "
          "bytes. {}",
          limit, kBombSuggestion);
  }
  return {};
}

std::string DataMashupError::debug() const {
  switch (kind) {
    case Kind::Base64Invalid:
      return "Base64Invalid";
    case Kind::UnsupportedVersion:
      return fmt::format("UnsupportedVersion({})", version);
    case Kind::FramingInvalid:
      return "FramingInvalid";
    case Kind::XmlError:
      // The {:?} format writes the string in double quotes with special characters escaped, so a
      // detail that holds a quote or a line break still gives one unambiguous line.
      return fmt::format("XmlError({:?})", detail);
    case Kind::InvalidHeader:
      return fmt::format("InvalidHeader({:?})", detail);
    case Kind::InnerPartTooLarge:
      // Doubled braces print as single ones; only {:?} and {} are placeholders.
      return fmt::format("InnerPartTooLarge {{ path: {:?}, size: {}, limit: {} }}", path, size,
                         limit);
    case Kind::InnerTooManyEntries:
      return fmt::format("InnerTooManyEntries {{ entries: {}, max_entries: {} }}", entries,
                         max_entries);
    case Kind::InnerTotalTooLarge:
      return fmt::format("InnerTotalTooLarge {{ limit: {} }}", limit);
  }
  return {};
}

}  // namespace gridlark
