#include "core/src/readers/container/archive_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/src/readers/container/encrypted_package.h"
#include "core/src/readers/container/regular_file.h"

namespace gridlark {
namespace {

// The end record is 22 bytes and may be followed by a comment of up to
// 65535 bytes: its signature lies in this many bytes at the end.
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kTailBytes = kEndRecordBytes + 0xffff;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kZip64EndRecordBytes = 56;
constexpr std::uint32_t kEndRecordSig = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSig = 0x06064b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;

class NotRegularFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "gridlark.input"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code last_error() { return {errno, std::generic_category()}; }

std::uint64_t read_le(const char* b, int width) {
  std::uint64_t v = 0;
  for (int k = width - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[k]);
  return v;
}

// Reads exactly `length` bytes at `offset`; a short file or a read error is
// an Io error.
std::expected<void, ContainerError> read_at(int fd, char* into, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ContainerError::io_error(last_error()));
    if (n == 0) return std::unexpected(ContainerError::io_error(std::make_error_code(std::errc::io_error)));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Whether the end record at `at` describes a central directory that lies
// in the file before the record and starts with a directory header (or is
// empty). A zip64 locator just before it is followed to its record, which
// must lie before the locator. Each look is a read of a few bytes.
std::expected<bool, ContainerError> end_record_fits(int fd, std::uint64_t at, const char* record) {
  std::uint64_t count = read_le(record + 10, 2);
  std::uint64_t cd_size = read_le(record + 12, 4);
  std::uint64_t cd_offset = read_le(record + 16, 4);
  std::uint64_t directory_end = at;
  if (at >= kZip64LocatorBytes) {
    char locator[kZip64LocatorBytes];
    if (auto r = read_at(fd, locator, sizeof locator, at - kZip64LocatorBytes); !r) return std::unexpected(r.error());
    if (read_le(locator, 4) == kZip64LocatorSig) {
      const std::uint64_t z64 = read_le(locator + 8, 8);
      const std::uint64_t locator_at = at - kZip64LocatorBytes;
      if (z64 > locator_at || locator_at - z64 < kZip64EndRecordBytes) return false;
      char z64_record[kZip64EndRecordBytes];
      if (auto r = read_at(fd, z64_record, sizeof z64_record, z64); !r) return std::unexpected(r.error());
      if (read_le(z64_record, 4) != kZip64EndRecordSig) return false;
      count = read_le(z64_record + 32, 8);
      cd_size = read_le(z64_record + 40, 8);
      cd_offset = read_le(z64_record + 48, 8);
      directory_end = z64;
    }
  }
  if (cd_offset > directory_end || cd_size > directory_end - cd_offset) return false;
  if (count == 0 && cd_size == 0) return true;
  if (cd_size < 4) return false;
  char signature[4];
  if (auto r = read_at(fd, signature, sizeof signature, cd_offset); !r) return std::unexpected(r.error());
  return read_le(signature, 4) == kCentralHeaderSig;
}

// Some end record in the last 64 KiB of the file fits it (the last first,
// as readers search).
std::expected<bool, ContainerError> has_fitting_end_record(int fd, std::uint64_t size) {
  const std::uint64_t tail_length = size < kTailBytes ? size : kTailBytes;
  const std::uint64_t tail_start = size - tail_length;
  std::string tail(tail_length, '\0');
  if (auto r = read_at(fd, tail.data(), tail_length, tail_start); !r) return std::unexpected(r.error());
  for (std::uint64_t at = tail_length - kEndRecordBytes + 1; at-- > 0;) {
    if (read_le(tail.data() + at, 4) != kEndRecordSig) continue;
    auto fits = end_record_fits(fd, tail_start + at, tail.data() + at);
    if (!fits) return std::unexpected(fits.error());
    if (*fits) return true;
  }
  return false;
}

// A file without a fitting end record: NotZipContainer, unless it is an
// encrypted package, which is worth its own message. Only a file that begins
// with the compound-file signature is mapped to look into it.
ContainerError not_zip_error(int fd, std::uint64_t size) {
  char head[kCompoundFileSignature.size()];
  if (size < sizeof head || !read_at(fd, head, sizeof head, 0) ||
      std::string_view(head, sizeof head) != kCompoundFileSignature) {
    return ContainerError::not_zip();
  }
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return ContainerError::not_zip();
  const bool encrypted = is_encrypted_package(std::string_view(static_cast<const char*>(mapped), size));
  ::munmap(mapped, static_cast<std::size_t>(size));
  return encrypted ? ContainerError::encrypted_package() : ContainerError::not_zip();
}

}  // namespace

std::error_code not_regular_file_error() {
  static const NotRegularFileCategory category;
  return {1, category};
}

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ArchiveFile::~ArchiveFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

std::expected<ArchiveFile, ContainerError> open_archive_file(const std::filesystem::path& path) {
  std::expected<RegularFile, FileReadError> opened = open_regular_file(path, true);
  if (!opened) {
    const FileReadError& error = opened.error();
    if (error.kind == FileReadError::Kind::Os) {
      return std::unexpected(ContainerError::io_error({error.os_error, std::generic_category()}));
    }
    return std::unexpected(ContainerError::io_error(
        error.directory ? std::make_error_code(std::errc::is_a_directory) : not_regular_file_error()));
  }
  const int fd = opened->fd();
  const std::uint64_t size = opened->size();
  if (size < kEndRecordBytes) return std::unexpected(ContainerError::not_zip());
  if (size > SIZE_MAX) return std::unexpected(ContainerError::io_error(std::make_error_code(std::errc::file_too_large)));

  auto fitting = has_fitting_end_record(fd, size);
  if (!fitting) return std::unexpected(std::move(fitting.error()));
  if (!*fitting) return std::unexpected(not_zip_error(fd, size));

  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(ContainerError::io_error(last_error()));
  ArchiveFile file;
  file.data_ = static_cast<const char*>(mapped);
  file.size_ = static_cast<std::size_t>(size);
  return file;
}

}  // namespace gridlark
