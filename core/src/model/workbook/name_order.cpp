/*
 * Orders names by lower-cased text and then by raw bytes. compare_names_ci lowers both names
 * through unicode_lower, which handles pure ASCII directly and hands other text to ICU. If ICU
 * reports a failure, the text comes back as it was, so a comparison always has something to work
 * on.
 */
#include "core/src/model/workbook/name_order.h"

#include <unicode/ucasemap.h>

#include <memory>

#include "core/src/model/common/ascii_case.h"

namespace gridlark {
namespace {

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  // string_view compares chars as unsigned bytes through char_traits<char>.
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool is_ascii(std::string_view text) {
  for (unsigned char ch : text) {
    if (ch >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  // Lower-casing can lengthen the text, so there is some room to spare. On overflow ICU returns
  // the length it needs, and the second attempt runs with exactly that.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions do nothing when handed a failed status, so the overflow must be cleared before
    // retrying.
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

std::strong_ordering compare_names_ci(std::string_view a, std::string_view b) {
  if (auto c = compare_bytes(unicode_lower(a), unicode_lower(b)); c != 0) return c;
  // Reached only when the lowered forms match; "Sales" precedes "sales" because S is 0x53 and s is
  // 0x73.
  return compare_bytes(a, b);
}

}  // namespace gridlark
