// The debug text of a formula tree. It is the ordering key of the canonical
// form, so every character is fixed: named-field records print as
// "Name { field: value, ... }", single payloads as "Name(payload)", lists as
// "[a, b]", numbers in their shortest round-trip form.
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "core/src/formula/formula/expr.h"
#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

// Appends until the text reaches `limit` bytes and drops everything after, so
// that what was written is always a true prefix of the whole debug text.
class DebugWriter {
 public:
  // The limit is measured on the whole of `out`, so text already in it counts.
  DebugWriter(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  bool full() const { return out_.size() >= limit_; }
  // A piece is written whole or not at all. With a limit of 10 and 9 bytes written, "BinaryOp {
  // op: " still goes in and brings the size to 24; later pieces are dropped. The result can thus
  // pass the limit but has no gaps.
  DebugWriter& operator+=(std::string_view s) {
    if (!full()) out_ += s;
    return *this;
  }
  DebugWriter& operator+=(char c) {
    if (!full()) out_ += c;
    return *this;
  }
  void append(std::string_view s) { *this += s; }
  void append(const char* begin, const char* end) {
    *this += std::string_view(begin, static_cast<std::size_t>(end - begin));
  }
  void append(std::size_t count, char c) {
    if (!full()) out_.append(count, c);
  }

 private:
  std::string& out_;
  std::size_t limit_;
};

// Decodes one UTF-8 sequence at `pos`; a malformed byte reads as U+FFFD and
// consumes one byte.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  // The unsigned cast matters where char is signed: bytes from 0x80 up would otherwise be negative
  // and pass for ASCII.
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    len = 2;
    cp = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    len = 3;
    cp = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    len = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return 0xfffd;
  }
  // A sequence cut off by the end of the text gives up its lead byte alone, which also keeps the
  // reads below in bounds.
  if (pos + len > s.size()) {
    ++pos;
    return 0xfffd;
  }
  // Each continuation byte adds six bits: for c3 a9 the lead leaves 3, and 3 * 64 + 0x29 is 0xe9.
  // On a wrong byte just the lead is consumed, so in c3 41 the A is still read as itself.
  for (std::size_t idx = 1; idx < len; ++idx) {
    const auto b = static_cast<unsigned char>(s[pos + idx]);
    if ((b & 0xc0) != 0x80) {
      ++pos;
      return 0xfffd;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  pos += len;
  return cp;
}

// Printable means not a control, format, surrogate, private-use, unassigned
// or separator character; the plain space is the one printable separator.
bool needs_unicode_escape(char32_t cp) {
  // Has to come before the switch, because the plain space is itself a U_SPACE_SEPARATOR and would
  // be escaped.
  if (cp == U' ') return false;
  const auto c = static_cast<UChar32>(cp);
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      // Combining marks such as U+0301 are escaped too, since printed raw they would attach to the
      // character before them.
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
  }
}

void append_quoted(std::string_view s, DebugWriter& out) {
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t begin = pos;
    const char32_t cp = next_code_point(s, pos);
    // `continue` moves on to the next character of the string; just the characters without a short
    // escape break out to the test below.
    switch (cp) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    // U+FFFD is a printable symbol, so it needs its own test. It stands here for malformed bytes
    // as well, which would otherwise be copied raw into the text.
    if (needs_unicode_escape(cp) || cp == 0xfffd) {
      char hex[16];
      const auto r = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(cp), 16);
      out += "\\u{";
      out.append(hex, r.ptr);
      out += '}';
    } else {
      // Copies the source bytes from `begin` to `pos`, so nothing has to be encoded again.
      out.append(s.substr(begin, pos - begin));
    }
  }
  out += '"';
}

