/*
 * Turns the XML content of a cell into a typed value. The scanners work on offsets into one byte
 * view and return the offset just past the closing tag, where the caller resumes. An ordinary
 * value is given as a view of the input or of the caller's buffer, with a flag for entities
 * already decoded, and the conversion then trims it, applies the rule of its cell type and interns
 * texts in the pool. Inline strings have a scanner of their own, which checks the nesting and
 * joins the decoded `t` texts in one buffer.
 */
#include "core/src/readers/grid_parser/cell_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/src/model/common/utf8.h"
#include "core/src/readers/xml/element_stack.h"
#include "core/src/readers/xml/entity_decoder.h"
#include "core/src/readers/xml/markup_lexer.h"

namespace gridlark {
namespace {

using xml::Markup;
using xml::npos;
using xml::TagFault;
using xml::TagToken;

// XML reads a CR LF pair and a lone CR as LF; a "&#13;" reference is
// decoded later and stays a CR.
void append_line_ends_read(std::string_view raw, std::string& out) {
  // Copies the stretches between carriage returns whole: "a\r\nb\rc" becomes "a\nb\nc".
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t cr = raw.find('\r', at);
    if (cr == std::string_view::npos) {
      out.append(raw.substr(at));
      return;
    }
    out.append(raw.substr(at, cr - at));
    out.push_back('\n');
    // The bounds test comes first because a CR may be the last byte of `raw`.
    at = cr + 1 < raw.size() && raw[cr + 1] == '\n' ? cr + 2 : cr + 1;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of the escape "_xHHHH_" at `at`, or none when there is no
// escape there or it would give U+0000 or a surrogate.
std::optional<char32_t> escape_at(std::string_view s, std::size_t at) {
  // An escape is seven bytes long. `at` may equal the size, as it does when
  // decode_escaped_characters looks past an escape that ends the text, but must not exceed it, or
  // the unsigned subtraction would wrap.
  if (s.size() - at < 7 || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return std::nullopt;
  char32_t code = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int d = hex_digit(s[k]);
    if (d < 0) return std::nullopt;
    // "_x0041_" builds 0, 0, 4, then 4 * 16 + 1 = 65, the letter "A".
    code = code * 16 + static_cast<char32_t>(d);
  }
  if (code == 0 || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
  return code;
}

// One walk over an element's content. In raw mode text is appended as it
// stands; in decode mode the text between markup is entity-decoded (used
// only when a CDATA section must stay literal).
std::expected<std::size_t, GridParseError> walk_element_text(std::string_view bytes,
                                                             std::size_t start,
                                                             std::string_view name, bool decode,
                                                             std::string& buffer,
                                                             bool& saw_cdata) {
  constexpr const char* kWhere = " while reading element text";
  // Holds only elements opened inside the one being read, so an empty stack at an end tag means
  // that the element itself must be closing.
  xml::ElementStack open;
  std::size_t q = start;
  while (true) {
    const std::size_t p = xml::find_byte(bytes, q, '<');
    if (p == npos) return xml_failure(bytes, bytes.size(), "unexpected EOF while reading element text");
    std::string_view run = bytes.substr(q, p - q);
    std::string read_run;
    // `run` may point into `read_run` from here on, so both have to live until the text has been
    // appended.
    if (run.find('\r') != std::string_view::npos) {
      append_line_ends_read(run, read_run);
      run = read_run;
    }
    if (decode) {
      if (auto r = decode_entities_append(run, buffer); !r) {
        // A decoding error is placed at the start of the content, not at the run that holds it.
        return xml_failure(bytes, start, r.error().message);
      }
    } else {
      buffer.append(run);
    }
    const Markup kind = xml::classify_markup(bytes, p);
    // Markup that is neither a tag nor CDATA adds nothing, so the text on its two sides joins:
    // "1<!-- x -->2" reads as "12".
    if (kind != Markup::Tag) {
      const std::size_t end = xml::construct_end(bytes, p, kind);
      if (end == npos) {
        return xml_failure(bytes, p, fmt::format("unterminated {}{}", xml::markup_construct_name(kind), kWhere));
      }
      if (kind == Markup::Cdata) {
        // Drops the nine bytes of "<![CDATA[" and the three of "]]>". For "<![CDATA[a&b]]>" at
        // offset 0, `end` is 15 and the three bytes from 9 are copied. They are not decoded in
        // either mode; only line ends change.
        append_line_ends_read(bytes.substr(p + 9, end - 3 - (p + 9)), buffer);
        saw_cdata = true;
      }
      q = end;
      continue;
    }
    TagToken tag;
    switch (xml::lex_tag(bytes, p, tag)) {
      case TagFault::Malformed: return xml_failure(bytes, p, fmt::format("malformed XML tag{}", kWhere));
      case TagFault::Unterminated:
        return xml_failure(bytes, p, fmt::format("unterminated XML tag{}", kWhere));
      case TagFault::None: break;
    }
    if (auto checked = check_tag_text(bytes, p, tag, kWhere); !checked) return std::unexpected(checked.error());
    if (tag.is_end) {
      if (open.empty()) {
        if (tag.name(bytes) == name) return tag.gt + 1;
        return xml_failure(bytes, p,
                    fmt::format("unexpected closing tag '</{}>'{}",
                                utf8_lossy(xml::local_name(tag.name(bytes))), kWhere));
      }
      if (!open.pop(tag.name(bytes))) {
        return xml_failure(bytes, p,
                    fmt::format("unexpected closing tag '</{}>'{}",
                                utf8_lossy(xml::local_name(tag.name(bytes))), kWhere));
      }
    } else if (!tag.self_closing) {
      // A self-closing tag has no end tag to pop it, so it is not pushed. Text inside nested
      // elements goes into the same buffer as the rest.
      open.push(tag.name(bytes));
    }
    q = tag.gt + 1;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && xml::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml::is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal literal: digits, optionally "." and digits, optionally an
// exponent; the sign has been taken off.
bool is_decimal_literal(std::string_view s) {
  std::size_t k = 0;
  while (k < s.size() && is_digit(s[k])) ++k;
  if (k == 0) return false;
  // Digits after the point are optional, so "1." passes.
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (k < s.size() && is_digit(s[k])) ++k;
  }
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    const std::size_t digits = k;
    while (k < s.size() && is_digit(s[k])) ++k;
    // An exponent mark needs at least one digit: "1e" and "1e+" are refused.
    if (k == digits) return false;
  }
  return k == s.size();
}

// Whether an out-of-range literal is too large (rather than too small):
// the decimal exponent of its first significant digit is positive.
bool literal_overflows(std::string_view s) {
  // Expects text that is_decimal_literal has accepted, so whatever follows the digits and the
  // fraction must be an exponent.
  std::int64_t exponent = 0;
  std::size_t k = 0;
  std::int64_t position = 0;  // digits before the point, minus leading zeros
  bool seen = false;
  std::int64_t first = 0;
  for (; k < s.size() && is_digit(s[k]); ++k) {
    if (!seen && s[k] != '0') {
      seen = true;
      first = position;
    }
    ++position;
  }
  // `magnitude` is the power of ten just above the mantissa: 3 for "250", 0 for "0.25", -2 for
  // "0.001". Leading zeros before the point do not count, as `first` is taken off.
  std::int64_t magnitude = seen ? position - first : 0;
  if (k < s.size() && s[k] == '.') {
    ++k;
    std::int64_t fraction = 0;
    for (; k < s.size() && is_digit(s[k]); ++k) {
      ++fraction;
      if (!seen && s[k] != '0') {
        seen = true;
        magnitude = -(fraction - 1);
      }
    }
  }
  if (k < s.size()) {
    ++k;  // the exponent mark
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    for (; k < s.size(); ++k) {
      // Once past the cap, further digits are ignored. The exponent stays below 10^9, so a very
      // long one cannot overflow, and its sign still decides the result.
      if (exponent < 100000000) exponent = exponent * 10 + (s[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // "1e400" gives 1 + 400, which is positive and means too large; "0.001e-400" gives -2 - 400 and
  // means too small.
  return magnitude + exponent > 0;
}

// Trimmed `text` as a shared-string index, with the integer parser's
// messages.
std::expected<std::uint64_t, std::string> parse_index(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected("invalid digit found in string");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (!is_digit(c)) return std::unexpected("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is only noted and the loop goes on, because a bad character further along takes
    // precedence: twenty nines followed by "x" report an invalid digit, not a number too large.
    // `value` is frozen from here, so it cannot wrap.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) return std::unexpected("number too large to fit in target type");
  return value;
}

// Interns a text value: UTF-8 checked, decoded unless already decoded.
std::expected<StringId, GridParseError> intern_text(std::string_view text, bool decoded,
                                                    StringPool& pool, std::string_view bytes,
                                                    std::size_t position) {
  if (auto bad = utf8_error(text)) {
    return xml_failure(bytes, position, "invalid UTF-8 in cell value: " + *bad);
  }
  // Text that came through a CDATA section is already decoded, and a second decoding would turn
  // its literal "&amp;" into "&". Text without "&" has nothing to decode and is interned without a
  // copy.
  if (decoded || text.find('&') == std::string_view::npos) return pool.intern(text);
  auto plain = decode_entities(text);
  if (!plain) return xml_failure(bytes, position, plain.error().message);
  return pool.intern(*plain);
}

// A string cell's text: as intern_text, with its escapes decoded.
std::expected<StringId, GridParseError> intern_string(std::string_view text, bool decoded,
                                                      StringPool& pool, std::string_view bytes,
                                                      std::size_t position) {
  // Without "_x" there can be no escape to decode, so the shorter path serves.
  if (text.find("_x") == std::string_view::npos) return intern_text(text, decoded, pool, bytes, position);
  if (auto bad = utf8_error(text)) {
    return xml_failure(bytes, position, "invalid UTF-8 in cell value: " + *bad);
  }
  std::string plain(text);
  if (!decoded && text.find('&') != std::string_view::npos) {
    auto entities = decode_entities(text);
    if (!entities) return xml_failure(bytes, position, entities.error().message);
    plain = std::move(*entities);
  }
  // Escapes come after entities. "_x0026_lt;" thus ends as the text "&lt;"; in the other order the
  // "&" made here would be read as the start of an entity.
  decode_escaped_characters(plain);
  return pool.intern(plain);
}

}  // namespace

void decode_escaped_characters(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  // An escape of seven bytes becomes at most three bytes of UTF-8, so the result never outgrows
  // this reservation.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = escape_at(text, at);
    if (!c) {
      // Copying byte by byte keeps multi-byte characters whole, since "_" cannot occur inside a
      // UTF-8 sequence. An escape that escape_at refuses passes through here as plain text.
      out.push_back(text[at++]);
      continue;
    }
    at += 7;
    // "_x005F_" stands for the underscore of an escape after it, which then
    // stays as written.
    if (*c == U'_' && escape_at(text, at)) {
      out.append(text, at, 7);
      at += 7;
      continue;
    }
    // In "_x005F_x0041_" the first seven bytes give "_" and the scan goes on at "x0041_", which
    // starts no escape, so the result is the text "_x0041_".
    append_utf8(out, *c);
  }
  text = std::move(out);
}

// Tries the cheap forms first: a plain integer, then a short decimal fraction, then
// std::from_chars for the rest. The sign is taken off here and put back at each return, so "-0"
// gives negative zero.
std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // A digit must come first, which refuses ".5", "inf", "nan" and a sign on its own.
  if (body.empty() || !is_digit(body[0])) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t k = 0;
  bool overflow = false;
  for (; k < body.size() && is_digit(body[k]); ++k) {
    const auto digit = static_cast<std::uint64_t>(body[k] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      // An integer past 64 bits is no error: the loop stops and the whole literal goes to the slow
      // path below.
      overflow = true;
      break;
    }
    value = value * 10 + digit;
  }
  if (!overflow && k == body.size()) {
    const auto x = static_cast<double>(value);
    return negative ? -x : x;
  }
  // `k` is inside `body` here, because reaching its end without overflow has returned above.
  // "12abc" is refused at this point.
  if (!overflow && body[k] != '.' && body[k] != 'e' && body[k] != 'E') return std::nullopt;
  if (!overflow && body[k] == '.') {
    // "digits.digits" with an exact mantissa below 2^53 and at most 22
    // fraction digits: one division of two exact doubles is correctly
    // rounded, so from_chars is not needed.
    std::uint64_t mantissa = value;
    std::size_t f = k + 1;
    // The limit on `mantissa` leaves room for one more digit: it is at most 900719925474098 on
    // entry, so the result is at most 9007199254740989, still below 2^53.
    for (; f < body.size() && is_digit(body[f]) && mantissa < (std::uint64_t{1} << 53) / 10; ++f) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(body[f] - '0');
    }
    // For "12.5", `k` is 2 and `f` stops at 4, giving one fraction digit and 125 / 10 = 12.5.
    const std::size_t fraction_digits = f - k - 1;
    // `f` falls short of the end when the digits grew too many or an exponent follows, as in
    // "1.5e3"; those go to from_chars.
    if (f == body.size() && fraction_digits <= 22) {
      const double x = static_cast<double>(mantissa) / detail::kExactPowersOfTen[fraction_digits];
      return negative ? -x : x;
    }
  }
  if (!is_decimal_literal(body)) return std::nullopt;
  double x = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), x);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves x unset here: too large is infinity, too small the
    // correctly rounded zero.
    x = literal_overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // The sign is applied to infinity and zero as well, so "-1e400" gives negative infinity.
  return negative ? -x : x;
}


CellType cell_type_of(std::string_view t) {
  if (t == "s") return CellType::SharedString;
  if (t == "b") return CellType::Boolean;
  if (t == "e") return CellType::Error;
  if (t == "str") return CellType::FormulaString;
  if (t == "inlineStr") return CellType::InlineString;
  // A type that is absent or unknown counts as a number; convert_cell_value keeps such a value as
  // text when it does not parse.
  return CellType::Number;
}

// The text returned is a view of `bytes` or of `buffer`, so it must be used before the buffer is
// changed or reused. Its entities are still undecoded unless `decoded` is set.
std::expected<ElementText, GridParseError> read_element_text(std::string_view bytes,
                                                             std::size_t start,
                                                             std::string_view name,
                                                             std::string& buffer) {
  // Nearly every value is plain text closed by its own end tag: give a view
  // of the bytes without copying.
  const std::size_t lt = xml::find_byte(bytes, start, '<');
  // A carriage return has to be rewritten, which a view of the input cannot do, so it rules out
  // the short path.
  const bool has_cr = lt != npos && bytes.substr(start, lt - start).find('\r') != std::string_view::npos;
  if (lt != npos && !has_cr && lt + 1 < bytes.size() && bytes[lt + 1] == '/') {
    TagToken tag;
    if (xml::lex_tag(bytes, lt, tag) == TagFault::None && xml::same_name(tag.name(bytes), name)) {
      return ElementText{bytes.substr(start, lt - start), tag.gt + 1, false};
    }
  }
  buffer.clear();
  bool saw_cdata = false;
  auto resume = walk_element_text(bytes, start, name, false, buffer, saw_cdata);
  if (!resume) return std::unexpected(resume.error());
  // After a raw walk, an "&amp;" from plain text and one from a CDATA section look the same. The
  // content is therefore walked again with decoding on: "a&amp;<![CDATA[&amp;]]>" then gives
  // "a&&amp;". Both walks end at the same tag, so the first offset stays valid.
  if (saw_cdata) {
    buffer.clear();
    auto again = walk_element_text(bytes, start, name, true, buffer, saw_cdata);
    if (!again) return std::unexpected(again.error());
  }
  return ElementText{buffer, *resume, saw_cdata};
}

// Appends to `out` without clearing it, which lets a caller join several `t` elements. Only text
// and CDATA sections are accepted: a child element, a comment or a processing instruction is an
// error.
std::expected<std::size_t, GridParseError> read_t_content(std::string_view bytes,
                                                          std::size_t start,
                                                          std::string_view t_name,
                                                          bool by_local_name,
                                                          std::string_view utf8_message,
                                                          std::string& out) {
  std::size_t q = start;
  std::size_t k = npos;
  while (true) {
    k = xml::find_byte(bytes, q, '<');
    if (k == npos) return xml_failure(bytes, bytes.size(), "unexpected EOF while reading <t> text");
    // A CDATA section is stepped over whole, so a "<" inside it does not end the text. Its markers
    // stay in `raw`, which goes to decode_character_data_append in one piece.
    if (!xml::starts_with_at(bytes, k, "<![CDATA[")) break;
    const std::size_t close = xml::find_seq(bytes, k + 9, "]]>");
    if (close == npos) return xml_failure(bytes, k, "unterminated CDATA in <t> text");
    q = close + 3;
  }
  if (k + 1 >= bytes.size() || bytes[k + 1] != '/') {
    return xml_failure(bytes, k, "unexpected nested markup inside <t> text");
  }
  // White space between "</" and the name is passed over, and the name then ends at white space or
  // ">".
  std::size_t n = k + 2;
  while (n < bytes.size() && xml::is_space(bytes[n])) ++n;
  if (n >= bytes.size()) return xml_failure(bytes, k, "malformed closing tag in <t> text");
  const std::size_t name_begin = n;
  while (n < bytes.size() && !xml::is_space(bytes[n]) && bytes[n] != '>') ++n;
  if (n == name_begin) return xml_failure(bytes, k, "malformed closing tag in <t> text");
  if (n >= bytes.size()) return xml_failure(bytes, k, "unterminated closing tag in <t> text");
  const std::size_t gt = xml::find_gt_outside_quotes(bytes, n);
  if (gt == npos) return xml_failure(bytes, k, "unterminated closing tag in <t> text");
  const std::string_view close_name = bytes.substr(name_begin, n - name_begin);
  // By local name, "x:t" closes the element whatever its prefix; otherwise the closing name must
  // equal `t_name`, prefix included.
  const bool matches = by_local_name ? xml::local_name(close_name) == "t" : close_name == t_name;
  if (!matches) {
    return xml_failure(bytes, k,
                fmt::format("unexpected closing tag '</{}>' inside <t>",
                            utf8_lossy(xml::local_name(close_name))));
  }
  std::string_view raw = bytes.substr(start, k - start);
  if (auto bad = utf8_error(raw)) return xml_failure(bytes, start, std::string(utf8_message) + *bad);
  // Backs the view when line ends are rewritten, so it must outlive the decoding below.
  std::string read_raw;
  if (raw.find('\r') != std::string_view::npos) {
    append_line_ends_read(raw, read_raw);
    raw = read_raw;
  }
  if (auto r = decode_character_data_append(raw, out); !r) {
    return xml_failure(bytes, start, r.error().message);
  }
  return gt + 1;
}

// Checks what lex_tag leaves open: control bytes in names and "<" in attribute values. Every fault
// is placed at `p`, the tag's "<", with `where` ending the message. The scan is handed back so
// that read_t_text can see whether the tag declares anything.
std::expected<xml::AttributeScan, GridParseError> check_tag_text(std::string_view bytes, std::size_t p,
                                                                const xml::TagToken& tag,
                                                                std::string_view where, bool find_repeated) {
  if (xml::has_control_byte(tag.name(bytes))) [[unlikely]] {
    return xml_failure(bytes, p, fmt::format("control character in XML element name{}", where));
  }
  const xml::AttributeScan scan = xml::scan_attributes(bytes, tag.name_end, tag.gt, find_repeated);
  switch (scan.fault) {
    case xml::AttributeFault::None: break;
    case xml::AttributeFault::Lt: return xml_failure(bytes, p, fmt::format("'<' in XML attribute value{}", where));
    case xml::AttributeFault::Control:
      return xml_failure(bytes, p, fmt::format("control character in XML attribute name{}", where));
  }
  return scan;
}

std::expected<std::size_t, GridParseError> read_t_text(std::string_view bytes,
                                                       std::size_t start,
                                                       std::string_view is_name,
                                                       const SmlNames& sml,
                                                       xml::MarkupCompatibility& compat,
                                                       std::size_t depth,
                                                       std::string& buffer) {
  constexpr const char* kWhere = " in inline string";
  buffer.clear();
  xml::ElementStack open;
  std::size_t skip = 0;  // the depth in `open` of the element being skipped, or 0
  std::size_t q = start;
  while (true) {
    // Text that stands between tags outside a `t`, such as indentation, is passed over without
    // being read.
    const std::size_t p = xml::find_byte(bytes, q, '<');
    if (p == npos) return xml_failure(bytes, bytes.size(), "unexpected EOF inside inline string");
    const Markup kind = xml::classify_markup(bytes, p);
    if (kind != Markup::Tag) {
      const std::size_t end = xml::construct_end(bytes, p, kind);
      if (end == npos) {
        return xml_failure(bytes, p, fmt::format("unterminated {}{}", xml::markup_construct_name(kind), kWhere));
      }
      q = end;
      continue;
    }
    TagToken tag;
    switch (xml::lex_tag(bytes, p, tag)) {
      case TagFault::Malformed: return xml_failure(bytes, p, fmt::format("malformed XML tag{}", kWhere));
      case TagFault::Unterminated:
        return xml_failure(bytes, p, fmt::format("unterminated XML tag{}", kWhere));
      case TagFault::None: break;
    }
    const std::string_view name = tag.name(bytes);
    auto checked = check_tag_text(bytes, p, tag, kWhere);
    if (!checked) return std::unexpected(checked.error());
    q = tag.gt + 1;
    if (tag.is_end) {
      if (open.empty() && name == is_name) {
        // Runs once, on the joined text, so an escape split between two runs, "_x00" and "41_", is
        // decoded too. After this the buffer is final.
        decode_escaped_characters(buffer);
        return q;
      }
      if (!open.pop(name)) {
        return xml_failure(bytes, p, fmt::format("unexpected closing tag '</{}>'{}",
                                                 utf8_lossy(xml::local_name(name)), kWhere));
      }
      // The element is already off the stack, so one is added to get back the depth it was
      // declared at: with `depth` 5, closing a direct child gives 5 + 0 + 1 = 6.
      compat.close(depth + open.depth() + 1);
      // A skipped element at stack depth 1 stores 1. The end of its child leaves 1 and skipping
      // goes on; its own end leaves 0 and reading resumes.
      if (open.depth() < skip) skip = 0;
      continue;
    }
    if (skip != 0) {
      // Inside a skipped element names are still pushed, so that end tags go on being matched, but
      // roles and declarations are not looked at.
      if (!tag.self_closing) open.push(name);
      continue;
    }
    const std::size_t child_depth = depth + open.depth() + 1;
    // Must come before the role is asked for, since a tag's namespace declarations apply to its
    // own name as well.
    if (checked->declares) compat.declare(bytes, tag.name_end, tag.gt, child_depth);
    // What it may hold at its place: in `is` texts, runs, phonetic runs and
    // their properties; in a run its properties and text; in a phonetic
    // run its text. Properties are skipped whole.
    const xml::CompatRole role = sml.own(name) ? xml::CompatRole::Read : compat.role(name, child_depth);
    const std::string_view parent = open.top_read();
    bool skipped = role == xml::CompatRole::Skip;
    // Such an element is not checked against the lists below and is not skipped: it is pushed with
    // its mark and its children are examined in turn.
    bool see_through = role == xml::CompatRole::ReadThrough;
    if (role == xml::CompatRole::Read) {
      // The last branch below can only mean rPh: properties are skipped whole and a `t` is
      // consumed up to its end tag, so neither is ever the parent here.
      const bool is_t = sml.is(name, "t");
      const bool allowed = parent.empty() ? is_t || sml.is(name, "r") || sml.is(name, "rPh") || sml.is(name, "phoneticPr")
                           : sml.is(parent, "r") ? is_t || sml.is(name, "rPr")
                                                 : is_t;  // in rPh
      if (!allowed) {
        return xml_failure(bytes, p, fmt::format("unexpected element <{}> in <{}>", utf8_lossy(name),
                                                 utf8_lossy(parent.empty() ? is_name : parent)));
      }
      skipped = sml.is(name, "rPr") || sml.is(name, "phoneticPr");
      if (is_t && !tag.self_closing) {
        const std::size_t a = tag.gt + 1;
        if (a >= bytes.size()) return xml_failure(bytes, bytes.size(), "unexpected EOF while reading <t> text");
        auto resume = read_t_content(bytes, a, name, false, "invalid UTF-8 in inline string text: ", buffer);
        if (!resume) return std::unexpected(resume.error());
        q = *resume;
        // read_t_content has consumed the end tag, so this `t` never goes onto `open` and its
        // depth is closed here. An empty `t` adds no text and is closed further down.
        compat.close(child_depth);
        continue;
      }
    }
    if (tag.self_closing) {
      compat.close(child_depth);
      continue;
    }
    open.push(name, see_through);
    // Set after the push, so the stored depth includes the skipped element and its own end tag is
    // what ends the skipping.
    if (skipped) skip = open.depth();
  }
}

std::expected<std::optional<CellValue>, GridParseError> convert_cell_value(
    const ElementText& element, CellType type, std::span<const StringId> shared_strings,
    StringPool& pool, std::string_view bytes, std::size_t position) {
  const std::string_view trimmed = trim_space(element.text);
  // Only these two types treat white space as content: two spaces are kept as a text of two spaces
  // here, but count as empty for the other types.
  const bool string_type = type == CellType::FormulaString || type == CellType::InlineString;
  if (trimmed.empty() && !(string_type && !element.text.empty())) {
    // Libraries write an empty <v> for a formula without a cached value: a
    // number, boolean or error cell then has none. Text types keep the empty
    // text; a string of spaces is the string's own text.
    return type == CellType::SharedString || string_type ? std::optional<CellValue>(CellValue::of_text(0))
                                                          : std::nullopt;
  }
  switch (type) {
    case CellType::SharedString: {
      if (CellValue plain; convert_plain_value(trimmed, type, shared_strings, plain)) return plain;
      // When the quick conversion declines, the index is parsed in full to find the right error.
      // Encoding is checked first, so broken bytes are not reported as an invalid digit.
      if (auto bad = utf8_error(trimmed)) {
        return xml_failure(bytes, position, "invalid UTF-8 in cell value: " + *bad);
      }
      auto index = parse_index(trimmed);
      if (!index) return xml_failure(bytes, position, index.error());
      // Indexes count from zero: with three shared strings, 2 is the last one accepted.
      if (*index >= shared_strings.size()) {
        return std::unexpected(GridParseError::shared_string_out_of_bounds(*index));
      }
      return CellValue::of_text(shared_strings[*index]);
    }
    case CellType::Boolean:
      if (trimmed == "0") return CellValue::of_bool(false);
      if (trimmed == "1") return CellValue::of_bool(true);
      // Text other than "0" and "1" gives a cell without a value, not an error.
      return std::optional<CellValue>{};
    case CellType::Error: {
      auto id = intern_text(trimmed, element.decoded, pool, bytes, position);
      if (!id) return std::unexpected(id.error());
      return CellValue::of_error(*id);
    }
    case CellType::FormulaString:
    case CellType::InlineString: {
      // Takes the untrimmed text, because leading and trailing spaces belong to the string; errors
      // and numbers use the trimmed one.
      auto id = intern_string(element.text, element.decoded, pool, bytes, position);
      if (!id) return std::unexpected(id.error());
      return CellValue::of_text(*id);
    }
    case CellType::Number: {
      if (auto number = parse_number(trimmed)) return CellValue::of_number(*number);
      // A value such as "12abc" does not fail the read: it is kept as text, without the decoding
      // of "_xHHHH_" escapes that string types get.
      auto id = intern_text(trimmed, element.decoded, pool, bytes, position);
      if (!id) return std::unexpected(id.error());
      return CellValue::of_text(*id);
    }
  }
  return std::optional<CellValue>{};
}

}  // namespace gridlark
