/*
 * Finds a path's last component by trimming a view from both ends: root prefixes come off the
 * front, then separators and "." components off the back. Both paths are copied whole into the
 * labels, and a name that is not valid UTF-8 is withheld without touching its path.
 */
#include "cli/src/commands/input_labels.h"

#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool starts_with_drive(std::string_view text) {
  const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return letter && text.size() >= 2 && text[1] == ':';
}

std::optional<std::string> valid_name(std::string_view path) {
  const std::optional<std::string_view> name = final_path_component(path);
  if (!name || !is_valid_utf8(*name)) return std::nullopt;
  return std::string(*name);
}

}  // namespace

std::optional<std::string_view> final_path_component(std::string_view path) {
  std::string_view rest = path;
  // "C:name" is the name "name" on the drive's current directory.
  if (starts_with_drive(rest)) rest.remove_prefix(2);
  // "\\server\share" names a share, which is a root.
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    rest.remove_prefix(2);
    // Each pass drops one component and its separator: "server\share\in.xlsx" becomes
    // "share\in.xlsx", then "in.xlsx". When no separator is left the view empties, so a bare share
    // yields no name.
    for (int part = 0; part < 2; ++part) {
      const std::size_t cut = rest.find_first_of("/\\");
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
  }
  while (!rest.empty()) {
    while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
    const std::size_t cut = rest.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    if (last == "..") return std::nullopt;
    if (!last.empty() && last != ".") return last;
    // Reached for a "." component: "a/b.xlsx/." is cut to "a/b.xlsx", and the next pass returns
    // "b.xlsx".
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
  }
  return std::nullopt;
}

InputLabels input_labels(std::string_view old_path, std::string_view new_path) {
  return InputLabels{std::string(old_path), std::string(new_path), valid_name(old_path), valid_name(new_path)};
}

}  // namespace gridlark
