/*
 * Decides the encoding of the raw bytes and returns them as UTF-8 without a byte-order mark. The
 * UTF-16 test runs first; bytes it recognises are converted unit by unit, with surrogate pairs
 * joined, and the rest must pass the UTF-8 check. Faults come back as message text, never as a
 * partial result.
 */
#include "core/src/readers/tabular_schema/schema_text.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "core/src/model/common/utf8.h"

namespace gridlark {
namespace {

enum class Utf16Order : std::uint8_t { Little, Big };

// A byte-order mark decides; without one, the zero byte of the first code
// unit does.
struct Utf16Form {
  Utf16Order order;
};

// Plain char may be signed, and then 0xFF would compare as -1 and no mark would match.
std::uint8_t byte_at(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

std::optional<Utf16Form> utf16_form(std::string_view bytes) {
  // The marks are tested before the length, so a marked text of odd size is still taken as UTF-16
  // and gets the odd-length error. An unmarked one of odd size is left to the UTF-8 check.
  if (bytes.size() >= 2) {
    if (byte_at(bytes, 0) == 0xFF && byte_at(bytes, 1) == 0xFE) return Utf16Form{Utf16Order::Little};
    if (byte_at(bytes, 0) == 0xFE && byte_at(bytes, 1) == 0xFF) return Utf16Form{Utf16Order::Big};
  }
  if (bytes.empty() || bytes.size() % 2 != 0) return std::nullopt;
  // An opening "{" is 7B 00 in little-endian order and 00 7B in big-endian. Index 1 exists here,
  // since the size is even and not zero.
  if (byte_at(bytes, 1) == 0) return Utf16Form{Utf16Order::Little};
  if (byte_at(bytes, 0) == 0) return Utf16Form{Utf16Order::Big};
  return std::nullopt;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which the caller has ruled out. For
// U+00E9 the two-byte branch gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

std::expected<std::string, std::string> utf16_to_utf8(std::string_view bytes, Utf16Form form) {
  if (bytes.size() % 2 != 0) return std::unexpected(fmt::format("DataModelSchema is not UTF-16: odd length {}", bytes.size()));
  auto unit_at = [&](std::size_t index) -> std::uint32_t {
    const std::uint32_t first = byte_at(bytes, index);
    const std::uint32_t second = byte_at(bytes, index + 1);
    return form.order == Utf16Order::Little ? (second << 8) | first : (first << 8) | second;
  };
  auto unpaired = [](std::size_t index) {
    return std::unexpected(fmt::format("DataModelSchema is not UTF-16: unpaired surrogate at byte {}", index));
  };
  std::string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t index = 0; index < bytes.size(); index += 2) {
    const std::uint32_t unit = unit_at(index);
    // A low surrogate is valid only after a high one, and a proper pair is consumed whole below,
    // so one met here stands alone.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return unpaired(index);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (index + 2 >= bytes.size()) return unpaired(index);
      const std::uint32_t low = unit_at(index + 2);
      if (low < 0xDC00 || low > 0xDFFF) return unpaired(index);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 then skips
      // the low half, which would otherwise be refused as unpaired.
      append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      index += 2;
      continue;
    }
    append_utf8(text, unit);
  }
  // A UTF-16 mark was converted like any other unit and now stands as EF BB BF at the front.
  text.erase(0, utf8_bom_size(text));
  return text;
}

}  // namespace

std::expected<std::string, std::string> data_model_schema_text(std::string_view bytes) {
  // This has to come before the UTF-8 check: ASCII text stored as UTF-16 is also well-formed
  // UTF-8, with zero bytes in between.
  if (const std::optional<Utf16Form> form = utf16_form(bytes)) return utf16_to_utf8(bytes, *form);
  if (std::optional<std::string> fault = utf8_error(bytes)) {
    return std::unexpected(fmt::format("DataModelSchema is not UTF-8: {}", *fault));
  }
  bytes.remove_prefix(utf8_bom_size(bytes));
  return std::string(bytes);
}

}  // namespace gridlark
