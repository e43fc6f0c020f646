// The text of a PBIP report or model file. Power BI saves UTF-8, but a file
// written by a shell redirection (PowerShell's `>`) is UTF-16 with a
// byte-order mark, and must read as the same document.
#pragma once

#include <expected>
#include <string>

namespace gridlark {

// `bytes` when they are valid UTF-8 (a UTF-8 byte-order mark stays); after a
// UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian), the rest
// decoded to UTF-8, the mark dropped. Otherwise the fault: the UTF-8
// decoder's description of the first invalid sequence, or "invalid UTF-16
// text after a byte-order mark".
[[nodiscard]] std::expected<std::string, std::string> pbip_document_text(std::string bytes);

}  // namespace gridlark
