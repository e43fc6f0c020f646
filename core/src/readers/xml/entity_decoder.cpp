/*
 * Turns raw XML text into UTF-8 by copying the runs between references and putting a character in
 * place of each reference. decode_entities_append holds the loop: it hands "#" bodies to
 * parse_reference, whose code point goes to append_utf8, and matches the named entities itself.
 * decode_entities wraps it for a fresh string, and decode_character_data_append calls it for the
 * text around CDATA sections. Replaced text is not scanned again, so "&amp;lt;" becomes "&lt;" and
 * not "<". The first failure ends the decoding and is returned as a message.
 */
#include "core/src/readers/xml/entity_decoder.h"

#include <fmt/format.h>

namespace gridlark {
namespace {

// A byte shown as the character of the same number, as messages quote it.
std::string byte_as_char(unsigned char b) {
  // Going through append_utf8 keeps the message valid UTF-8 for bytes above 0x7f: byte 0xe9
  // becomes the two bytes c3 a9.
  std::string s;
  append_utf8(s, b);
  return s;
}

// The name quoted and escaped the way debugging output shows a string.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (unsigned char c : name) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string range_error(std::size_t begin, std::size_t end, std::string_view what) {
  return fmt::format("Error while escaping character at range {}..{}: {}", begin, end, what);
}

std::expected<char32_t, EntityError> parse_reference(std::string_view body, std::size_t amp,
                                                     std::size_t semi) {
  std::uint32_t code = 0;
  // An upper-case "X" does not enter this branch; it reaches the decimal loop and is refused there
  // as a bad digit.
  if (!body.empty() && body[0] == 'x') {
    const std::string_view digits = body.substr(1);
    // The length is checked before the loop so that `code` cannot wrap: six digits give at most
    // 0xffffff, and seven decimal ones 9999999. Leading zeros count towards the limit.
    if (digits.size() > 6) return std::unexpected(EntityError{"Cannot convert hexadecimal to utf8"});
    for (unsigned char c : digits) {
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return std::unexpected(
            EntityError{fmt::format("'{}' is not a valid hexadecimal character", byte_as_char(c))});
      }
      code = code * 16 + d;
    }
  } else {
    if (body.size() > 7) return std::unexpected(EntityError{"Cannot convert decimal to utf8"});
    for (unsigned char c : body) {
      if (c < '0' || c > '9') {
        return std::unexpected(
            EntityError{fmt::format("'{}' is not a valid decimal character", byte_as_char(c))});
      }
      code = code * 10 + (c - '0');
    }
  }
  // With no digits the loops do not run and `code` is still 0, so "&#;" and "&#x;" end here just
  // as "&#0;" does.
  if (code == 0) {
    return std::unexpected(EntityError{range_error(amp, semi, "Null character entity not allowed")});
  }
  if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    return std::unexpected(EntityError{fmt::format("'{}' is not a valid codepoint", code)});
  }
  return static_cast<char32_t>(code);
}

}  // namespace

// Picks the shortest form that holds `cp`, with six bits in each byte after the first: U+20AC
// takes the third branch and gives e2 82 ac. The range is not checked here; parse_reference has
// already refused surrogates and values above 0x10ffff.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

std::expected<void, EntityError> decode_entities_append(std::string_view raw, std::string& out) {
  // Offset of the first byte of `raw` that has not been copied or replaced yet.
  std::size_t done = 0;
  while (true) {
    const std::size_t amp = raw.find('&', done);
    if (amp == std::string_view::npos) break;
    // The reference ends at the first ";" unless another "&" comes first.
    const std::size_t stop = raw.find_first_of("&;", amp + 1);
    if (stop == std::string_view::npos || raw[stop] != ';') {
      return std::unexpected(
          EntityError{range_error(amp, raw.size(), "Cannot find ';' after '&'")});
    }
    // The text before the reference is appended before the reference itself is judged, which is
    // why `out` is already longer when an error is returned.
    out.append(raw.substr(done, amp - done));
    const std::string_view body = raw.substr(amp + 1, stop - amp - 1);
    if (!body.empty() && body[0] == '#') {
      auto cp = parse_reference(body.substr(1), amp, stop);
      if (!cp) return std::unexpected(cp.error());
      append_utf8(out, *cp);
    } else if (body == "lt") {
      out.push_back('<');
    } else if (body == "gt") {
      out.push_back('>');
    } else if (body == "amp") {
      out.push_back('&');
    } else if (body == "apos") {
      out.push_back('\'');
    } else if (body == "quot") {
      out.push_back('"');
    } else {
      // This range starts after the "&", unlike the others: in "a&nbsp;b" it is 2..6, the name
      // alone.
      return std::unexpected(EntityError{
          range_error(amp + 1, stop, "Unrecognized escape symbol: " + quoted(body))});
    }
    done = stop + 1;
  }
  out.append(raw.substr(done));
  return {};
}

std::expected<std::string, EntityError> decode_entities(std::string_view raw) {
  std::string out;
  // A reference is never shorter than the UTF-8 it stands for ("&lt;" is 4 bytes for 1), so the
  // reserved size is enough.
  out.reserve(raw.size());
  auto r = decode_entities_append(raw, out);
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<void, EntityError> decode_character_data_append(std::string_view raw,
                                                             std::string& out) {
  std::size_t done = 0;
  while (done < raw.size()) {
    const std::size_t lt = raw.find("<![CDATA[", done);
    const std::string_view text = raw.substr(done, (lt == std::string_view::npos ? raw.size() : lt) - done);
    // Only text outside the sections is decoded: "&lt;<![CDATA[&lt;]]>" gives "<&lt;". Error
    // ranges from here count from the start of this run, not of `raw`.
    if (text.find('&') == std::string_view::npos) {
      out.append(text);
    } else if (auto r = decode_entities_append(text, out); !r) {
      return r;
    }
    if (lt == std::string_view::npos) break;
    const std::size_t close = raw.find("]]>", lt + 9);
    // Without a "]]>" the rest of `raw` is taken as content and `done` moves to the end, which
    // stops the loop.
    const std::size_t content_end = close == std::string_view::npos ? raw.size() : close;
    out.append(raw.substr(lt + 9, content_end - (lt + 9)));
    done = close == std::string_view::npos ? raw.size() : close + 3;
  }
  return {};
}

}  // namespace gridlark
