// Byte destinations for the JSON writers: an interface with write-all and
// flush, a buffered writer over a file descriptor and an in-memory writer.
// A writer over standard output is used while the caller holds the output
// lock, and with SIGPIPE ignored, so that a closed pipe is a write error.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark {

// An output failure as the operating system reported it.
struct OutputError {
  int os_error = 0;
  // "<description> (os error <code>)", e.g.
  // "No space left on device (os error 28)".
  std::string message() const;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Takes all of `bytes` or fails.
  [[nodiscard]] virtual std::expected<void, OutputError> write_all(std::string_view bytes) = 0;
  // Passes everything taken so far on to the destination.
  [[nodiscard]] virtual std::expected<void, OutputError> flush() = 0;
};

// Buffers up to 8192 bytes and writes them to `fd` with write(2), retrying
// short and interrupted writes. The descriptor stays the caller's. Bytes
// still buffered at destruction are written best-effort; call flush to see
// the error.
class BufferedFdWriter final : public ByteWriter {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedFdWriter(int fd);
  ~BufferedFdWriter() override;
  BufferedFdWriter(const BufferedFdWriter&) = delete;
  BufferedFdWriter& operator=(const BufferedFdWriter&) = delete;

  std::expected<void, OutputError> write_all(std::string_view bytes) override;
  std::expected<void, OutputError> flush() override;

 private:
  std::expected<void, OutputError> write_through(std::string_view bytes);

  int fd_;
  std::vector<char> buffer_;
};

// Collects everything in memory (tests and documents built before writing).
class StringWriter final : public ByteWriter {
 public:
  std::expected<void, OutputError> write_all(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }
  std::expected<void, OutputError> flush() override { return {}; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace gridlark
