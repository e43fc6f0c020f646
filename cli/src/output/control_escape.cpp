#include "cli/src/output/control_escape.h"

#include <fmt/format.h>

namespace gridlark {
namespace {

// A C1 character in UTF-8 is 0xC2 followed by 0x80..0x9F.
bool is_c1_lead(std::string_view text, std::size_t k) {
  return static_cast<unsigned char>(text[k]) == 0xC2 && k + 1 < text.size() &&
         static_cast<unsigned char>(text[k + 1]) >= 0x80 && static_cast<unsigned char>(text[k + 1]) <= 0x9F;
}

// The bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069) are 0xE2 0x80 0xAA..0xAE and 0xE2 0x81 0xA6..0xA9: they
// reorder what a terminal shows, so a name could make a line read as another.
bool is_bidi_lead(std::string_view text, std::size_t k) {
  if (static_cast<unsigned char>(text[k]) != 0xE2 || k + 2 >= text.size()) return false;
  const auto second = static_cast<unsigned char>(text[k + 1]);
  const auto third = static_cast<unsigned char>(text[k + 2]);
  return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2; }

}  // namespace

void append_escaped_controls(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (!needs_escape(c)) continue;
    if (c == 0xC2 && !is_c1_lead(text, k)) continue;
    if (c == 0xE2 && !is_bidi_lead(text, k)) continue;
    out.append(text.substr(plain, k - plain));
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0xC2:
        ++k;
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[k]));
        break;
      case 0xE2: {
        const unsigned code = 0x2000u | ((static_cast<unsigned char>(text[k + 1]) & 0x3Fu) << 6) |
                              (static_cast<unsigned char>(text[k + 2]) & 0x3Fu);
        k += 2;
        out += fmt::format("\\u{{{:x}}}", code);
        break;
      }
      default: out += fmt::format("\\u{{{:x}}}", c);
    }
    plain = k + 1;
  }
  out.append(text.substr(plain));
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_controls(out, text);
  return out;
}

std::string escaped_line(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  append_escaped_controls(out, line);
  out.push_back('\n');
  return out;
}

}  // namespace gridlark
