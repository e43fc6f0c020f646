/*
 * Classifies paths purely by their text, comparing whole components by position. One function
 * counts back from the file name, the other walks the folders from the front. Names handed back
 * are views into the caller's path, so they are valid only as long as its text.
 */
#include "core/src/model/pbip_project/pbip_paths.h"

#include <vector>

#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

// Yields at least one component, so `back()` on the result is valid; empty ones are kept: "a//b"
// gives "a", "", "b".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::optional<PbirObjectFile> pbir_object_file(std::string_view path) {
  const std::vector<std::string_view> parts = components(path);
  const std::size_t count = parts.size();
  const std::string_view file = parts.back();
  // A folder that names its object, then the object's file.
  if (count >= 3 && !parts[count - 2].empty()) {
    if (equals_ignoring_ascii_case(file, "page.json") && equals_ignoring_ascii_case(parts[count - 3], "pages")) {
      return PbirObjectFile{PbirObjectKind::Page, parts[count - 2]};
    }
    if (equals_ignoring_ascii_case(file, "visual.json") && equals_ignoring_ascii_case(parts[count - 3], "visuals")) {
      return PbirObjectFile{PbirObjectKind::Visual, parts[count - 2]};
    }
  }
  constexpr std::string_view kBookmarkSuffix = ".bookmark.json";
  // Strictly longer, so a file named just ".bookmark.json" yields none rather than an empty name.
  if (count >= 2 && file.size() > kBookmarkSuffix.size() && ends_with_ignoring_ascii_case(file, kBookmarkSuffix) &&
      equals_ignoring_ascii_case(parts[count - 2], "bookmarks")) {
    return PbirObjectFile{PbirObjectKind::Bookmark, file.substr(0, file.size() - kBookmarkSuffix.size())};
  }
  return std::nullopt;
}

bool tmdl_holds_model_objects(std::string_view path) {
  const std::vector<std::string_view> parts = components(path);
  // The last component is the file itself.
  for (std::size_t index = 0; index + 1 < parts.size(); ++index) {
    if (!equals_ignoring_ascii_case(parts[index], "definition")) continue;
    const bool model_folder = index == 0 || ends_with_ignoring_ascii_case(parts[index - 1], ".SemanticModel") ||
                              ends_with_ignoring_ascii_case(parts[index - 1], ".Dataset");
    // A "definition" folder elsewhere settles nothing; a later one may still qualify.
    if (!model_folder) continue;
    // The file must lie below "cultures": in "M.SemanticModel/definition/cultures/pt-BR.tmdl"
    // `index` is 1 and 3 < 4 holds.
    const bool culture = index + 2 < parts.size() && equals_ignoring_ascii_case(parts[index + 1], "cultures");
    return !culture;
  }
  return false;
}

}  // namespace gridlark
