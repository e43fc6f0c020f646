// The open elements of a byte scanner that reads only some of the markup it
// meets: enough to refuse an end tag that does not close the innermost open
// element, which stepping over markup would otherwise let through. Names are
// copied (a streamed scan drops the bytes it has passed) into slots that are
// kept, so a scan allocates only when it first goes deeper.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/readers/xml/markup_lexer.h"

namespace gridlark::xml {

class ElementStack {
 public:
  bool empty() const { return depth_ == 0; }
  std::size_t depth() const { return depth_; }
  // The innermost open element's name; empty when none is open.
  std::string_view top() const { return depth_ == 0 ? std::string_view() : std::string_view(names_[depth_ - 1]); }

  void push(std::string_view name) {
    if (depth_ == names_.size()) names_.emplace_back();
    names_[depth_++].assign(name);
  }

  // Closes the innermost open element when `name` is its name; false (and
  // nothing changes) when it is not, or when none is open.
  bool pop(std::string_view name) {
    if (depth_ == 0 || !same_name(names_[depth_ - 1], name)) return false;
    --depth_;
    return true;
  }

  void clear() { depth_ = 0; }

 private:
  std::vector<std::string> names_;
  std::size_t depth_ = 0;
};

}  // namespace gridlark::xml
