// Text of a VBA project in its Windows code page, decoded to UTF-8 with
// iconv. Bytes the code page does not map (and a sequence cut short at the
// end) become U+FFFD each, so decoding never fails and never drops text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gridlark {

// The code-page number of UTF-16LE, in which a project stores the Unicode
// forms of its names.
inline constexpr std::uint16_t kUtf16LeCodePage = 1200;

class CodePageDecoder {
 public:
  // A code page iconv does not know decodes ASCII bytes as themselves and
  // every other byte as U+FFFD.
  explicit CodePageDecoder(std::uint16_t code_page);
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // E.g. with code page 1252, "caf\xE9" gives "café".
  std::string decode(std::string_view bytes);

 private:
  void* iconv_ = nullptr;  // iconv_t, or null when the code page is unknown
  std::size_t unit_ = 1;   // bytes skipped per undecodable code unit
};

}  // namespace gridlark
