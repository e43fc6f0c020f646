// The checks that make one archive read as one set of entries for every
// reader: no two entries share a name (ignoring ASCII case), no entry's local header and data
// reach into another's, and each local header names its entry as the
// central directory does. libzip takes the first of two equal names and
// trusts the central directory's offsets, so an archive failing any of these
// can show one workbook to this reader and another to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gridlark {

// Where one entry's local header starts and how many compressed bytes of
// data follow it, as the central directory records them.
struct EntrySpan {
  std::uint64_t local_header_offset = 0;
  std::uint64_t compressed_size = 0;
};

// The first fault found, as a message naming the entries, or none.
// `names` is in directory order; `spans` is either one per name, in that
// order, or empty when the local headers could not be located (then only
// the names are checked). A local header that lies outside `archive` is
// left to the read of its entry.
[[nodiscard]] std::optional<std::string> find_inconsistent_entries(std::string_view archive,
                                                                   std::span<const std::string> names,
                                                                   std::span<const EntrySpan> spans);

}  // namespace gridlark
