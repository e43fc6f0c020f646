// Markup compatibility as a reader that knows only its own vocabulary
// applies it: an element of a namespace that an enclosing element's
// mc:Ignorable lists is skipped with its subtree, and mc:AlternateContent
// is read through its mc:Fallback, its mc:Choice elements skipped. Names
// are resolved through the namespace declarations in scope, so the
// markup-compatibility namespace may have any prefix.
//
// The byte scanners tell it the declarations of each start tag that has
// any (scan_attributes' `declares`), by the depth of the element (the root
// is 1), and the depth of each element that closes.
//
// Example:
//   if (scan.declares) compat.declare(bytes, tag.name_end, tag.gt, depth);
//   switch (compat.role(tag.name(bytes), depth)) { ... }
//   ...
//   compat.close(depth);  // at its end tag, or at once when self-closing
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridlark::xml {

enum class CompatRole : unsigned char {
  Read,         // an ordinary element
  Skip,         // ignorable, or an mc:Choice: skipped with its subtree
  ReadThrough,  // mc:AlternateContent or mc:Fallback: its children stand for it
};

class MarkupCompatibility {
 public:
  // The namespace declarations and mc:Ignorable list of the start tag whose
  // attribute text is b[from, to), for its element at `depth`.
  void declare(std::string_view b, std::size_t from, std::size_t to, std::size_t depth);

  // Forgets what elements at `depth` or deeper declared.
  void close(std::size_t depth) {
    if (deepest_ >= depth) close_from(depth);
  }

  // How to read the element `name` at `depth`, its own declarations made.
  CompatRole role(std::string_view name, std::size_t depth) const {
    if (bindings_.empty()) return CompatRole::Read;
    if (!default_special_ && name.find(':') == std::string_view::npos) return CompatRole::Read;
    return role_of(name, depth);
  }

 private:
  struct Scoped {
    std::size_t depth;
    std::string prefix;  // of a binding; empty for the default namespace
    std::string uri;
  };
  void close_from(std::size_t depth);
  CompatRole role_of(std::string_view name, std::size_t depth) const;
  std::optional<std::string_view> resolve(std::string_view prefix, std::size_t depth) const;

  std::vector<Scoped> bindings_;
  std::vector<Scoped> ignorable_;  // uri and the depth that declared it
  std::size_t deepest_ = 0;        // the deepest depth that declared anything
  // Whether an unprefixed name may be anything but Read: the default
  // namespace is the markup-compatibility one, or listed as ignorable.
  bool default_special_ = false;
  void note_default();
};

}  // namespace gridlark::xml
