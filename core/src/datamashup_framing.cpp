#include "core/src/datamashup_framing.h"

#include <sodium.h>

#include <algorithm>

namespace gridlark {

namespace {

bool is_base64_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::uint32_t read_u32_le(std::string_view bytes, std::uint64_t pos) {
  const auto byte = [&](std::uint64_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  return byte(pos) | byte(pos + 1) << 8 | byte(pos + 2) << 16 | byte(pos + 3) << 24;
}

struct Chunk {
  std::vector<std::uint8_t> bytes;
  std::uint64_t next = 0;
};

// The `length` bytes at `pos`, or none when they do not fit. Positions are
// 64-bit so a length of 0xFFFFFFFF cannot wrap past the end.
std::optional<Chunk> read_length_prefixed_chunk(std::string_view stream, std::uint64_t pos,
                                                std::uint64_t length) {
  if (pos > stream.size() || length > stream.size() - pos) return std::nullopt;
  Chunk chunk;
  const std::string_view bytes = stream.substr(pos, length);
  chunk.bytes.assign(bytes.begin(), bytes.end());
  chunk.next = pos + length;
  return chunk;
}

// One section: its 4-byte length at `pos`, then the bytes.
std::optional<Chunk> read_section(std::string_view stream, std::uint64_t pos) {
  if (pos + 4 > stream.size()) return std::nullopt;
  return read_length_prefixed_chunk(stream, pos + 4, read_u32_le(stream, pos));
}

}  // namespace

std::expected<std::string, DataMashupError> decode_mashup_base64(std::string_view text) {
  std::string stripped;
  if (std::any_of(text.begin(), text.end(), is_base64_space)) {
    stripped.reserve(text.size());
    for (char c : text)
      if (!is_base64_space(c)) stripped += c;
    text = stripped;
  }
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t out_len = 0;
  // No end pointer: the decoder must then consume the whole text, which is
  // what refuses trailing garbage after the padding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &out_len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(DataMashupError::base64_invalid());
  out.resize(out_len);
  return out;
}

std::expected<RawDataMashup, DataMashupError> parse_framing(std::string_view stream) {
  if (stream.size() < 20) return std::unexpected(DataMashupError::framing_invalid());
  const std::uint32_t version = read_u32_le(stream, 0);
  if (version != 0) return std::unexpected(DataMashupError::unsupported_version(version));

  RawDataMashup raw;
  std::vector<std::uint8_t>* sections[] = {&raw.package_parts, &raw.permissions, &raw.metadata,
                                           &raw.permission_bindings};
  std::uint64_t pos = 4;
  for (std::vector<std::uint8_t>* section : sections) {
    std::optional<Chunk> chunk = read_section(stream, pos);
    if (!chunk) return std::unexpected(DataMashupError::framing_invalid());
    *section = std::move(chunk->bytes);
    pos = chunk->next;
  }
  if (pos != stream.size()) return std::unexpected(DataMashupError::framing_invalid());
  return raw;
}

}  // namespace gridlark
