/*
 * Copies text byte by byte, replacing C0, DEL and C1 characters with visible escapes and leaving
 * other bytes as they are.
 */
#include "cli/src/commands/pbip/terminal_text.h"

#include <fmt/format.h>

namespace gridlark {

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // Unsigned, because where char is signed every byte from 0x80 up would be negative and pass
    // the byte < 0x20 test, breaking UTF-8 letters.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte == '\t') {
      out.append("\\t");
    } else if (byte == '\r') {
      out.append("\\r");
    } else if (byte == '\n') {
      out.append("\\n");
    } else if (byte < 0x20 || byte == 0x7f) {
      out.append(fmt::format("\\u{{{:x}}}", byte));
    } else if (byte == 0xc2 && pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[pos + 1]) <= 0x9f) {
      // U+0080..U+009F are the two bytes C2 80..C2 9F.
      out.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[pos + 1])));
      ++pos;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace gridlark
