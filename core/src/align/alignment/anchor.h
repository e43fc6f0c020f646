// An anchor: an old and a new record (or window of records) that are almost
// certainly the same content, because it occurs once on each side.
#pragma once

#include <cstdint>

#include "core/src/model/common/u128.h"

namespace gridlark {

struct Anchor {
  u128 signature = 0;           // the row signature, or the window hash of a k-gram anchor
  std::uint32_t old_index = 0;  // first old record
  std::uint32_t new_index = 0;  // first new record

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

}  // namespace gridlark
