#include "core/src/readers/vba/decompress.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace gridlark {
namespace {

constexpr std::size_t kChunkBytes = 4096;
constexpr unsigned kChunkSignature = 0b011;

using Kind = VbaDecompressError::Kind;

std::unexpected<VbaDecompressError> fail(Kind kind, std::size_t offset) {
  return std::unexpected(VbaDecompressError{kind, offset});
}

unsigned read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// Bits of a copy token that hold the offset: enough to reach back over the
// `produced` bytes of the chunk so far, at least 4 and at most 12.
unsigned offset_bits(std::size_t produced) {
  unsigned bits = 4;
  while ((std::size_t{1} << bits) < produced) ++bits;
  return bits;
}

// Copies `length` bytes that start `back` bytes behind `dst`, where the copy
// may overlap what it writes: the bytes repeat with period `back`, so each
// step copies from whole periods behind and the span doubles.
void copy_back(char* dst, std::size_t back, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::size_t period = back * ((back + done) / back);
    const std::size_t n = std::min(length - done, period);
    std::memcpy(dst + done, dst + done - period, n);
    done += n;
  }
}

// One compressed chunk's token sequences, `data` being the bytes after the
// header; appends at most 4096 bytes to `out`.
std::expected<void, VbaDecompressError> decompress_tokens(std::string_view data,
                                                          std::size_t data_offset,
                                                          std::string& out) {
  const std::size_t chunk_start = out.size();
  out.resize(chunk_start + kChunkBytes);
  char* chunk = out.data() + chunk_start;
  std::size_t produced = 0;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const auto flags = static_cast<unsigned char>(data[pos++]);
    for (int token = 0; token < 8 && pos < data.size(); ++token) {
      if ((flags & (1u << token)) == 0) {
        if (produced == kChunkBytes) return fail(Kind::ChunkOverflow, data_offset + pos);
        chunk[produced++] = data[pos++];
        continue;
      }
      if (pos + 2 > data.size()) return fail(Kind::Truncated, data_offset + pos);
      const unsigned value = read_u16(data, pos);
      if (produced == 0) return fail(Kind::BadCopyToken, data_offset + pos);
      const unsigned bits = offset_bits(produced);
      const unsigned length_mask = 0xFFFFu >> bits;
      const std::size_t length = (value & length_mask) + 3;
      const std::size_t back = (value >> (16 - bits)) + 1;
      if (back > produced) return fail(Kind::BadCopyToken, data_offset + pos);
      if (produced + length > kChunkBytes) return fail(Kind::ChunkOverflow, data_offset + pos);
      copy_back(chunk + produced, back, length);
      produced += length;
      pos += 2;
    }
  }
  out.resize(chunk_start + produced);
  return {};
}

}  // namespace

std::string VbaDecompressError::message() const {
  switch (kind) {
    case Kind::BadSignature:
      return "compressed container does not start with signature byte 0x01";
    case Kind::BadChunkSignature:
      return fmt::format("bad compressed chunk signature at offset {}", offset);
    case Kind::BadRawChunk:
      return fmt::format("uncompressed chunk at offset {} does not hold 4096 bytes", offset);
    case Kind::Truncated:
      return fmt::format("compressed data truncated at offset {}", offset);
    case Kind::BadCopyToken:
      return fmt::format("copy token at offset {} reaches before its chunk", offset);
    case Kind::ChunkOverflow:
      return fmt::format("chunk at offset {} decompresses to more than 4096 bytes", offset);
    case Kind::TooLarge:
      return fmt::format("decompressed data exceeds the limit (at offset {})", offset);
  }
  return "compressed data invalid";
}

std::expected<std::string, VbaDecompressError> decompress_vba_container(
    std::string_view compressed, std::uint64_t max_output) {
  if (compressed.empty() || compressed[0] != '\x01') return fail(Kind::BadSignature, 0);
  std::string out;
  std::size_t pos = 1;
  while (pos < compressed.size()) {
    if (pos + 2 > compressed.size()) return fail(Kind::Truncated, pos);
    const unsigned header = read_u16(compressed, pos);
    if (((header >> 12) & 0b111) != kChunkSignature) return fail(Kind::BadChunkSignature, pos);
    const std::size_t chunk_size = (header & 0x0FFFu) + 3;  // header included
    const bool is_compressed = (header & 0x8000u) != 0;
    if (!is_compressed && chunk_size != kChunkBytes + 2) return fail(Kind::BadRawChunk, pos);
    if (pos + chunk_size > compressed.size()) return fail(Kind::Truncated, pos);
    if (is_compressed) {
      auto tokens = decompress_tokens(compressed.substr(pos + 2, chunk_size - 2), pos + 2, out);
      if (!tokens) return std::unexpected(tokens.error());
    } else {
      out.append(compressed.substr(pos + 2, kChunkBytes));
    }
    // Tested per chunk, so the buffer never holds more than the cap plus one
    // chunk.
    if (out.size() > max_output) return fail(Kind::TooLarge, pos);
    pos += chunk_size;
  }
  return out;
}

}  // namespace gridlark
