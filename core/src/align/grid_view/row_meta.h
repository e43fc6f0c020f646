// The per-row and per-column records of a grid view: what alignment and move
// detection know of a line of cells without looking at the cells again.
#pragma once

#include <cstdint>

#include "core/src/model/common/u128.h"

namespace gridlark {

// How often a signature occurs within one sequence of records. `LowInfo`
// marks records with too little content to serve as evidence; it is never
// replaced by another class.
enum class FrequencyClass : std::uint8_t { Unique = 0, Rare = 1, Common = 2, LowInfo = 3 };

struct RowMeta {
  u128 signature = 0;
  std::uint32_t index = 0;
  std::uint16_t non_blank_count = 0;  // saturates at 65535
  std::uint16_t first_non_blank = 0;  // saturates at 65535; 0 when the row is empty
  FrequencyClass frequency_class = FrequencyClass::Common;
  bool low_info = false;  // true exactly when the class is LowInfo

  friend bool operator==(const RowMeta&, const RowMeta&) = default;
};

// A column record carries no class; consumers that classify columns copy
// them into RowMeta records first.
struct ColMeta {
  u128 signature = 0;
  std::uint32_t index = 0;
  std::uint16_t non_blank_count = 0;
  std::uint16_t first_non_blank = 0;

  friend bool operator==(const ColMeta&, const ColMeta&) = default;
};

// A record is informative when it may serve as evidence of a match.
inline bool is_informative(const RowMeta& record) {
  return record.frequency_class != FrequencyClass::LowInfo && !record.low_info;
}

}  // namespace gridlark
