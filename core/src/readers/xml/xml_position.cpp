/*
 * Finds a line and column by scanning the bytes before the offset.
 */
#include "core/src/readers/xml/xml_position.h"

#include <algorithm>

namespace gridlark {

LineColumn line_column_at(std::string_view bytes, std::size_t offset) {
  const std::size_t n = std::min(offset, bytes.size());
  const std::string_view before = bytes.substr(0, n);
  const auto feeds = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_feed = before.rfind('\n');
  // Counts from the last feed: in "ab\ncd" offset 4 gives 4 - 2 = 2.
  const std::uint64_t column = last_feed == std::string_view::npos ? n + 1 : n - last_feed;
  return {feeds + 1, column};
}

}  // namespace gridlark
