/*
 * Decodes UTF-16 one code unit at a time, joining surrogate pairs, and gives up with none at the
 * first malformed unit.
 */
#include "core/src/readers/xml/utf16_text.h"

#include "core/src/readers/xml/entity_decoder.h"

namespace gridlark {

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return little_endian ? (a | b << 8) : (a << 8 | b);
  };
  const std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u < 0xD800 || u > 0xDBFF) {
      append_utf8(out, u);
      continue;
    }
    // A high surrogate at the very end gets 0 as its partner, which fails the range test below.
    const char32_t low = i + 1 < units ? unit(i + 1) : 0;
    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    ++i;
  }
  return out;
}

}  // namespace gridlark
