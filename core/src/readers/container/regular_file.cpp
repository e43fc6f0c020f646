/*
 * Opens a path, checks through the open descriptor that it is a regular file, and reads its bytes
 * whole or feeds them to a hash. open_regular_file does the opening for both readers and returns a
 * RegularFile, whose destructor closes the descriptor, so no return path has to. The size taken at
 * the open bounds both read loops, and failures travel back as a FileReadError, whose text is
 * built only when message() is called.
 */
#include "core/src/readers/container/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <xxhash.h>

#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

FileReadError os_error(int code) { return FileReadError{.kind = FileReadError::Kind::Os, .os_error = code}; }

struct Xxh3StateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

// Leaves -1 in `other`, which its destructor skips, so the descriptor is closed once.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<RegularFile, FileReadError> open_regular_file(const std::filesystem::path& path,
                                                            bool follow_link) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(os_error(errno));
  // Owns the descriptor before the checks below, so their failing returns close it; errno is read
  // before that close can change it.
  RegularFile file(fd, 0);
  struct stat info {};
  // Examining the descriptor rather than the path describes the very file that was opened, even if
  // the path is renamed meanwhile.
  if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(
        FileReadError{.kind = FileReadError::Kind::NotRegular, .directory = S_ISDIR(info.st_mode)});
  }
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::string FileReadError::message() const {
  switch (kind) {
    case Kind::Os:
      return std::error_code(os_error, std::generic_category()).message();
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return fmt::format("{} bytes", size);
  }
  return "";
}

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                            std::optional<std::uint64_t> cap) {
  std::expected<RegularFile, FileReadError> file = open_regular_file(path, false);
  if (!file) return std::unexpected(file.error());
  const int fd = file->fd();
  const std::uint64_t stat_size = file->size();
  if (cap && stat_size > *cap) {
    return std::unexpected(FileReadError{.kind = FileReadError::Kind::TooLarge, .size = stat_size});
  }
  // At most the size seen at the open: a file whose stated size is not what
  // it yields (the files of /proc) or one that grows meanwhile is never read
  // without end, nor past the cap.
  std::string bytes(static_cast<std::size_t>(stat_size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // One read may yield less than was asked, so the next continues at `filled`: 6 of 10 bytes,
    // then the remaining 4.
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // A file that shrank ends the loop early; this drops the zero bytes that were not filled.
  bytes.resize(filled);
  return bytes;
}

std::expected<std::uint64_t, FileReadError> hash_regular_file(const std::filesystem::path& path) {
  std::expected<RegularFile, FileReadError> file = open_regular_file(path, false);
  if (!file) return std::unexpected(file.error());
  const std::unique_ptr<XXH3_state_t, Xxh3StateFree> state(XXH3_createState());
  GL_CHECK(state != nullptr, "the hash state is allocated");
  XXH3_64bits_reset(state.get());
  std::vector<char> piece(std::size_t{1} << 16);
  std::uint64_t total = 0;
  // At most the size seen at the open, as read_regular_file reads.
  while (total < file->size()) {
    // A file of 70000 bytes is read as 65536 and then 4464.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file->size() - total));
    const ssize_t got = ::read(file->fd(), piece.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    XXH3_64bits_update(state.get(), piece.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  // Also 0 when a file that had a size yields no byte; XXH3 itself hashes empty input to a nonzero
  // value.
  return total == 0 ? 0 : XXH3_64bits_digest(state.get());
}

}  // namespace gridlark
