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

  // `see_through`: an element read through, as markup compatibility reads
  // mc:AlternateContent and mc:Fallback, whose children count as its
  // parent's.
  void push(std::string_view name, bool see_through = false) {
    if (depth_ == names_.size()) {
      names_.emplace_back();
      see_through_.push_back(0);
    }
    see_through_[depth_] = see_through;
    see_through_open_ += see_through ? 1 : 0;
    // A slot mostly holds its name already: the last row's, for the next.
    if (!same_name(names_[depth_], name)) names_[depth_].assign(name);
    ++depth_;
  }

  // Closes the innermost open element when `name` is its name; false (and
  // nothing changes) when it is not, or when none is open.
  bool pop(std::string_view name) {
    if (depth_ == 0 || !same_name(names_[depth_ - 1], name)) return false;
    --depth_;
    see_through_open_ -= see_through_[depth_] ? 1 : 0;
    return true;
  }

  // The innermost open element that is not read through; empty when none.
  std::string_view top_read() const {
    std::size_t k = depth_;
    if (see_through_open_ != 0) {
      while (k > 0 && see_through_[k - 1]) --k;
    }
    return k == 0 ? std::string_view() : std::string_view(names_[k - 1]);
  }

  void clear() {
    depth_ = 0;
    see_through_open_ = 0;
  }

 private:
  std::vector<std::string> names_;
  std::vector<unsigned char> see_through_;  // a flag per slot
  std::size_t depth_ = 0;
  std::size_t see_through_open_ = 0;
};

}  // namespace gridlark::xml
