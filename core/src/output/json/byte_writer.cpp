/*
 * Collects small writes in a buffer and passes them to a file descriptor in larger pieces.
 * write_all, flush and the destructor hand bytes to one loop that repeats write(2) until nothing
 * is left or an error occurs.
 */
#include "core/src/output/json/byte_writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace gridlark {

std::string OutputError::message() const {
  char text[256];
  // GNU strerror_r returns the text, which may or may not be `text`.
  const char* description = strerror_r(os_error, text, sizeof text);
  return fmt::format("{} (os error {})", description, os_error);
}

BufferedFdWriter::BufferedFdWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

BufferedFdWriter::~BufferedFdWriter() {
  if (!buffer_.empty()) (void)write_through(std::string_view(buffer_.data(), buffer_.size()));
}

std::expected<void, OutputError> BufferedFdWriter::write_all(std::string_view bytes) {
  // With 8000 bytes held, a piece of 300 would exceed 8192, so the 8000 go out first and the 300
  // are then buffered.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!buffer_.empty()) {
      auto written = write_through(std::string_view(buffer_.data(), buffer_.size()));
      // Cleared even after a failure, so the destructor does not send the same bytes again.
      buffer_.clear();
      if (!written) return written;
    }
    // A piece as large as the buffer gains nothing from copying.
    if (bytes.size() >= kBufferSize) return write_through(bytes);
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<void, OutputError> BufferedFdWriter::flush() {
  if (buffer_.empty()) return {};
  auto written = write_through(std::string_view(buffer_.data(), buffer_.size()));
  buffer_.clear();
  return written;
}

std::expected<void, OutputError> BufferedFdWriter::write_through(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OutputError{errno});
    }
    // A short write took `n` bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace gridlark
