/*
 * Builds the errors of archive reading and turns them into text. Each factory sets the kind and
 * just the fields that kind uses, leaving the rest at their defaults; message() and debug() then
 * switch on the kind and read back those same fields. The two sides are tied only by this
 * convention, so a field added to a kind has to be filled in its factory and printed in both
 * texts.
 */
#include "core/src/readers/container/container_error.h"

#include <fmt/format.h>

namespace gridlark {

ContainerError ContainerError::io_error(std::error_code ec) {
  ContainerError e{.kind = Kind::Io};
  e.io = ec;
  return e;
}

ContainerError ContainerError::zip(std::string message) {
  ContainerError e{.kind = Kind::Zip};
  e.reason = std::move(message);
  return e;
}

// Count and limit share one integer type, so swapped arguments would still compile: the actual
// count comes first, and 10001 with a limit of 10000 reads "too many entries: 10001 (limit:
// 10000)".
ContainerError ContainerError::too_many_entries(std::uint64_t entries, std::uint64_t max_entries) {
  ContainerError e{.kind = Kind::TooManyEntries};
  e.size = entries;
  e.limit = max_entries;
  return e;
}

ContainerError ContainerError::part_too_large(std::string path, std::uint64_t size,
                                              std::uint64_t limit) {
  ContainerError e{.kind = Kind::PartTooLarge};
  e.path = std::move(path);
  e.size = size;
  e.limit = limit;
  return e;
}

// Takes no actual total: size stays 0, and the text says only which limit would be exceeded.
ContainerError ContainerError::total_too_large(std::uint64_t limit) {
  ContainerError e{.kind = Kind::TotalTooLarge};
  e.limit = limit;
  return e;
}

ContainerError ContainerError::zip_read(std::string path, std::string reason) {
  ContainerError e{.kind = Kind::ZipRead};
  e.path = std::move(path);
  e.reason = std::move(reason);
  return e;
}

ContainerError ContainerError::file_not_found(std::string path) {
  ContainerError e{.kind = Kind::FileNotFound};
  e.path = std::move(path);
  return e;
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new kind that lacks a text.
std::string ContainerError::message() const {
  switch (kind) {
    case Kind::Io:
      return fmt::format(
          "[CSIGHT_CTR_001] I/O error: {}. Suggestion: check the file path and permissions.",
          io.message());
    case Kind::Zip:
      return fmt::format(
          "[CSIGHT_CTR_002] ZIP error: {}. Suggestion: verify the file is a valid .xlsx and not "
          "corrupt.",
          reason);
    case Kind::NotZipContainer:
      return "[CSIGHT_CTR_003] not a ZIP container. Suggestion: verify the input is a ZIP-based "
             ".xlsx file.";
    case Kind::NotOpcPackage:
      return "[CSIGHT_CTR_004] not an OPC package (missing [Content_Types].xml). Suggestion: "
             "verify the file is a valid .xlsx workbook.";
    case Kind::TooManyEntries:
      return fmt::format(
          "[CSIGHT_CTR_005] archive has too many entries: {} (limit: {}). Suggestion: possible "
          "ZIP bomb; increase limits only for trusted files.",
          size, limit);
    case Kind::PartTooLarge:
      return fmt::format(
          "[CSIGHT_CTR_006] part '{}' is too large: {} bytes (limit: {} bytes). Suggestion: "
          "possible ZIP bomb; increase limits only for trusted files.",
          path, size, limit);
    case Kind::TotalTooLarge:
      return fmt::format(
          "[CSIGHT_CTR_007] total uncompressed size exceeds limit: would exceed {} bytes. "
          "Suggestion: possible ZIP bomb; increase limits only for trusted files.",
          limit);
    // Zip, ZipRead and FileNotFound share code 002, so the code alone does not tell them apart;
    // the kind does.
    case Kind::ZipRead:
      return fmt::format(
          "[CSIGHT_CTR_002] failed to read ZIP entry '{}': {}. Suggestion: the file may be "
          "corrupt or truncated.",
          path, reason);
    case Kind::FileNotFound:
      return fmt::format(
          "[CSIGHT_CTR_002] file not found in archive: {}. Suggestion: the file may be corrupt "
          "or incomplete.",
          path);
    case Kind::EncryptedPackage:
      return "[CSIGHT_CTR_008] the file is encrypted (an OLE compound file holding an EncryptedPackage "
             "stream); it cannot be read without its key. Suggestion: remove the sensitivity label or save an "
             "unencrypted copy.";
  }
  // Reached only if kind holds a value outside the enumerators; the text is then empty.
  return {};
}

std::string ContainerError::debug() const {
  switch (kind) {
    case Kind::Io: return fmt::format("Io({})", io.message());
    case Kind::Zip: return fmt::format("Zip({})", reason);
    case Kind::NotZipContainer: return "NotZipContainer";
    case Kind::NotOpcPackage: return "NotOpcPackage";
    case Kind::TooManyEntries:
      // Doubled braces print as single ones: 10001 entries against 10000 give "TooManyEntries {
      // entries: 10001, max_entries: 10000 }".
      return fmt::format("TooManyEntries {{ entries: {}, max_entries: {} }}", size, limit);
    case Kind::PartTooLarge:
      // The {:?} format quotes the path and escapes quotes and control characters in it, so an odd
      // part name stays readable and its ends are visible.
      return fmt::format("PartTooLarge {{ path: {:?}, size: {}, limit: {} }}", path, size, limit);
    case Kind::TotalTooLarge: return fmt::format("TotalTooLarge {{ limit: {} }}", limit);
    case Kind::ZipRead: return fmt::format("ZipRead {{ path: {:?}, reason: {:?} }}", path, reason);
    case Kind::FileNotFound: return fmt::format("FileNotFound {{ path: {:?} }}", path);
    case Kind::EncryptedPackage: return "EncryptedPackage";
  }
  return {};
}

}  // namespace gridlark
