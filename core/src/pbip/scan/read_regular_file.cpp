/*
 * Reads or hashes a file through a descriptor that is opened and examined once. Both public
 * functions start with open_regular_file, which refuses everything but regular files, then loop
 * over read(). The size seen at opening serves for an early refusal and a first buffer size, not
 * as the length to read. The descriptor closes itself on every return path.
 */
#include "core/src/pbip/scan/read_regular_file.h"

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

#include "core/src/common/check.h"

namespace gridlark {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left with -1, which the destructor skips, so the descriptor is closed once.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileReadError os_error(int code) { return FileReadError{.kind = FileReadError::Kind::Os, .os_error = code}; }

struct OpenFile {
  Fd fd;
  std::uint64_t size = 0;  // as examined after opening
};

// Opened without following a link or blocking, and known to be a regular file.
std::expected<OpenFile, FileReadError> open_regular_file(const std::filesystem::path& path) {
  // O_NOFOLLOW makes a link in the last component fail, O_NONBLOCK lets a FIFO open without
  // waiting for a writer, and O_CLOEXEC keeps the descriptor out of programs started by exec.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(os_error(errno));
  struct stat info {};
  // Examining the descriptor, not the path, ties the answer to the file that will be read, even if
  // the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{.kind = FileReadError::Kind::NotRegular});
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

struct Xxh3StateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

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
  std::expected<OpenFile, FileReadError> file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  const Fd& fd = file->fd;
  const std::uint64_t stat_size = file->size;
  if (cap && stat_size > *cap) {
    return std::unexpected(FileReadError{.kind = FileReadError::Kind::TooLarge, .size = stat_size});
  }
  // A regular file never blocks; reading to end of file (not to the size
  // seen) keeps a file that grows meanwhile within the cap.
  const std::uint64_t limit = cap ? *cap + 1 : UINT64_MAX;
  std::string bytes;
  // With a cap of 10 the limit is 11: a file that grows from 10 to 20 bytes is read up to byte 11
  // and then refused.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stat_size, limit)));
  std::size_t filled = 0;
  for (;;) {
    // Growth must come before the read, since a read of zero bytes returns 0 and would pass for
    // the end of the file. Unless the limit is lower, a size seen as 0 starts with 4096 bytes and
    // 5000 doubles to 10000.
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
  // Drops the unused tail left by doubling or by a file that shrank.
  bytes.resize(filled);
  if (cap && filled > *cap) {
    // The file grew past the cap after it was examined.
    return std::unexpected(FileReadError{.kind = FileReadError::Kind::TooLarge, .size = limit});
  }
  return bytes;
}

std::expected<std::uint64_t, FileReadError> hash_regular_file(const std::filesystem::path& path) {
  std::expected<OpenFile, FileReadError> file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  const std::unique_ptr<XXH3_state_t, Xxh3StateFree> state(XXH3_createState());
  GL_CHECK(state != nullptr, "the hash state is allocated");
  XXH3_64bits_reset(state.get());
  std::vector<char> piece(std::size_t{1} << 16);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file->fd.get(), piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    XXH3_64bits_update(state.get(), piece.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  // XXH3 gives empty input a non-zero digest, so the byte count decides the 0.
  return total == 0 ? 0 : XXH3_64bits_digest(state.get());
}

}  // namespace gridlark
