/*
 * Cuts a run of rows into pieces by jumping ahead one chunk and searching for the next row start
 * tag, without parsing the XML between.
 */
#include "core/src/readers/grid_parser/row_chunks.h"

#include "core/src/model/common/check.h"
#include "core/src/readers/xml/markup_lexer.h"

namespace gridlark {

std::vector<std::size_t> row_chunk_starts(std::string_view bytes, std::size_t from,
                                          std::string_view row_tag, std::size_t chunk_bytes) {
  GL_CHECK(chunk_bytes > 0 && !row_tag.empty(), "a piece of rows holds at least one byte");
  std::vector<std::size_t> starts{from};
  std::size_t search = from;
  // from must not lie past the end of bytes, or this unsigned difference wraps.
  while (bytes.size() - search > chunk_bytes) {
    search += chunk_bytes;
    std::size_t at = bytes.find(row_tag, search);
    while (at != std::string_view::npos) {
      const std::size_t after = at + row_tag.size();
      // The byte after the tag keeps "<row" from matching a longer name such as "<rowBreaks".
      if (after < bytes.size() &&
          (xml::is_space(bytes[after]) || bytes[after] == '>' || bytes[after] == '/')) {
        break;
      }
      at = bytes.find(row_tag, at + 1);
    }
    if (at == std::string_view::npos) break;
    starts.push_back(at);
    search = at;
  }
  return starts;
}

}  // namespace gridlark
