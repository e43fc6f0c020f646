// The one root element of a part, as seen by a byte scanner that steps over
// the markup it does not read. The scanner reports what it meets outside
// the elements it reads; each report gives the reason the part is not one
// document, or null. So text or nothing where the root should be, a part
// that ends before its root closes and anything after the root but white
// space, comments and processing instructions are refused, while nesting
// inside the root stays unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/src/model/common/utf8.h"
#include "core/src/readers/xml/markup_lexer.h"

namespace gridlark::xml {

class RootTracker {
 public:
  bool open() const { return state_ == State::Open; }

  // The bytes b[from, to) between two pieces of markup: outside the root
  // they must be white space. `at` is set to the first byte that is not.
  // `offset` is the place of b[0] in the part (a streamed scan's window).
  const char* text(std::string_view b, std::size_t from, std::size_t to, std::size_t& at,
                   std::uint64_t offset = 0) {
    if (state_ == State::Open) return nullptr;
    // A byte order mark may open the part: the part's first bytes, not the
    // first of any window. Told by place, not by a flag, since a streamed
    // step that fails on a short window is retried on a longer one.
    if (offset + from == 0) from = utf8_bom_size(b);
    for (std::size_t q = from; q < to; ++q) {
      if (!is_space(b[q])) {
        at = q;
        return state_ == State::Before ? "text before the root element"
                                       : "content after the root element";
      }
    }
    return nullptr;
  }

  // A comment, instruction, CDATA section or declaration.
  const char* construct(Markup kind) {
    if (state_ == State::Open) return nullptr;
    if (kind == Markup::Cdata) {
      return state_ == State::Before ? "text before the root element"
                                     : "content after the root element";
    }
    if (kind == Markup::Declaration && state_ == State::After) return "content after the root element";
    return nullptr;
  }

  // A start tag (self-closing or not). An element named like the root
  // inside it is counted, so only the root's own end tag closes it.
  const char* start_tag(std::string_view name, bool self_closing) {
    switch (state_) {
      case State::Before:
        root_ = std::string(name);
        state_ = self_closing ? State::After : State::Open;
        depth_ = 1;
        return nullptr;
      case State::Open:
        if (!self_closing && same_name(name, root_)) ++depth_;
        return nullptr;
      case State::After: return "content after the root element";
    }
    return nullptr;
  }

  const char* end_tag(std::string_view name) {
    switch (state_) {
      case State::Before: return "end tag before the root element";
      case State::Open:
        if (same_name(name, root_) && --depth_ == 0) state_ = State::After;
        return nullptr;
      case State::After: return "content after the root element";
    }
    return nullptr;
  }

  // At the end of the part.
  const char* at_end() const {
    switch (state_) {
      case State::Before: return "no root element";
      case State::Open: return "unexpected EOF before the root element closes";
      case State::After: return nullptr;
    }
    return nullptr;
  }

 private:
  enum class State : unsigned char { Before, Open, After };
  State state_ = State::Before;
  std::string root_;
  std::size_t depth_ = 0;
};

}  // namespace gridlark::xml
