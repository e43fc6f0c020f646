// A whole table of texts as JSON strings, for the report's "strings" list
// and the stream header. A table can hold millions of texts, and writing it
// is the one step of the output that runs before the diff: it is encoded in
// pieces on the pool and the pieces go to the writer in order, a bounded
// number of them in flight, so the bytes are those of one text after another
// and memory stays at a few MiB whatever the table's size.
//
// Example:
//   // ["a","b"]
//   auto written = write_json_string_list(out, texts, {.first = "", .rest = ","}, "[", "]");
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "core/src/model/common/texts_view.h"
#include "core/src/output/json/byte_writer.h"

namespace gridlark {

// What goes before each string: `first` before the first, `rest` before
// every other (a comma, or a comma, a newline and indentation).
struct JsonListLeads {
  std::string_view first;
  std::string_view rest;
};

// Texts one piece starts out with; a table this size or smaller is written
// on the calling thread.
inline constexpr std::size_t kStringListPieceTexts = 2048;
// A piece stops growing once it holds this many bytes; the rest of its texts
// are written after it, on the writing thread. Bounds a piece of long texts.
inline constexpr std::size_t kStringListPieceBytes = std::size_t{256} << 10;

// Writes `before`, every text of `texts` escaped as write_json_string does
// and after its lead, then `after` to `out`; a small table and what
// surrounds it go in one piece. `texts` is read from several threads at
// once; `out` is called by one thread at a time, not always the caller's.
// Returns the writer's first error; nothing is written after it.
[[nodiscard]] std::expected<void, OutputError> write_json_string_list(ByteWriter& out,
                                                                      TextsView texts,
                                                                      JsonListLeads leads,
                                                                      std::string_view before = {},
                                                                      std::string_view after = {});

}  // namespace gridlark
