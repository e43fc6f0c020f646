// Errors of reading a ZIP archive under size limits. Each kind carries the
// evidence its text shows; `message()` is the user-facing text with its
// bracketed code.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace gridlark {

// What one archive may claim to need. The same limits guard workbook and
// Power BI packages and the archives nested inside a DataMashup.
//
// A part read whole is held whole, so its size bounds memory. A part read as
// a stream (a worksheet) is held only a window at a time: its size bounds
// time, not memory, and the limits for it are those of the largest sheets
// the application writes. Streamed parts count in a total of their own.
struct ContainerLimits {
  std::uint64_t max_entries = 10000;
  std::uint64_t max_part_uncompressed_bytes = 104857600;     // 100 MiB
  std::uint64_t max_total_uncompressed_bytes = 524288000;    // 500 MiB
  std::uint64_t max_streamed_part_uncompressed_bytes = std::uint64_t{4} << 30;   // 4 GiB
  std::uint64_t max_streamed_total_uncompressed_bytes = std::uint64_t{16} << 30; // 16 GiB
};

struct ContainerError {
  enum class Kind : std::uint8_t {
    Io,
    Zip,
    NotZipContainer,
    NotOpcPackage,
    TooManyEntries,
    PartTooLarge,
    TotalTooLarge,
    ZipRead,
    FileNotFound,
    // An OLE compound file holding an "EncryptedPackage" stream: a package
    // encrypted with a password or a sensitivity label.
    EncryptedPackage,
  };

  Kind kind = Kind::Zip;
  // Io: the operating system's error.
  std::error_code io;
  // Zip: the archive reader's message; ZipRead: the reason.
  std::string reason;
  // PartTooLarge, ZipRead, FileNotFound: the part name.
  std::string path;
  // TooManyEntries: the entry count; PartTooLarge: the recorded size.
  std::uint64_t size = 0;
  // TooManyEntries, PartTooLarge, TotalTooLarge: the limit.
  std::uint64_t limit = 0;

  static ContainerError io_error(std::error_code ec);
  static ContainerError zip(std::string message);
  static ContainerError not_zip() { return {.kind = Kind::NotZipContainer}; }
  static ContainerError not_opc() { return {.kind = Kind::NotOpcPackage}; }
  static ContainerError encrypted_package() { return {.kind = Kind::EncryptedPackage}; }
  static ContainerError too_many_entries(std::uint64_t entries, std::uint64_t max_entries);
  static ContainerError part_too_large(std::string path, std::uint64_t size, std::uint64_t limit);
  static ContainerError total_too_large(std::uint64_t limit);
  static ContainerError zip_read(std::string path, std::string reason);
  static ContainerError file_not_found(std::string path);

  // The user-facing text, e.g. "[CSIGHT_CTR_003] not a ZIP container.
  // Suggestion: verify the input is a ZIP-based .xlsx file.". The Io text
  // already holds the operating system's message, so a chain printer shows
  // this text alone and no separate cause.
  std::string message() const;
  // The variant and its fields by name, for test failures and debugging.
  std::string debug() const;
};

}  // namespace gridlark
