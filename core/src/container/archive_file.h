// Reading an archive file from disk without trusting what the path names:
// the file is opened without blocking (a FIFO with no writer cannot hang the
// open), anything but a regular file is refused before a byte is read, and
// a file without a ZIP end record near its end is refused after reading only
// that tail, so a huge file that is no archive costs constant memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/src/container/container_error.h"

namespace gridlark {

// The error of a path that names something other than a regular file (a
// FIFO, a device, a socket); its message is "not a regular file".
[[nodiscard]] std::error_code not_regular_file_error();

struct ArchiveFileBytes {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// The whole file, once it is known to be a regular file whose last 64 KiB
// hold a ZIP end-of-central-directory signature.
// Errors: Io with the system's error (EISDIR for a directory,
// not_regular_file_error() for other non-regular files); NotZipContainer for
// a file shorter than an end record or without its signature in the tail.
[[nodiscard]] std::expected<ArchiveFileBytes, ContainerError> read_archive_file(
    const std::filesystem::path& path);

}  // namespace gridlark
