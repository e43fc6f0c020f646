// Opening an archive file from disk without trusting what the path names or
// what its end record says: the file is opened without blocking (a FIFO with
// no writer cannot hang the open), anything but a regular file is refused
// before a byte is read, and the end record and the start of the central
// directory it points to are checked with a few small reads before the file
// is mapped. The file is mapped, not read: only the pages of the directory
// and of the entries that are read ever become resident, so the memory of
// an open follows the parts it reads, never the size of the file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/src/readers/container/container_error.h"

namespace gridlark {

// The error of a path that names something other than a regular file (a
// FIFO, a device, a socket); its message is "not a regular file".
[[nodiscard]] std::error_code not_regular_file_error();

// A read-only mapping of a whole archive file; unmapped on destruction.
// A file that is truncated while it is mapped cannot be read safely: the
// inputs of a diff are expected to stay as they are while it runs.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ArchiveFile(ArchiveFile&& other) noexcept;
  ArchiveFile& operator=(ArchiveFile&& other) noexcept;
  ~ArchiveFile();

  // Valid for the life of this object (moves keep the mapping).
  std::string_view bytes() const { return {data_, size_}; }

 private:
  friend std::expected<ArchiveFile, ContainerError> open_archive_file(const std::filesystem::path&);
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The file mapped, once it is known to be a regular file whose last 64 KiB
// hold a ZIP end record (zip64 included) whose central directory lies inside
// the file before it and starts with a directory header signature (an empty
// directory needs none).
// Errors: Io with the system's error (EISDIR for a directory,
// not_regular_file_error() for other non-regular files); NotZipContainer for
// a file shorter than an end record, without its signature in the tail, or
// whose every end record points outside the file or at no directory, except
// EncryptedPackage for such a file that is an encrypted package
// (encrypted_package.h).
[[nodiscard]] std::expected<ArchiveFile, ContainerError> open_archive_file(
    const std::filesystem::path& path);

}  // namespace gridlark
