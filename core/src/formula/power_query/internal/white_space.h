// White space as the section splitter and the M lexer both read it: the
// characters with the Unicode White_Space property, recognised in UTF-8 bytes
// so the splitter can trim without decoding its lines.
#pragma once

#include <cstddef>
#include <string_view>

namespace gridlark::detail {

// The byte length of the white-space character that starts at `pos`, 0 when
// none does.
inline std::size_t white_space_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
  };
  const unsigned lead = byte(pos);
  if ((lead >= 0x09 && lead <= 0x0D) || lead == 0x20) return 1;
  if (lead == 0xC2) return (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0) ? 2 : 0;
  if (lead == 0xE1) return (byte(pos + 1) == 0x9A && byte(pos + 2) == 0x80) ? 3 : 0;
  if (lead == 0xE2) {
    const unsigned b1 = byte(pos + 1), b2 = byte(pos + 2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;
    return 0;
  }
  if (lead == 0xE3) return (byte(pos + 1) == 0x80 && byte(pos + 2) == 0x80) ? 3 : 0;
  return 0;
}

// The byte length of the white-space character that ends just before `end`,
// 0 when none does.
inline std::size_t white_space_before(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (white_space_at(text, end - len) == len) return len;
  return 0;
}

inline std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (std::size_t len = white_space_at(text, pos)) pos += len;
  return text.substr(pos);
}

inline std::string_view trim(std::string_view text) {
  text = trim_start(text);
  std::size_t end = text.size();
  while (std::size_t len = white_space_before(text, end)) end -= len;
  return text.substr(0, end);
}

inline bool contains_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); ++pos)
    if (white_space_at(text, pos)) return true;
  return false;
}

}  // namespace gridlark::detail