// Shortest round-trip digits; plain decimal with at least one fractional digit
// for zero and magnitudes in [1e-4, 1e16), otherwise "<mantissa>e<exponent>".
void append_number(double x, DebugWriter& out) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  // Both zeros compare equal to 0, so the sign is read from the sign bit. Zero has to leave here,
  // because its magnitude lies below the plain decimal range.
  if (x == 0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // Without a precision argument, to_chars gives the fewest digits that read back as the same
  // double. The rest of the function just moves the point: 0.00015 arrives as "1.5e-04" and is
  // split into the digits "15" and the exponent -4.
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  GL_CHECK(r.ec == std::errc{}, "shortest form of a double fits 64 bytes");
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  GL_CHECK(e_pos != std::string_view::npos, "scientific form has an exponent");
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // atoi accepts the plus sign and the leading zero that to_chars writes, as in "+06".
  const int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  if (x < 0) out += '-';
  const double mag = std::fabs(x);
  if (mag >= 1e-4 && mag < 1e16) {
    if (exp10 >= 0) {
      // A number with exponent `exp10` has one more digit than that before the point. For 1234567
      // the exponent is 6 and all seven digits are used up, so ".0" follows; 1e15 needs 15 zeros
      // after its single digit; 2.25 splits its digits "225" after the first.
      const auto int_len = static_cast<std::size_t>(exp10) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += std::string_view(digits).substr(0, int_len);
        out += '.';
        out += std::string_view(digits).substr(int_len);
      }
    } else {
      out += "0.";
      // The leading "0." already accounts for one place, so exponent -4 takes three zeros: 0.00015
      // is "0." then "000" then "15".
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    }
    return;
  }
  // The point appears only when there is a second digit: 1e16 prints as "1e16" and 0.000015 as
  // "1.5e-5".
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += std::string_view(digits).substr(1);
  }
  out += 'e';
  out += std::to_string(exp10);
}

// The wrapper keeps a sheet called None, printed as Some("None"), apart from a missing sheet.
void append_optional(const std::optional<std::string>& s, DebugWriter& out) {
  if (!s) {
    out += "None";
    return;
  }
  out += "Some(";
  append_quoted(*s, out);
  out += ')';
}

void append_component(const RefComponent& c, DebugWriter& out) {
  switch (c.kind) {
    case RefComponent::Kind::Absolute:
      out += "Absolute(";
      break;
    case RefComponent::Kind::Relative:
      out += "Relative(";
      break;
    case RefComponent::Kind::Offset:
      out += "Offset(";
      break;
  }
  out += std::to_string(c.value);
  out += ')';
}

// The row comes before the column, the reverse of A1 notation: `$B2` prints row Relative(2), then
// col Absolute(2).
void append_cell(const CellReference& r, DebugWriter& out) {
  out += "CellReference { sheet: ";
  append_optional(r.sheet, out);
  out += ", row: ";
  append_component(r.row, out);
  out += ", col: ";
  append_component(r.col, out);
  out += r.spill ? ", spill: true }" : ", spill: false }";
}

