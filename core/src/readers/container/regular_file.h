// Opening and reading a file without trusting what its path names: the file
// is opened without blocking (a FIFO or a device never stalls the open or a
// read) and must be a regular file. Read whole, or as a hash of its bytes,
// it is also opened without following a link, as a file of a project folder
// must be whatever a directory listing said it was, and it is read to at
// most the size it had when it was opened, so neither a file that grows
// meanwhile nor one whose stated size is wrong (a /proc file) is read
// without end.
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
  bool directory = false;  // NotRegular: the path names a directory
  std::uint64_t size = 0;  // TooLarge: the size seen at the open

  // Os: the system's text ("No such file or directory"); NotRegular: "not a
  // regular file"; TooLarge: "{size} bytes".
  [[nodiscard]] std::string message() const;
};

// An open regular file; closed on destruction.
class RegularFile {
 public:
  RegularFile(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }  // as examined after opening

 private:
  friend std::expected<RegularFile, FileReadError> open_regular_file(const std::filesystem::path&, bool);
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// `path` opened for reading without blocking; a link in the last component
// is followed only when `follow_link` is set. Fails with Os when it cannot
// be opened or examined (ELOOP for a link not followed), NotRegular for a
// directory, FIFO, device or socket.
[[nodiscard]] std::expected<RegularFile, FileReadError> open_regular_file(const std::filesystem::path& path,
                                                                          bool follow_link);

// The bytes of `path`, unchanged, up to the size it had when opened. Fails
// with Os when it cannot be opened, examined or read (a link in the last
// component gives ELOOP), NotRegular for a directory, FIFO, device or
// socket, TooLarge when `cap` is given and that size is more than `cap`
// bytes (equal is allowed).
[[nodiscard]] std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                          std::optional<std::uint64_t> cap);

// The XXH3-64 (seed 0) of the bytes of `path` up to the size it had when
// opened, read piece by piece so that memory never follows the file's size;
// 0 for an empty file. Opens and fails like read_regular_file, without a cap.
[[nodiscard]] std::expected<std::uint64_t, FileReadError> hash_regular_file(const std::filesystem::path& path);

}  // namespace gridlark
