// ASCII case folding, for the names that formats and options compare without
// regard to case (M keywords, file extensions, part names, switches). Only
// A-Z change, so UTF-8 text passes through byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace gridlark {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t pos = 0; pos < a.size(); ++pos) {
    if (ascii_lower(a[pos]) != ascii_lower(b[pos])) return false;
  }
  return true;
}

}  // namespace gridlark
