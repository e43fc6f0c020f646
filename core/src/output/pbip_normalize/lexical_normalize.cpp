/*
 * Copies the text run by run, writes one line feed per line end and trims the line just finished.
 */
#include "core/src/output/pbip_normalize/lexical_normalize.h"

#include <algorithm>

namespace gridlark {
namespace {

// The bound keeps the trim within the current line.
void drop_trailing_blanks(std::string& out, std::size_t line_begin) {
  while (out.size() > line_begin && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
}

}  // namespace

std::string normalize_text_lexically(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  std::size_t line_begin = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // Whole runs between line ends are copied at once.
    const std::size_t run_end = std::min(text.find_first_of("\r\n", pos), text.size());
    out.append(text.substr(pos, run_end - pos));
    pos = run_end;
    if (pos == text.size()) break;
    // CR LF counts as one break; in CR CR LF the first CR is a break of its own.
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    drop_trailing_blanks(out, line_begin);
    out.push_back('\n');
    line_begin = out.size();
  }
  drop_trailing_blanks(out, line_begin);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace gridlark
