/*
 * Turns the text of a metadata entry into a boolean by trimming it, dropping one marker letter and
 * comparing the rest with two fixed word lists.
 */
#include "core/src/datamashup_metadata.h"

namespace gridlark {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t pos = 0; pos < a.size(); ++pos)
    if (ascii_lower(a[pos]) != ascii_lower(b[pos])) return false;
  return true;
}

}  // namespace

std::optional<bool> parse_entry_bool(std::string_view text) {
  text = trim(text);
  // This runs after the trim and only once: " l1 " becomes "1" and is true, while "ll1" leaves
  // "l1" and "l 1" leaves " 1", which match no word.
  if (!text.empty() && (text.front() == 'l' || text.front() == 'L')) text.remove_prefix(1);
  for (std::string_view yes : {"1", "true", "yes"})
    if (equals_ignoring_ascii_case(text, yes)) return true;
  for (std::string_view no : {"0", "false", "no"})
    if (equals_ignoring_ascii_case(text, no)) return false;
  return std::nullopt;
}

}  // namespace gridlark
