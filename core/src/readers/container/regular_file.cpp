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
  RegularFile file(fd, 0);
  struct stat info {};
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
  // A regular file never blocks; reading to end of file (not to the size
  // seen) keeps a file that grows meanwhile within the cap.
  const std::uint64_t limit = cap ? *cap + 1 : UINT64_MAX;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stat_size, limit)));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(bytes.size() * 2, 4096))));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  if (cap && filled > *cap) {
    // The file grew past the cap after it was examined.
    return std::unexpected(FileReadError{.kind = FileReadError::Kind::TooLarge, .size = limit});
  }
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
  for (;;) {
    const ssize_t got = ::read(file->fd(), piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    XXH3_64bits_update(state.get(), piece.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  return total == 0 ? 0 : XXH3_64bits_digest(state.get());
}

}  // namespace gridlark
