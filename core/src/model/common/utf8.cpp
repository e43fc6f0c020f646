/*
 * Finds the first stretch of bytes that is not valid UTF-8 and builds an error description, a
 * lossy copy and an escaped copy on that one scan. The two copying functions loop: they copy the
 * valid text before a fault, write its replacement, and resume the scan just past it.
 */
#include "core/src/model/common/utf8.h"
#include "core/src/model/common/utf8_escaped_bytes.h"

#include <fmt/format.h>

namespace gridlark {
namespace {

struct Fault {
  // Counted from the start of the whole text, even when the scan began later.
  std::size_t at;
  // Length of the invalid sequence; 0 when the text ends inside it.
  std::size_t len;
};

bool in(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// The first fault at or after `from`, or none.
std::optional<Fault> first_fault(std::string_view s, std::size_t from) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = from;
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (in(c, 0xc2, 0xdf)) {
      width = 2;
    } else if (in(c, 0xe0, 0xef)) {
      width = 3;
      // These narrowed ranges shut out overlong forms (e0, f0), surrogates (ed) and values past
      // U+10FFFF (f4).
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (in(c, 0xf0, 0xf4)) {
      width = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return Fault{i, 1};
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Fault{i, 0};
      const unsigned char next = b[i + k];
      const bool ok = k == 1 ? in(next, lo, hi) : in(next, 0x80, 0xbf);
      // The offending byte stays outside the fault, as it may start a valid sequence: e2 82 41
      // gives length 2, and scanning resumes at 41.
      if (!ok) return Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
  const auto fault = first_fault(text, 0);
  if (!fault) return std::nullopt;
  if (fault->len == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", fault->at);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->len, fault->at);
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  std::size_t done = 0;
  while (auto fault = first_fault(text, done)) {
    out.append(text.substr(done, fault->at - done));
    out.append("\xEF\xBF\xBD");
    // With length 0, `done` would stay at the fault and the loop would never end.
    if (fault->len == 0) return out;
    done = fault->at + fault->len;
  }
  out.append(text.substr(done));
  return out;
}

std::string utf8_escaped_bytes(std::string_view text) {
  std::string out;
  const auto append_valid = [&out](std::string_view valid) {
    for (const char c : valid) {
      // Doubling keeps a literal \xff in the text distinct from an escaped byte ff.
      if (c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  };
  std::size_t done = 0;
  while (auto fault = first_fault(text, done)) {
    append_valid(text.substr(done, fault->at - done));
    const std::size_t end = fault->len == 0 ? text.size() : fault->at + fault->len;
    for (std::size_t i = fault->at; i < end; ++i) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    }
    done = end;
  }
  append_valid(text.substr(done));
  return out;
}

}  // namespace gridlark
