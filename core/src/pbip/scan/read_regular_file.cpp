#include "core/src/pbip/scan/read_regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace gridlark {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileReadError os_error(int code) { return FileReadError{.kind = FileReadError::Kind::Os, .os_error = code}; }

}  // namespace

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
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(os_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{.kind = FileReadError::Kind::NotRegular});
  const auto stat_size = static_cast<std::uint64_t>(info.st_size);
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
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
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

}  // namespace gridlark
