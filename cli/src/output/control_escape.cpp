#include "cli/src/output/control_escape.h"

#include <fmt/format.h>

namespace gridlark {
namespace {

// A C1 character in UTF-8 is 0xC2 followed by 0x80..0x9F.
bool is_c1_lead(std::string_view text, std::size_t k) {
  return static_cast<unsigned char>(text[k]) == 0xC2 && k + 1 < text.size() &&
         static_cast<unsigned char>(text[k + 1]) >= 0x80 && static_cast<unsigned char>(text[k + 1]) <= 0x9F;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2; }

}  // namespace

void append_escaped_controls(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (!needs_escape(c)) continue;
    if (c == 0xC2 && !is_c1_lead(text, k)) continue;
    out.append(text.substr(plain, k - plain));
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0xC2:
        ++k;
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[k]));
        break;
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
