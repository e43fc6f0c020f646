#include "core/src/readers/xml/markup_lexer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace gridlark::xml {

std::string_view repeated_attribute(std::string_view b, std::size_t from, std::size_t to) {
  // Tags hold a few attributes: compared pairwise while they fit here, and
  // sorted beyond, so a hostile tag of many costs no quadratic time.
  std::array<std::string_view, 16> few;
  std::size_t count = 0;
  std::vector<std::string_view> many;
  std::size_t q = from;
  while (q < to) {
    const char c = b[q];
    if (is_space(c) || c == '=' || c == '/') {
      ++q;
      continue;
    }
    if (c == '"' || c == '\'') {
      const std::size_t close = find_byte(b, q + 1, c);
      q = close == npos ? to : close + 1;
      continue;
    }
    const std::size_t name_begin = q;
    while (q < to && !is_space(b[q]) && b[q] != '=' && b[q] != '/' && b[q] != '"' && b[q] != '\'') ++q;
    const std::string_view name = b.substr(name_begin, q - name_begin);
    std::size_t k = q;
    while (k < to && is_space(b[k])) ++k;
    if (k >= to || b[k] != '=') continue;
    if (count < few.size()) {
      for (std::size_t j = 0; j < count; ++j) {
        if (same_name(few[j], name)) return name;
      }
      few[count++] = name;
    } else {
      many.push_back(name);
    }
  }
  if (many.empty()) return {};
  many.insert(many.end(), few.begin(), few.end());
  std::sort(many.begin(), many.end());
  const auto twice = std::adjacent_find(many.begin(), many.end());
  return twice == many.end() ? std::string_view() : *twice;
}

}  // namespace gridlark::xml
