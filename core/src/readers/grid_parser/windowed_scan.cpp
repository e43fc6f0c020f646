/*
 * Keeps error positions true to the whole part while scan_windowed holds only a window of it.
 * Bytes leaving the window go through pass, which counts their lines and columns, and place later
 * adds those counts to a window-relative error. The remaining functions read, drain and compare
 * errors for that loop.
 */
#include "core/src/readers/grid_parser/windowed_scan.h"

#include <string.h>  // memrchr

#include <cstring>

namespace gridlark::detail {

void WindowOrigin::pass(std::string_view dropped) {
  // Every byte of a part passes here once; parts have few line feeds, so
  // jumping between them with memchr beats looking at each byte.
  const char* const begin = dropped.data();
  const char* const end = begin + dropped.size();
  const auto* last_feed = static_cast<const char*>(memrchr(begin, '\n', dropped.size()));
  if (last_feed == nullptr) {
    column_ += dropped.size();
    return;
  }
  for (const char* p = begin; p <= last_feed; ++p) {
    // The search range includes last_feed itself, so memchr finds a feed on each turn and never
    // returns null.
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last_feed - p) + 1));
    ++lines_;
  }
  // Assigned, not added: a feed restarts the column. Dropping "ab\ncd" leaves lines_ 1 and column_
  // 2.
  column_ = static_cast<std::size_t>(end - last_feed - 1);
}

GridParseError WindowOrigin::place(GridParseError error) const {
  if (error.kind != GridParseError::Kind::XmlErrorAt) return error;
  if (error.line == 1) error.column += column_;
  error.line += lines_;
  return error;
}

std::expected<std::size_t, ContainerError> read_more(PartStream& part, std::string& window,
                                                     std::size_t want,
                                                     const StreamScanOptions& options) {
  const auto start = options.read_time != nullptr ? std::chrono::steady_clock::now()
                                                   : std::chrono::steady_clock::time_point{};
  auto n = part.read_some(window, want);
  if (options.read_time != nullptr) *options.read_time += std::chrono::steady_clock::now() - start;
  if (options.progress != nullptr && n && *n != 0) options.progress->inflated(*n);
  return n;
}

std::optional<ContainerError> drain(PartStream& part) {
  std::string scratch;
  while (true) {
    // Without this, the discarded remainder would pile up in memory.
    scratch.clear();
    auto n = part.read_some(scratch, std::size_t{1} << 20);
    if (!n) return std::move(n.error());
    if (*n == 0) return std::nullopt;
  }
}

bool same_error(const GridParseError& a, const GridParseError& b) {
  return a.kind == b.kind && a.line == b.line && a.column == b.column && a.text == b.text &&
         a.index == b.index;
}

}  // namespace gridlark::detail
