// The readers a worksheet cell needs: the text of a `v` or `f` element, the
// text of an inline string, and the conversion of a `v` text into a value by
// the cell's type. They share the markup lexing of core/src/readers/xml/markup_lexer.h
// and report errors as positioned GridParseErrors in the worksheet part.
//
// Element names are matched by local name within the SpreadsheetML prefix of
// the sheet (none, or the prefix of its root `worksheet` element), and an end
// tag must repeat its start tag's name exactly.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // The local name is a literal, compared in a few loads: the scanner asks
  // this of nearly every tag.
  template <std::size_t N>
  [[gnu::always_inline]] bool is(std::string_view name, const char (&local)[N]) const {
    constexpr std::size_t n = N - 1;
    if (name.size() == n) return std::memcmp(name.data(), local, n) == 0;
    return !prefix.empty() && name.size() == prefix.size() + 1 + n && name[prefix.size()] == ':' &&
           name.starts_with(prefix) && std::memcmp(name.data() + prefix.size() + 1, local, n) == 0;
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

// The bytes the plain forms below read of a text at most, before the byte
// that ends it: a sign, 19 digits, "." and 23 digits.
inline constexpr std::size_t kPlainValueReach = 44;

[[gnu::always_inline]] inline bool is_plain_digit(char c) { return static_cast<unsigned>(c - '0') < 10; }

// parse_number's answer for what nearly every number cell holds, from p up
// to the byte `at_end` tells ends the text: an optional sign, at most 19
// digits (no overflow is possible), and optionally "." and digits while the
// mantissa stays below 2^53, at most 22 of them; the division of two exact
// doubles is correctly rounded. Gives where the text ends, or null for
// anything else, which parse_number then reads.
template <typename AtEnd>
[[gnu::always_inline]] inline const char* plain_decimal_prefix(const char* p, AtEnd at_end, double& out) {
  bool negative = false;
  if (!at_end(p) && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const digits = p;
  std::uint64_t value = 0;
  for (; p - digits < 19 && !at_end(p) && is_plain_digit(*p); ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == digits) return nullptr;
  if (at_end(p)) {
    const auto x = static_cast<double>(value);
    out = negative ? -x : x;
    return p;
  }
  if (*p != '.') return nullptr;
  const char* const fraction = ++p;
  // A 23rd digit fails as the test of the count below would.
  for (; p - fraction < 23 && !at_end(p) && is_plain_digit(*p) && value < (std::uint64_t{1} << 53) / 10; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (!at_end(p) || p - fraction > 22) return nullptr;
  const double x = static_cast<double>(value) / kExactPowersOfTen[p - fraction];
  out = negative ? -x : x;
  return p;
}

// A shared-string index of at most 19 digits (no overflow is possible)
// within bounds, from p up to the byte `at_end` tells ends it, as
// plain_decimal_prefix reads a number.
template <typename AtEnd>
[[gnu::always_inline]] inline const char* plain_index_prefix(const char* p, AtEnd at_end,
                                                             std::span<const StringId> shared_strings,
                                                             CellValue& out) {
  const char* const digits = p;
  std::uint64_t index = 0;
  for (; p - digits < 19 && !at_end(p) && is_plain_digit(*p); ++p) {
    index = index * 10 + static_cast<unsigned>(*p - '0');
  }
  if (p == digits || !at_end(p) || index >= shared_strings.size()) return nullptr;
  out = CellValue::of_text(shared_strings[index]);
  return p;
}

}  // namespace detail

// plain_decimal_prefix over the whole of `s`. False when it does not read it.
[[gnu::always_inline]] inline bool plain_decimal_number(std::string_view s, double& out) {
  const char* const end = s.data() + s.size();
  return detail::plain_decimal_prefix(s.data(), [end](const char* p) { return p == end; }, out) != nullptr;
}

// The value of a `v` text that is a number, or a shared-string index within
// bounds, written plainly (no surrounding space): what convert_cell_value
// gives for it, without its error paths. False for anything else, which
// convert_cell_value then handles. Inline, since the scanner calls it for
// nearly every cell and reads the value back at once.
[[gnu::always_inline]] inline bool convert_plain_value(std::string_view text, CellType type,
                                std::span<const StringId> shared_strings, CellValue& out) {
  if (text.empty() || xml::is_space(text.front()) || xml::is_space(text.back())) return false;
  const char* const end = text.data() + text.size();
  const auto at_end = [end](const char* p) { return p == end; };
  if (type == CellType::SharedString) {
    return detail::plain_index_prefix(text.data(), at_end, shared_strings, out) != nullptr;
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

namespace detail {

inline constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Eight bytes read as one word, the first the lowest.
struct DigitWord {
  std::uint64_t bytes;
  std::uint64_t values;     // each byte XOR "0": a digit's value where it is one
  std::uint64_t not_digit;  // the top bit of each byte that is not a digit
};

// Without borrows between bytes, and with a carry only out of a byte that
// is no digit into the bytes after it, so the first byte that is not a
// digit is found exactly, and so is every later one up to the first that
// carries (a byte of 0x8a or more once XORed, never "." nor "<"); every
// digit's value is exact.
[[gnu::always_inline]] inline DigitWord digit_word(const char* p) {
  DigitWord w;
  std::memcpy(&w.bytes, p, sizeof w.bytes);
  w.values = w.bytes ^ 0x3030303030303030u;
  w.not_digit = (w.values | (w.values + 0x7676767676767676u)) & 0x8080808080808080u;
  return w;
}

// The place of the byte whose top bit is the lowest set in `mask`, or 8.
[[gnu::always_inline]] inline unsigned first_marked(std::uint64_t mask) {
  return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

// The number the lowest n (1 to 7) bytes of `values` write as digits, the
// lowest the most significant: moved to the top of the word (8 digits with
// leading zeros), then joined into pairs, fours and the eight, each step by
// one multiplication.
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t values, unsigned n) {
  std::uint64_t v = values << (64 - 8 * n);
  v = v * 10 + (v >> 8);
  return ((v & 0x000000ff000000ffu) * (100 + (std::uint64_t{1000000} << 32)) +
          ((v >> 16) & 0x000000ff000000ffu) * (1 + (std::uint64_t{10000} << 32))) >> 32;
}

// The decimal digits that open the 8 bytes at p, when there are 1 to 7 of
// them: their count, and their value in `value`; 0 otherwise (none, or 8
// digits, which the caller reads another way).
[[gnu::always_inline]] inline unsigned leading_digits(const char* p, std::uint64_t& value) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  const DigitWord w = digit_word(p);
  const unsigned n = first_marked(w.not_digit);
  if (n == 0 || n == 8) return 0;
  value = digits_value(w.values, n);
  return n;
}

inline constexpr auto kAtLt = [](const char* p) { return *p == '<'; };

// plain_number_to_lt for a number whose digits, its "." and the "<" after
// it lie in the 8 bytes at p (no sign): one word holds it all. The
// position of the "<", or null for any other.
[[gnu::always_inline]] inline const char* short_number_to_lt(const char* p, double& out) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  const DigitWord w = digit_word(p);
  const unsigned n = first_marked(w.not_digit);
  if (n == 0 || n == 8) return nullptr;
  const auto byte_at = [&w](unsigned k) { return static_cast<char>(w.bytes >> (8 * k)); };
  if (byte_at(n) == '<') {
    out = static_cast<double>(digits_value(w.values, n));
    return p + n;
  }
  if (byte_at(n) != '.') return nullptr;
  const unsigned m = first_marked(w.not_digit & (w.not_digit - 1));
  if (m == 8 || byte_at(m) != '<') return nullptr;
  // The digits before the point one byte up, against those after it: m
  // bytes of digits with a leading zero.
  const std::uint64_t below_point = (std::uint64_t{1} << (8 * n)) - 1;
  const std::uint64_t through_point = (std::uint64_t{1} << (8 * (n + 1))) - 1;
  const std::uint64_t below_lt = (std::uint64_t{1} << (8 * m)) - 1;
  const std::uint64_t joined = ((w.values & below_point) << 8) | (w.values & below_lt & ~through_point);
  out = static_cast<double>(digits_value(joined, m)) / kExactPowersOfTen[m - n - 1];
  return p + m;
}

}  // namespace detail

// The number of a number cell whose text starts at `text` and runs to the
// next "<", read in the pass that finds it: plain_decimal_number's answer
// for the text. Gives the position of that "<", or null where
// plain_decimal_number does not answer. The caller must hold
// detail::kPlainValueReach + 1 bytes from `text`.
[[gnu::always_inline]] inline const char* plain_number_to_lt(const char* text, double& out) {
  // A short number by one word, one of up to 7 digits before the point and
  // 7 after it by two (14 in all, so the mantissa stays far below 2^53), any
  // other by the loop.
  const bool negative = *text == '-';
  const char* p = text + (*text == '-' || *text == '+' ? 1 : 0);
  double x = 0;
  if (const char* const lt = detail::short_number_to_lt(p, x)) {
    out = negative ? -x : x;
    return lt;
  }
  std::uint64_t whole = 0;
  if (const unsigned n = detail::leading_digits(p, whole); n != 0) {
    p += n;
    bool read = false;
    if (*p == '<') {
      x = static_cast<double>(whole);
      read = true;
    } else if (*p == '.' && p[1] == '<') {
      x = static_cast<double>(whole);
      ++p;
      read = true;
    } else if (*p == '.') {
      std::uint64_t fraction = 0;
      if (const unsigned m = detail::leading_digits(p + 1, fraction); m != 0 && p[1 + m] == '<') {
        x = static_cast<double>(whole * detail::kPowersOfTen[m] + fraction) / detail::kExactPowersOfTen[m];
        p += 1 + m;
        read = true;
      }
    }
    if (read) {
      out = negative ? -x : x;
      return p;
    }
  }
  return detail::plain_decimal_prefix(text, detail::kAtLt, out);
}

// The id of the shared string whose index starts at `text` and runs to the
// next "<", as plain_number_to_lt reads a number: convert_plain_value's
// answer for the text. Null where it does not answer.
[[gnu::always_inline]] inline const char* plain_index_to_lt(const char* text, std::span<const StringId> shared_strings,
                                                             StringId& out) {
  std::uint64_t index = 0;
  const unsigned n = detail::leading_digits(text, index);
  if (n != 0 && text[n] == '<' && index < shared_strings.size()) {
    out = shared_strings[index];
    return text + n;
  }
  CellValue value;
  const char* const lt = detail::plain_index_prefix(text, detail::kAtLt, shared_strings, value);
  if (lt != nullptr) out = value.id;
  return lt;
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
