#include "core/src/container/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/src/common/page_hints.h"

namespace gridlark {
namespace {

// The end record is 22 bytes and may be followed by a comment of up to
// 65535 bytes: its signature lies in this many bytes at the end.
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kTailBytes = kEndRecordBytes + 0xffff;
constexpr std::string_view kEndRecordSignature = "PK\x05\x06";

class NotRegularFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "gridlark.input"; }
  std::string message(int) const override { return "not a regular file"; }
};

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

std::error_code last_error() { return {errno, std::generic_category()}; }

// Reads exactly `length` bytes at `offset`; a short file or a read error is
// an Io error.
std::expected<void, ContainerError> read_at(int fd, char* into, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, into + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ContainerError::io_error(last_error()));
    if (n == 0) return std::unexpected(ContainerError::io_error(std::make_error_code(std::errc::io_error)));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::error_code not_regular_file_error() {
  static const NotRegularFileCategory category;
  return {1, category};
}

std::expected<ArchiveFileBytes, ContainerError> read_archive_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ContainerError::io_error(last_error()));
  const FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ContainerError::io_error(last_error()));
  if (S_ISDIR(st.st_mode)) {
    return std::unexpected(ContainerError::io_error(std::make_error_code(std::errc::is_a_directory)));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(ContainerError::io_error(not_regular_file_error()));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kEndRecordBytes) return std::unexpected(ContainerError::not_zip());
  if (size > SIZE_MAX) return std::unexpected(ContainerError::io_error(std::make_error_code(std::errc::file_too_large)));

  const std::size_t length = static_cast<std::size_t>(size);
  const std::size_t tail_length = length < kTailBytes ? length : kTailBytes;
  std::string tail(tail_length, '\0');
  if (auto r = read_at(fd, tail.data(), tail_length, static_cast<off_t>(length - tail_length)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (tail.rfind(kEndRecordSignature) == std::string::npos) return std::unexpected(ContainerError::not_zip());

  // Not zero-filled, and on huge pages where the system has them: the read
  // writes every byte, and first touches of fresh memory are a large part
  // of the cost of opening a big workbook.
  ArchiveFileBytes file{std::make_unique_for_overwrite<char[]>(length), length};
  advise_huge_pages(file.bytes.get(), length);
  if (auto r = read_at(fd, file.bytes.get(), length, 0); !r) return std::unexpected(std::move(r.error()));
  return file;
}

}  // namespace gridlark
