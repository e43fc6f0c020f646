// The indices of a long run that a test accepts, found on the thread pool
// and listed in ascending order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tbb/parallel_for.h>

namespace gridlark {

// `pick(k)` for each k in [0, count) that `keep(k)` accepts, ascending. The
// run is read in parts of `part_size` on the pool and the parts are joined
// in order, so the result is the serial loop's.
// Example: `filter_in_order<std::uint32_t>(n, 1 << 16, is_free, as_row)`.
template <class T, class Keep, class Pick>
std::vector<T> filter_in_order(std::size_t count, std::size_t part_size, Keep keep, Pick pick) {
  std::vector<std::vector<T>> parts((count + part_size - 1) / part_size);
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t part) {
    const std::size_t end = std::min(count, (part + 1) * part_size);
    for (std::size_t k = part * part_size; k < end; ++k) {
      if (keep(k)) parts[part].push_back(pick(k));
    }
  });
  std::size_t total = 0;
  for (const std::vector<T>& found : parts) total += found.size();
  std::vector<T> out;
  out.reserve(total);
  for (const std::vector<T>& found : parts) out.insert(out.end(), found.begin(), found.end());
  return out;
}

}  // namespace gridlark
