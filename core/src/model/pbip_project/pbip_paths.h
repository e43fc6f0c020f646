// What the path of a PBIP document says about its content, where the path
// is the one thing that tells: a report definition keeps each page, visual
// and bookmark in a file of its own, named by its folder or file name, and
// only the TMDL files of a semantic model's definition describe the model
// (scripts beside it do not, and a culture's translations are captions).
// Paths are relative, components joined with "/"; names compare without
// regard to ASCII case, as Windows, where projects are saved, does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gridlark {

enum class PbirObjectKind : std::uint8_t { Page, Visual, Bookmark };

struct PbirObjectFile {
  PbirObjectKind kind = PbirObjectKind::Page;
  std::string_view name;  // within the path given
};

// ".../pages/{name}/page.json", ".../visuals/{name}/visual.json" and
// ".../bookmarks/{name}.bookmark.json"; none for any other path.
// Example: pbir_object_file("R.Report/definition/pages/p1/page.json") gives Page "p1".
[[nodiscard]] std::optional<PbirObjectFile> pbir_object_file(std::string_view path);

// Whether a ".tmdl" file at `path` describes model objects: it lies below a
// folder "definition" that is the path's first folder (the scan started at
// the semantic model folder) or that stands in a folder named
// "{X}.SemanticModel" (or the older "{X}.Dataset"), and not in that
// definition's folder "cultures".
[[nodiscard]] bool tmdl_holds_model_objects(std::string_view path);

}  // namespace gridlark
