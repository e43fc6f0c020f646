#include "core/src/readers/xml/markup_lexer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace gridlark::xml {
namespace {

constexpr bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && !is_space(c)) || u == 0x7f;
}

// The name among `names` that stands twice, or an empty view. Tags hold a
// few attributes: compared pairwise while they are few, sorted beyond, so a
// hostile tag of many costs no quadratic time.
std::string_view repeated_name(std::vector<std::string_view>& names) {
  if (names.size() <= 16) {
    for (std::size_t k = 1; k < names.size(); ++k) {
      for (std::size_t j = 0; j < k; ++j) {
        if (same_name(names[j], names[k])) return names[k];
      }
    }
    return {};
  }
  std::sort(names.begin(), names.end());
  const auto twice = std::adjacent_find(names.begin(), names.end());
  return twice == names.end() ? std::string_view() : *twice;
}

}  // namespace

AttributeScan scan_attributes(std::string_view b, std::size_t from, std::size_t to, bool find_repeated) {
  AttributeScan scan;
  // Reused: a scan allocates only for a tag of more attributes than any before.
  thread_local std::vector<std::string_view> names;
  names.clear();
  std::size_t q = from;
  while (q < to) {
    const char c = b[q];
    if (c == '"' || c == '\'') {
      // lex_tag found the tag's ">" outside quotes: the run closes before it.
      const std::size_t close = find_byte(b, q + 1, c);
      for (std::size_t k = q + 1; k < close; ++k) {
        if (b[k] == '<') {
          scan.fault = AttributeFault::Lt;
          return scan;
        }
      }
      q = close + 1;
      continue;
    }
    if (c == '<') {
      scan.fault = AttributeFault::Lt;
      return scan;
    }
    if (is_space(c) || c == '=' || c == '/') {
      ++q;
      continue;
    }
    const std::size_t name_begin = q;
    for (; q < to; ++q) {
      const char n = b[q];
      if (is_space(n) || n == '=' || n == '/' || n == '"' || n == '\'' || n == '<') break;
      if (is_control(n)) {
        scan.fault = AttributeFault::Control;
        return scan;
      }
    }
    const std::string_view name = b.substr(name_begin, q - name_begin);
    if (name.starts_with("xmlns") || (name.size() > 10 && name.ends_with(":Ignorable"))) scan.declares = true;
    if (find_repeated) {
      std::size_t k = q;
      while (k < to && is_space(b[k])) ++k;
      if (k < to && b[k] == '=') names.push_back(name);
    }
  }
  if (find_repeated && names.size() > 1) scan.repeated = repeated_name(names);
  return scan;
}

}  // namespace gridlark::xml
