// Runs the same preparation of the old and the new side of a query pair: on
// two threads when the texts are long enough for that work to be most of a
// run (the sides are independent, and each task touches only its own
// side's query and results), in turn otherwise, where a task would cost
// more than it saves. Either way the results are the same.
#pragma once

#include <cstddef>

#include <tbb/parallel_invoke.h>

#include "core/src/engine/m_diff/parsed_query.h"

namespace gridlark::detail {

// Below this many bytes of M text in a pair, both sides run in turn.
inline constexpr std::size_t kParallelPairBytes = 64 * 1024;

inline bool long_pair(const ParsedQuery& old_query, const ParsedQuery& new_query) {
  return old_query.query().expression.size() + new_query.query().expression.size() >= kParallelPairBytes;
}

template <class OldSide, class NewSide>
void on_both_sides(bool parallel, OldSide old_side, NewSide new_side) {
  if (parallel) {
    tbb::parallel_invoke(old_side, new_side);
  } else {
    old_side();
    new_side();
  }
}

}  // namespace gridlark::detail
