#include "core/src/readers/container/entry_reader.h"

#include <libdeflate.h>
#include <zip.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/src/model/common/page_hints.h"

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
  return r == LIBDEFLATE_SUCCESS && produced == size &&
         libdeflate_crc32(0, out, size) == deflated.crc;
}

#if defined(__x86_64__)
__attribute__((target("avx"))) void zero_upper_vector_halves() { _mm256_zeroupper(); }
#endif

// One call of ISA-L's inflate; every call goes through here. Its AVX code
// returns with the upper halves of the vector registers still in use, and
// until they are cleared every legacy SSE instruction the thread runs (the
// compiler's copies and all scalar floating point, as in the scans that read
// what was inflated) pays a penalty: a shared-string scan ran at half its
// speed. Only a processor with AVX can be left so.
int inflate_step(inflate_state& state) {
  const int inflated = isal_inflate(&state);
#if defined(__x86_64__)
  static const bool has_avx = __builtin_cpu_supports("avx");
  if (has_avx) zero_upper_vector_halves();
#endif
  return inflated;
}

// Bytes dropped per read while libzip catches up with the direct stream.
constexpr std::size_t kSkipChunk = std::size_t{1} << 16;

// Inflated input is dropped from the resident memory this many bytes at a
// time, a few calls per part.
constexpr std::uintptr_t kDropInputBytes = std::uintptr_t{1} << 20;

}  // namespace

void EntryReader::Closer::operator()(zip_file* file) const { zip_fclose(file); }

void EntryReader::InflateEnd::operator()(inflate_state* state) const { delete state; }

EntryReader::EntryReader(zip_file* file, std::string path, std::uint64_t size,
                         std::optional<DeflatedData> deflated)
    : file_(file), deflated_(deflated), path_(std::move(path)), size_(size) {}

void EntryReader::start_direct() {
  direct_tried_ = true;
  // ISA-L counts its input in 32-bit units; larger data goes through libzip.
  if (!deflated_ || deflated_->size > std::numeric_limits<std::uint32_t>::max()) return;
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP_NO_HDR;  // raw DEFLATE; the CRC-32 of the output kept in `crc`
  // ISA-L only reads its input, which points into the archive.
  state->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(deflated_->data));
  state->avail_in = static_cast<std::uint32_t>(deflated_->size);
  direct_.reset(state.release());
  dropped_to_ = deflated_->data;
}

void EntryReader::drop_inflated_input() {
  if (!deflated_->file_mapped) return;
  const char* const read_to = reinterpret_cast<const char*>(direct_->next_in);
  if (static_cast<std::size_t>(read_to - dropped_to_) < kDropInputBytes) return;
  // Whole pages only: those around the data hold other entries' bytes,
  // read again from the file should they be wanted.
  const auto end = reinterpret_cast<std::uintptr_t>(read_to) & ~(kDropInputBytes - 1);
  const auto begin = reinterpret_cast<std::uintptr_t>(dropped_to_) & ~std::uintptr_t{4095};
  if (end <= begin) return;
  drop_file_pages(reinterpret_cast<const void*>(begin), end - begin);
  dropped_to_ = reinterpret_cast<const char*>(end);
}

std::optional<std::size_t> EntryReader::inflate_directly(char* out, std::size_t max) {
  inflate_state& z = *direct_;
  std::size_t produced = 0;
  while (produced < max && z.block_state != ISAL_BLOCK_FINISH) {
    const std::size_t room =
        std::min<std::size_t>(max - produced, std::numeric_limits<std::uint32_t>::max());
    z.next_out = reinterpret_cast<std::uint8_t*>(out + produced);
    z.avail_out = static_cast<std::uint32_t>(room);
    const int inflated = inflate_step(z);
    if (inflated != ISAL_DECOMP_OK) return std::nullopt;
    produced += room - z.avail_out;
    // Room left yet no end: the data ran out before the recorded size.
    if (z.avail_out != 0 && z.block_state != ISAL_BLOCK_FINISH) return std::nullopt;
  }
  if (produced < max) return std::nullopt;  // the data ends before the recorded size
  if (got_ + produced == size_) {
    // The end: the stream must stop here, and the checksum agree.
    std::uint8_t probe = 0;
    if (z.block_state != ISAL_BLOCK_FINISH) {
      z.next_out = &probe;
      z.avail_out = 1;
      const int inflated = inflate_step(z);
      if (inflated != ISAL_DECOMP_OK || z.block_state != ISAL_BLOCK_FINISH || z.avail_out != 1) {
        return std::nullopt;
      }
    }
    if (z.crc != deflated_->crc) return std::nullopt;
    ended_ = true;
  }
  drop_inflated_input();
  return produced;
}

std::expected<void, ContainerError> EntryReader::resume_through_libzip() {
  direct_.reset();
  // libzip reads from the first byte again; the bytes handed out are read
  // and dropped, with libzip's own errors should they fail.
  const std::uint64_t handed = got_;
  got_ = 0;
  std::string dropped(static_cast<std::size_t>(std::min<std::uint64_t>(handed, kSkipChunk)), '\0');
  while (got_ < handed) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(handed - got_, dropped.size()));
    if (auto read = read_into(dropped.data(), n); !read) return std::unexpected(std::move(read.error()));
  }
  return {};
}

std::expected<std::size_t, ContainerError> EntryReader::read_into(char* out, std::size_t max) {
  std::size_t filled = 0;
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
  if (got_ == size_) {
    if (auto end = check_end(); !end) return std::unexpected(std::move(end.error()));
    return 0;
  }
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(max, size_ - got_));
  const std::size_t old_size = out.size();
  std::expected<std::size_t, ContainerError> result = 0;
  // No zero fill: every byte of the new tail is written by the read or cut.
  if (!direct_tried_ && got_ == 0) start_direct();
  out.resize_and_overwrite(old_size + want, [&](char* data, std::size_t) {
    if (direct_) {
      if (const std::optional<std::size_t> n = inflate_directly(data + old_size, want)) {
        got_ += *n;
        result = *n;
        return old_size + *n;
      }
      if (auto resumed = resume_through_libzip(); !resumed) {
        result = std::unexpected(std::move(resumed.error()));
        return old_size;
      }
    }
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
    if (got_ == 0 && deflated_ && inflate_whole(*deflated_, data, want)) {
      if (deflated_->file_mapped) drop_file_pages(deflated_->data, deflated_->size);
      got_ = want;
      ended_ = true;
      return want;
    }
    if (direct_) {
      if (auto resumed = resume_through_libzip(); !resumed) {
        result = std::unexpected(std::move(resumed.error()));
        return std::size_t{0};
      }
    }
    result = read_into(data, want);
    return result ? want : 0;
  });
  if (ended_) return out;
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto end = check_end(); !end) return std::unexpected(std::move(end.error()));
  return out;
}

}  // namespace gridlark::detail
