// Where a run of rows in a worksheet part may be cut so that the pieces can
// be scanned apart: at row start tags, about every `chunk_bytes`. A cut is
// only a guess (the bytes may sit inside a comment or a CDATA section); the
// scanner checks each piece before it takes its cells.
//
// Example:
//   auto starts = row_chunk_starts(window, p, "<row", 128 << 10);
//   // pieces: [starts[k], starts[k + 1])
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace gridlark {

// `from`, then the first `row_tag` (such as "<row" or "<x:row") followed by
// white space, ">" or "/" at least `chunk_bytes` past the previous cut, for
// as long as there is one. The bytes after the last cut belong to no piece.
std::vector<std::size_t> row_chunk_starts(std::string_view bytes, std::size_t from,
                                          std::string_view row_tag, std::size_t chunk_bytes);

}  // namespace gridlark
