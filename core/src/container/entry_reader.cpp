/*
 * Reads one archive entry and checks it against its recorded size and checksum. read_some delivers
 * it in pieces and read_all returns whatever is left; both advance got_, the count of bytes
 * delivered, and set ended_ once the end is verified. Bytes come from libzip through read_into,
 * and check_end must then run at the recorded size. A read_all from the very start first tries to
 * inflate everything at once with libdeflate and falls back to libzip if that fails.
 */
#include "core/src/container/entry_reader.h"

#include <libdeflate.h>
#include <zip.h>

#include <fmt/format.h>

#include "core/src/common/page_hints.h"

namespace gridlark::detail {
namespace {

// True when the data inflates to exactly `size` bytes with the recorded
// checksum.
bool inflate_whole(const DeflatedData& deflated, char* out, std::size_t size) {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) return false;
  std::size_t produced = 0;
  const libdeflate_result r = libdeflate_deflate_decompress(
      decompressor.get(), deflated.data, deflated.size, out, size, &produced);
  // Because `produced` is passed, libdeflate reports success for output shorter than the buffer
  // too, so the size comparison is what rejects a short entry.
  return r == LIBDEFLATE_SUCCESS && produced == size &&
         libdeflate_crc32(0, out, size) == deflated.crc;
}

}  // namespace

void EntryReader::Closer::operator()(zip_file* file) const { zip_fclose(file); }

EntryReader::EntryReader(zip_file* file, std::string path, std::uint64_t size,
                         std::optional<DeflatedData> deflated)
    : file_(file), deflated_(deflated), path_(std::move(path)), size_(size) {}

std::expected<std::size_t, ContainerError> EntryReader::read_into(char* out, std::size_t max) {
  std::size_t filled = 0;
  // zip_fread may return fewer bytes than asked, so the loop runs until `max` is filled. An early
  // end is an error: with got_ 100, filled 20 and size_ 150 it reports 120 of 150 bytes.
  while (filled < max) {
    const zip_int64_t n = zip_fread(file_.get(), out + filled, max - filled);
    if (n < 0) return std::unexpected(ContainerError::zip_read(path_, zip_file_strerror(file_.get())));
    if (n == 0) {
      return std::unexpected(ContainerError::zip_read(
          path_, fmt::format("entry data ends after {} of its recorded {} bytes", got_ + filled,
                             size_)));
    }
    filled += static_cast<std::size_t>(n);
  }
  got_ += filled;
  return filled;
}

std::expected<void, ContainerError> EntryReader::check_end() {
  // One more byte must be refused: the directory's size is all we accept,
  // and reading to the end makes libzip verify the checksum.
  char probe = 0;
  const zip_int64_t extra = zip_fread(file_.get(), &probe, 1);
  if (extra < 0) return std::unexpected(ContainerError::zip_read(path_, zip_file_strerror(file_.get())));
  if (extra > 0) {
    return std::unexpected(ContainerError::zip_read(
        path_, fmt::format("entry holds more data than its recorded {} bytes", size_)));
  }
  ended_ = true;
  return {};
}

std::expected<std::size_t, ContainerError> EntryReader::read_some(std::string& out,
                                                                  std::size_t max) {
  if (ended_) return 0;
  // The end is verified by the call after the last byte, so a caller must read on until 0 comes
  // back to learn of a bad checksum.
  if (got_ == size_) {
    if (auto end = check_end(); !end) return std::unexpected(std::move(end.error()));
    return 0;
  }
  // With size_ 100, got_ 90 and max 64 this asks for 10 bytes.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(max, size_ - got_));
  const std::size_t old_size = out.size();
  std::expected<std::size_t, ContainerError> result = 0;
  // No zero fill: every byte of the new tail is written by the read or cut.
  out.resize_and_overwrite(old_size + want, [&](char* data, std::size_t) {
    result = read_into(data + old_size, want);
    return old_size + (result ? *result : 0);
  });
  return result;
}

std::expected<std::string, ContainerError> EntryReader::read_all() {
  const auto want = static_cast<std::size_t>(size_ - got_);
  std::string out;
  std::expected<std::size_t, ContainerError> result = 0;
  out.resize_and_overwrite(want, [&](char* data, std::size_t) {
    // Written once from start to end: huge pages save most page faults.
    advise_huge_pages(data, want);
    // libdeflate inflates from the entry's first byte, so this needs got_ == 0. On failure
    // libzip's position is untouched and read_into overwrites the buffer from its start.
    if (got_ == 0 && deflated_ && inflate_whole(*deflated_, data, want)) {
      got_ = want;
      ended_ = true;
      return want;
    }
    result = read_into(data, want);
    return result ? want : 0;
  });
  // After a whole inflate libzip still stands at the first byte, so check_end would take that byte
  // for excess data.
  if (ended_) return out;
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto end = check_end(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

}  // namespace gridlark::detail
