/*
 * Turns a document's raw bytes into UTF-8 text, picking the decoder by the first two bytes and
 * returning a fault text when decoding fails.
 */
#include "core/src/readers/pbip_scan/document_text.h"

#include <optional>
#include <string_view>

#include "core/src/model/common/utf8.h"
#include "core/src/readers/xml/utf16_text.h"

namespace gridlark {

std::expected<std::string, std::string> pbip_document_text(std::string bytes) {
  const std::string_view view = bytes;
  // The bytes FF and FE occur nowhere in valid UTF-8, so these tests cannot catch a UTF-8
  // document.
  const bool little = view.starts_with("\xFF\xFE");
  if (little || view.starts_with("\xFE\xFF")) {
    std::optional<std::string> text = utf16_to_utf8(view.substr(2), little);
    if (!text) return std::unexpected(std::string("invalid UTF-16 text after a byte-order mark"));
    return std::move(*text);
  }
  if (std::optional<std::string> fault = utf8_error(bytes)) return std::unexpected(std::move(*fault));
  return bytes;
}

}  // namespace gridlark
