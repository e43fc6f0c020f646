// The markup lexing pieces shared by the pull reader and the byte scanners of
// shared strings and worksheets. They look at bytes in place and never
// allocate; every position is a byte offset into the whole part, and
// std::string_view::npos means "not found before the end".
//
// At a "<" the construct is, in this order of tests: a comment "<!--" (ends
// after "-->"), a processing instruction "<?" (after "?>"), a CDATA section
// "<![CDATA[" (after "]]>"), a declaration "<!" (after the first ">" outside
// quotes), or else a tag.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace gridlark::xml {

inline constexpr std::size_t npos = std::string_view::npos;

// The five ASCII white-space bytes of XML markup (space, TAB, LF, FF, CR).
// Always inlined: the scanner's hot loops ask it of nearly every byte.
[[gnu::always_inline]] constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline std::size_t find_byte(std::string_view b, std::size_t from, char c) {
  // Markup is dense: the byte is usually a few positions away, where a
  // plain loop beats the call into memchr.
  const std::size_t near_end = from + 16 < b.size() ? from + 16 : b.size();
  for (std::size_t q = from; q < near_end; ++q) {
    if (b[q] == c) return q;
  }
  if (near_end >= b.size()) return npos;
  const void* hit = std::memchr(b.data() + near_end, c, b.size() - near_end);
  return hit == nullptr ? npos : static_cast<const char*>(hit) - b.data();
}

// Equality of two short names without a call into memcmp.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

inline std::size_t find_seq(std::string_view b, std::size_t from, std::string_view seq) {
  return from > b.size() ? npos : b.find(seq, from);
}

// The first ">" at or after `from` that is outside a quoted run (a run opens
// at a '"' or "'" and ends at the next equal quote).
inline std::size_t find_gt_outside_quotes(std::string_view b, std::size_t from) {
  for (std::size_t q = from; q < b.size(); ++q) {
    const char c = b[q];
    if (c == '>') return q;
    if (c == '"' || c == '\'') {
      q = find_byte(b, q + 1, c);
      if (q == npos) return npos;
    }
  }
  return npos;
}

enum class Markup : unsigned char { Comment, ProcessingInstruction, Cdata, Declaration, Tag };

// How error messages name a construct the scanners step over.
inline const char* markup_construct_name(Markup kind) {
  switch (kind) {
    case Markup::Comment: return "XML comment";
    case Markup::ProcessingInstruction: return "XML processing instruction";
    case Markup::Cdata: return "CDATA section";
    case Markup::Declaration: return "declaration";
    case Markup::Tag: break;
  }
  return "";
}

inline bool starts_with_at(std::string_view b, std::size_t p, std::string_view s) {
  return b.size() - p >= s.size() && std::memcmp(b.data() + p, s.data(), s.size()) == 0;
}

// Precondition: b[p] == '<'.
inline Markup classify_markup(std::string_view b, std::size_t p) {
  if (p + 1 < b.size()) {
    const char next = b[p + 1];
    if (next == '?') return Markup::ProcessingInstruction;
    if (next == '!') {
      if (starts_with_at(b, p, "<!--")) return Markup::Comment;
      if (starts_with_at(b, p, "<![CDATA[")) return Markup::Cdata;
      return Markup::Declaration;
    }
  }
  return Markup::Tag;
}

// Just after the end of the comment, instruction, CDATA section or
// declaration that starts at p, or npos when it is unterminated.
inline std::size_t construct_end(std::string_view b, std::size_t p, Markup kind) {
  std::size_t hit = npos;
  switch (kind) {
    case Markup::Comment:
      hit = find_seq(b, p + 4, "-->");
      return hit == npos ? npos : hit + 3;
    case Markup::ProcessingInstruction:
      hit = find_seq(b, p + 2, "?>");
      return hit == npos ? npos : hit + 2;
    case Markup::Cdata:
      hit = find_seq(b, p + 9, "]]>");
      return hit == npos ? npos : hit + 3;
    case Markup::Declaration:
      hit = find_gt_outside_quotes(b, p + 2);
      return hit == npos ? npos : hit + 1;
    case Markup::Tag: break;
  }
  return npos;
}

struct TagToken {
  std::size_t name_begin = 0;
  std::size_t name_end = 0;
  std::size_t gt = 0;  // the tag's closing ">"
  bool is_end = false;
  bool self_closing = false;
  std::string_view name(std::string_view b) const {
    return b.substr(name_begin, name_end - name_begin);
  }
};

enum class TagFault : unsigned char { None, Malformed, Unterminated };

// Lexes the tag at p (b[p] == '<'): "/" marks an end tag, white space before
// the name is skipped, the name runs to white space, "/" or ">", and the tag
// ends at the first ">" after the name outside quotes. Malformed: the input
// ends before the name or the name is empty. Unterminated: the input ends
// inside the name or before the ">".
inline TagFault lex_tag(std::string_view b, std::size_t p, TagToken& tag) {
  std::size_t q = p + 1;
  tag.is_end = q < b.size() && b[q] == '/';
  if (tag.is_end) ++q;
  while (q < b.size() && is_space(b[q])) ++q;
  if (q >= b.size()) return TagFault::Malformed;
  tag.name_begin = q;
  while (q < b.size() && !is_space(b[q]) && b[q] != '/' && b[q] != '>') ++q;
  if (q == tag.name_begin) return TagFault::Malformed;
  if (q >= b.size()) return TagFault::Unterminated;
  tag.name_end = q;
  tag.gt = find_gt_outside_quotes(b, q);
  if (tag.gt == npos) return TagFault::Unterminated;
  std::size_t last = tag.gt;
  while (last > tag.name_end && is_space(b[last - 1])) --last;
  tag.self_closing = !tag.is_end && last > tag.name_end && b[last - 1] == '/';
  return TagFault::None;
}

// Whether a name holds a control byte, which no XML name may.
inline bool has_control_byte(std::string_view name) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// Whether b[from, to) holds a "<": inside a tag it can only stand in an
// attribute value, where XML does not allow it.
inline bool has_lt(std::string_view b, std::size_t from, std::size_t to) {
  for (std::size_t q = from; q < to; ++q) {
    if (b[q] == '<') return true;
  }
  return false;
}

enum class AttributeFault : unsigned char { None, Lt, Control };

struct AttributeScan {
  AttributeFault fault = AttributeFault::None;
  // An attribute that may change how names read: a namespace declaration
  // ("xmlns", "xmlns:p") or a markup-compatibility list ("p:Ignorable").
  bool declares = false;
  // With `find_repeated`, the name of an attribute that stands twice.
  std::string_view repeated;
};

// One pass over a tag's attribute text b[from, to) for what no well-formed
// tag may hold: a "<" (a value is the only place left for one, and XML
// forbids it there) or a control byte outside the values (in a name, or
// between attributes); whether it declares; and with `find_repeated` an
// attribute written twice (only a name followed by "=" counts, so the
// pieces of a malformed attribute are not taken for names).
AttributeScan scan_attributes(std::string_view b, std::size_t from, std::size_t to, bool find_repeated);

// The part of a qualified name after its last ":".
constexpr std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace gridlark::xml
