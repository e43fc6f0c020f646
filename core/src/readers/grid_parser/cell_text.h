// The readers a worksheet cell needs: the text of a `v` or `f` element, the
// text of an inline string, and the conversion of a `v` text into a value by
// the cell's type. They share the markup lexing of core/src/readers/xml/markup_lexer.h
// and report errors as positioned GridParseErrors in the worksheet part.
//
// Element names are matched by local name within the SpreadsheetML prefix of
// the sheet (none, or the prefix of its root `worksheet` element), and an end
// tag must repeat its start tag's name exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/src/model/common/string_pool.h"
#include "core/src/model/workbook/cell.h"
#include "core/src/readers/grid_parser/grid_parse_error.h"
#include "core/src/readers/xml/markup_compatibility.h"
#include "core/src/readers/xml/markup_lexer.h"

namespace gridlark {

// Names in the sheet's SpreadsheetML namespace: "c" or, with prefix "x",
// also "x:c".
struct SmlNames {
  std::string_view prefix;
  [[gnu::always_inline]] bool is(std::string_view name, std::string_view local) const {
    if (xml::same_name(name, local)) return true;
    return !prefix.empty() && name.size() == prefix.size() + 1 + local.size() &&
           name[prefix.size()] == ':' && name.starts_with(prefix) && name.ends_with(local);
  }
  // Whether `name` is in the sheet's namespace by its prefix: markup
  // compatibility never skips what the scanner itself reads.
  bool own(std::string_view name) const {
    if (prefix.empty()) return name.find(':') == std::string_view::npos;
    return name.size() > prefix.size() && name[prefix.size()] == ':' && name.starts_with(prefix);
  }
};

enum class CellType : std::uint8_t { SharedString, Boolean, Error, FormulaString, InlineString, Number };

// By the `t` attribute: "s", "b", "e", "str", "inlineStr"; anything else
// (absent, "n", "d") is a number.
CellType cell_type_of(std::string_view t);

struct ElementText {
  // Points into the part's bytes or into the caller's buffer; valid until
  // the next read into that buffer.
  std::string_view text;
  std::size_t resume = 0;  // just after the element's end tag
  // True when the text held a CDATA section: it is then already decoded
  // (the section literally, the rest entity-decoded) and must not be decoded
  // again.
  bool decoded = false;
};

// The text of the element whose start tag ends just before `start` and is
// named `name`, up to its end tag: CDATA content kept, comments and
// instructions dropped, nested elements' text included; a CR LF or a lone
// CR reads as LF, as XML reads line ends.
// Errors: "unexpected EOF while reading element text" (at the end),
// "unterminated {CDATA section|XML comment|XML processing instruction|
// declaration} while reading element text", "malformed XML tag while
// reading element text", "unterminated XML tag while reading element text",
// "unexpected closing tag '</{}>' while reading element text".
[[nodiscard]] std::expected<ElementText, GridParseError> read_element_text(
    std::string_view bytes, std::size_t start, std::string_view name, std::string& buffer);

// The text of one `t` element whose content starts at `start`, up to its end
// tag, appended to `out` (UTF-8 checked, CDATA literal, entities decoded,
// line ends read as LF).
// The end tag must be named `t_name` exactly, or when `by_local_name` have
// the local name "t". `utf8_message` is the message prefix for invalid
// UTF-8 ("invalid UTF-8 in inline string text: "). Gives the position after
// the end tag.
[[nodiscard]] std::expected<std::size_t, GridParseError> read_t_content(
    std::string_view bytes, std::size_t start, std::string_view t_name, bool by_local_name,
    std::string_view utf8_message, std::string& out);

// The inline string of the `is` element (named `is_name`, at `depth`)
// whose content starts at `start`: the texts of its `t` children and of
// the `t` of its runs `r` and phonetic runs `rPh`, concatenated into
// `buffer`; run properties `rPr` and `phoneticPr` are skipped, and so is
// what markup compatibility skips; its escapes decoded. Gives the position after the `is` end
// tag. Any other element is "unexpected element <{}> in <{}>".
[[nodiscard]] std::expected<std::size_t, GridParseError> read_t_text(std::string_view bytes,
                                                                     std::size_t start,
                                                                     std::string_view is_name,
                                                                     const SmlNames& sml,
                                                                     xml::MarkupCompatibility& compat,
                                                                     std::size_t depth,
                                                                     std::string& buffer);

// What every tag the readers lex must be (see xml::scan_attributes): no
// control byte in its name or attributes and no "<" in its values. The
// messages end in `where` (" in inline string", or nothing).
[[nodiscard]] std::expected<xml::AttributeScan, GridParseError> check_tag_text(std::string_view bytes,
                                                                              std::size_t p,
                                                                              const xml::TagToken& tag,
                                                                              std::string_view where,
                                                                              bool find_repeated = false);

// Decodes, in place, the escapes "_xHHHH_" (four hexadecimal digits, either
// case) that writers put in a string's text for characters XML cannot carry
// or that they chose to escape; "_x005F_" right before an escape stands
// for its underscore, and that escape stays as written. An escape of U+0000 or a
// surrogate is no character and stays as written. Only string texts carry
// them: shared strings, inline strings and formula strings.
// Example: "a_x000D_b_x005F__x0041_" gives "a\rb_x0041_".
void decode_escaped_characters(std::string& text);

// The number of a number cell's trimmed text, or none when it is text.
std::optional<double> parse_number(std::string_view s);

namespace detail {
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace detail

// parse_number's answer for what nearly every number cell holds, inline in
// the scanner: an optional sign, at most 19 digits (no overflow is
// possible), and optionally "." and digits while the mantissa stays below
// 2^53, at most 22 of them; the division of two exact doubles is correctly
// rounded. False for anything else, which parse_number then reads.
[[gnu::always_inline]] inline bool plain_decimal_number(std::string_view s, double& out) {
  const char* p = s.data();
  const char* const end = p + s.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const digits = p;
  const char* const limit = end - p > 19 ? p + 19 : end;
  std::uint64_t value = 0;
  for (; p != limit && static_cast<unsigned>(*p - '0') < 10; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == digits) return false;
  if (p == end) {
    const auto x = static_cast<double>(value);
    out = negative ? -x : x;
    return true;
  }
  if (*p != '.') return false;
  const char* const fraction = ++p;
  for (; p != end && static_cast<unsigned>(*p - '0') < 10 && value < (std::uint64_t{1} << 53) / 10; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p != end || p - fraction > 22) return false;
  const double x = static_cast<double>(value) / detail::kExactPowersOfTen[p - fraction];
  out = negative ? -x : x;
  return true;
}

// The value of a `v` text that is a number, or a shared-string index within
// bounds, written plainly (no surrounding space): what convert_cell_value
// gives for it, without its error paths. False for anything else, which
// convert_cell_value then handles. Inline, since the scanner calls it for
// nearly every cell and reads the value back at once.
[[gnu::always_inline]] inline bool convert_plain_value(std::string_view text, CellType type,
                                std::span<const StringId> shared_strings, CellValue& out) {
  if (text.empty() || xml::is_space(text.front()) || xml::is_space(text.back())) return false;
  if (type == CellType::SharedString) {
    if (text.size() > 19) return false;
    std::uint64_t index = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      index = index * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (index >= shared_strings.size()) return false;
    out = CellValue::of_text(shared_strings[index]);
    return true;
  }
  if (type != CellType::Number) return false;
  double x = 0;
  if (!plain_decimal_number(text, x)) {
    const std::optional<double> number = parse_number(text);
    if (!number) return false;
    x = *number;
  }
  out = CellValue::of_number(x);
  return true;
}

// The value of a `v` text by cell type, or none (a boolean other than "0"
// and "1", or an empty or white-space text of a number, boolean or error
// cell). An empty text of a text type gives the empty text; a formula or
// inline string keeps a text of spaces as written, escapes decoded. `position` is the offset of the text in `bytes`, used for every
// error. Errors: "invalid UTF-8 in cell value: {}", the integer parser's
// "invalid digit found in string" / "number too large to fit in target type"
// for shared-string indices, the entity decoder's messages, and
// SharedStringOutOfBounds.
[[nodiscard]] std::expected<std::optional<CellValue>, GridParseError> convert_cell_value(
    const ElementText& text, CellType type, std::span<const StringId> shared_strings,
    StringPool& pool, std::string_view bytes, std::size_t position);

}  // namespace gridlark
