// An anchor: an old and a new record (or window of records) that are almost
// certainly the same content, because it occurs once on each side.
#pragma once

#include <cstdint>

namespace gridlark {

// Indices alone: a tall sheet has an anchor per row, and every step after
// discovery reads only where the two records stand.
struct Anchor {
  std::uint32_t old_index = 0;  // first old record
  std::uint32_t new_index = 0;  // first new record

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

}  // namespace gridlark
