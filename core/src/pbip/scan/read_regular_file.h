// Reading one file of a project folder, whole or as a hash of its bytes,
// without trusting what a directory listing said about it: the file is opened without following a
// link and without blocking (a FIFO or a device never stalls the read), must
// be a regular file, and is read up to a cap plus one byte, so a file that
// grows after it was looked at is still refused in bounded memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace gridlark {

struct FileReadError {
  enum class Kind { Os, NotRegular, TooLarge };
  Kind kind = Kind::Os;
  int os_error = 0;        // Os: the errno value
  std::uint64_t size = 0;  // TooLarge: the size seen (at least cap + 1)

  // Os: the system's text ("No such file or directory"); NotRegular: "not a
  // regular file"; TooLarge: "{size} bytes".
  [[nodiscard]] std::string message() const;
};

// The bytes of `path`, unchanged. Fails with Os when it cannot be opened,
// examined or read (a link in the last component gives ELOOP), NotRegular
// for a directory, FIFO, device or socket, TooLarge when `cap` is given and
// the file holds more than `cap` bytes (equal is allowed).
[[nodiscard]] std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                          std::optional<std::uint64_t> cap);

// The XXH3-64 (seed 0) of the bytes of `path`, read piece by piece so that
// memory never follows the file's size; 0 for an empty file. Opens and fails
// like read_regular_file, without a cap.
[[nodiscard]] std::expected<std::uint64_t, FileReadError> hash_regular_file(const std::filesystem::path& path);

}  // namespace gridlark
