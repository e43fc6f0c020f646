// The normalisation every PBIP document gets, whatever its type: line ends
// become line feeds, spaces and tabs at line ends go, and the text ends with
// exactly the line feed it had or one added. Nothing else changes (leading
// whitespace, blank lines, a byte-order mark, non-breaking spaces stay).
#pragma once

#include <string>
#include <string_view>

namespace gridlark {

// CR LF and lone CR become LF; trailing U+0020 and U+0009 are removed from
// every line; an empty result or one without a final LF gets one.
// Example: normalize_text_lexically("a \r\nb\t") == "a\nb\n".
[[nodiscard]] std::string normalize_text_lexically(std::string_view text);

}  // namespace gridlark
