// The bounded read of one archive entry, shared by whole reads and streams:
// the entry yields exactly its recorded uncompressed size or the read fails.
// After the last recorded byte one more byte is requested, so an entry that
// holds more data is refused and libzip gets to verify the checksum.
//
// A DEFLATE entry whose data lies in the archive's bytes is streamed by
// ISA-L straight from those bytes, checksummed as it inflates, without
// libzip's layers (whose zlib inflate and separate checksum cost the
// inflating thread more than twice as much). Anything but a clean stream of exactly the recorded size with
// the recorded checksum goes back to libzip from the first byte not yet
// handed out, so libzip's errors stay the reader's errors.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/src/readers/container/container_error.h"

struct zip_file;
struct inflate_state;

namespace gridlark::detail {

// The raw DEFLATE data of an entry inside the archive's bytes, with the
// directory's checksum, for inflating it in one call.
struct DeflatedData {
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint32_t crc = 0;
  // The data lies in a read-only mapping of the archive file: the pages
  // inflated from may leave the resident memory, the file keeps them.
  bool file_mapped = false;
};

// An entry that passed the container's checks (limits, method, header).
struct EntryRef {
  std::uint64_t index = 0;
  std::uint64_t size = 0;  // recorded uncompressed size
  std::string path;
  // Set for a DEFLATE entry whose data lies where its headers say.
  std::optional<DeflatedData> deflated;
};

class EntryReader {
 public:
  EntryReader(zip_file* file, std::string path, std::uint64_t size,
              std::optional<DeflatedData> deflated = std::nullopt);

  // Appends at most `max` (> 0) further bytes to `out` and gives their
  // number; 0 once every recorded byte was delivered and the end checked.
  // Errors: ZipRead when the data is corrupt (a checksum mismatch included),
  // ends before the recorded size, or holds more.
  [[nodiscard]] std::expected<std::size_t, ContainerError> read_some(std::string& out,
                                                                     std::size_t max);
  // Every byte from here to the end, in one exact-size buffer. Same errors.
  // A whole DEFLATE entry is inflated by libdeflate in one call and checked
  // against its size and checksum; anything but a clean result is read
  // again through libzip, whose errors stay the reader's errors.
  [[nodiscard]] std::expected<std::string, ContainerError> read_all();

  std::uint64_t delivered() const { return got_; }

 private:
  struct Closer {
    void operator()(zip_file* file) const;
  };
  struct InflateEnd {
    void operator()(inflate_state* state) const;
  };
  [[nodiscard]] std::expected<std::size_t, ContainerError> read_into(char* out, std::size_t max);
  [[nodiscard]] std::expected<void, ContainerError> check_end();
  // Sets up the direct stream, where the entry allows one.
  void start_direct();
  // Drops the pages of a file-mapped entry's data that the direct stream
  // has inflated from, a few at a time: the read of a large sheet would else
  // hold the whole compressed part resident to its end.
  void drop_inflated_input();
  // The direct stream's next `max` bytes into `out`, or none when it is
  // given up (the caller then reads through libzip).
  std::optional<std::size_t> inflate_directly(char* out, std::size_t max);
  // Leaves the direct stream: libzip reads and drops the bytes already
  // handed out.
  [[nodiscard]] std::expected<void, ContainerError> resume_through_libzip();

  std::unique_ptr<zip_file, Closer> file_;
  std::unique_ptr<inflate_state, InflateEnd> direct_;  // heap: large, and kept in place
  bool direct_tried_ = false;
  const char* dropped_to_ = nullptr;  // the direct stream's input dropped below here
  std::optional<DeflatedData> deflated_;
  std::string path_;
  std::uint64_t size_ = 0;
  std::uint64_t got_ = 0;
  bool ended_ = false;
};

}  // namespace gridlark::detail
