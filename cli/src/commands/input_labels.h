// The labels of the two inputs of a diff as the outcome document shows them:
// each path as given and its file name. Paths are read the Windows way, so
// both "/" and "\" separate components and a drive ("C:") is a prefix, not a
// name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gridlark {

struct InputLabels {
  std::string old_path;  // the OLD argument unchanged
  std::string new_path;  // the NEW argument unchanged
  std::optional<std::string> old_name;
  std::optional<std::string> new_name;
};

// The final normal component of `path`, trailing separators and "."
// components ignored; none for a root, a bare drive, a path ending in ".."
// and the empty path. The view points into `path`.
// Examples: "C:\a\old.xlsx" -> "old.xlsx"; "dir/x.xlsx/" -> "x.xlsx"; "a/.." -> none.
[[nodiscard]] std::optional<std::string_view> final_path_component(std::string_view path);

// A name is given only when the final component exists and is valid UTF-8.
[[nodiscard]] InputLabels input_labels(std::string_view old_path, std::string_view new_path);

}  // namespace gridlark