// Gives the enumerator's name, not the literal: #DIV/0! becomes Div0. With no default label, a
// compiler that checks switches over enums can report a kind that lacks a case.
const char* error_name(ExcelError::Kind kind) {
  switch (kind) {
    case ExcelError::Kind::Null:
      return "Null";
    case ExcelError::Kind::Div0:
      return "Div0";
    case ExcelError::Kind::Value:
      return "Value";
    case ExcelError::Kind::Ref:
      return "Ref";
    case ExcelError::Kind::Name:
      return "Name";
    case ExcelError::Kind::Num:
      return "Num";
    case ExcelError::Kind::NA:
      return "NA";
    case ExcelError::Kind::Spill:
      return "Spill";
    case ExcelError::Kind::Calc:
      return "Calc";
    case ExcelError::Kind::GettingData:
      return "GettingData";
    case ExcelError::Kind::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

const char* unary_name(UnaryOperator op) {
  switch (op) {
    case UnaryOperator::Plus:
      return "Plus";
    case UnaryOperator::Minus:
      return "Minus";
    case UnaryOperator::Percent:
      return "Percent";
  }
  return "";
}

// The operator's numeric value indexes the table, so the names must keep the order of
// `BinaryOperator`, and a new operator needs its entry at the same position.
const char* binary_name(BinaryOperator op) {
  static constexpr const char* kNames[] = {"Add", "Sub", "Mul", "Div", "Pow", "Concat",
                                           "Eq",  "Ne",  "Lt",  "Le",  "Gt",  "Ge"};
  return kNames[static_cast<std::size_t>(op)];
}

// Declared ahead because lists and expressions write each other recursively.
void write_expr(const Expr& e, DebugWriter& out);

void append_list(const std::vector<Expr>& items, DebugWriter& out) {
  out += '[';
  for (std::size_t idx = 0; idx < items.size(); ++idx) {
    if (idx > 0) out += ", ";
    write_expr(items[idx], out);
  }
  out += ']';
}

void write_expr(const Expr& e, DebugWriter& out) {
  // Once the writer is full, whole subtrees are skipped. The output would be the same without
  // this, but a short prefix of a large tree would cost a walk over all of it.
  if (out.full()) return;
  std::visit(
      [&out](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Expr::Number>) {
          out += "Number(";
          append_number(n.value, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, Expr::Text>) {
          out += "Text(";
          append_quoted(n.text, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, Expr::Boolean>) {
          out += n.value ? "Boolean(true)" : "Boolean(false)";
        } else if constexpr (std::is_same_v<T, Expr::Error>) {
          out += "Error(";
          out += error_name(n.error.kind);
          // An unknown error carries its literal as a nested payload, as in
          // Error(Unknown("#FOO")); for the other kinds the name says it all.
          if (n.error.kind == ExcelError::Kind::Unknown) {
            out += '(';
            append_quoted(n.error.text, out);
            out += ')';
          }
          out += ')';
        } else if constexpr (std::is_same_v<T, Expr::CellRef>) {
          out += "CellRef(";
          append_cell(n.ref, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, Expr::RangeRef>) {
          // A sheet prefix shows up twice, once for the range and once in its start cell, because
          // the tree stores it in both.
          out += "RangeRef(RangeReference { sheet: ";
          append_optional(n.range.sheet, out);
          out += ", start: ";
          append_cell(n.range.start, out);
          out += ", end: ";
          append_cell(n.range.end, out);
          out += " })";
        } else if constexpr (std::is_same_v<T, Expr::NamedRef>) {
          out += "NamedRef(";
          append_quoted(n.text, out);
          out += ')';
        } else if constexpr (std::is_same_v<T, Expr::FunctionCall>) {
          out += "FunctionCall { name: ";
          append_quoted(n.name, out);
          out += ", args: ";
          append_list(n.args, out);
          out += " }";
        } else if constexpr (std::is_same_v<T, Expr::UnaryOp>) {
          out += "UnaryOp { op: ";
          out += unary_name(n.op);
          out += ", operand: ";
          write_expr(*n.operand, out);
          out += " }";
        } else if constexpr (std::is_same_v<T, Expr::BinaryOp>) {
          out += "BinaryOp { op: ";
          out += binary_name(n.op);
          out += ", left: ";
          write_expr(*n.left, out);
          out += ", right: ";
          write_expr(*n.right, out);
          out += " }";
        } else {
          static_assert(std::is_same_v<T, Expr::Array>);
          out += "Array([";
          for (std::size_t row = 0; row < n.rows.size(); ++row) {
            if (row > 0) out += ", ";
            append_list(n.rows[row], out);
          }
          out += "])";
        }
      },
      e.node);
}

}  // namespace

// A string cannot grow to npos bytes, so this writer never fills and the whole text is appended.
void fmt_expr(const Expr& e, std::string& out) {
  DebugWriter writer(out, std::string::npos);
  write_expr(e, writer);
}

namespace detail {
bool fmt_expr_prefix(const Expr& e, std::string& out, std::size_t limit) {
  DebugWriter writer(out, limit);
  write_expr(e, writer);
  // A text that ends exactly at the limit also gives false. "Boolean(true)" has 13 bytes, so with
  // an empty `out` a limit of 13 returns false and 14 returns true.
  return !writer.full();
}
}  // namespace detail

std::string expr_debug_text(const Expr& e) {
  std::string out;
  fmt_expr(e, out);
  return out;
}

}  // namespace gridlark
