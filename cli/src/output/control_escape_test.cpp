/*
 * Checks through two tables of cases that control characters become escapes while accented
 * letters, backslashes and a no-break space pass unchanged.
 */
#include "cli/src/output/control_escape.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(ControlEscape, WritesEveryControlCharacterAsAnEscape) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  // The literal after \x9B is split because a hex escape takes every hex digit that follows, so
  // the 0 of "0m" would join it.
  const Case cases[] = {
      {"plain \\ text, caf\xC3\xA9", "plain \\ text, caf\xC3\xA9"},
      {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
      {"\x1b[2J\x07", "\\u{1b}[2J\\u{7}"},
      {std::string_view("\0x", 2), "\\u{0}x"},
      {"del\x7f", "del\\u{7f}"},
      {"c1 \xC2\x9B" "0m \xC2\x80", "c1 \\u{9b}0m \\u{80}"},
      {"not c1: \xC2\xA0 and a lone \xC2", "not c1: \xC2\xA0 and a lone \xC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(escape_controls(c.text), c.escaped);
  }
  // Only the line feed inside the text is escaped; the one that ends the line is added afterwards.
  EXPECT_EQ(escaped_line("x\ny"), "x\\ny\n");
}

TEST(ControlEscape, KeepsEverythingButControlCharacters) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain/é ü`'", "plain/é ü`'"},
      {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
      {"\x1b[2J\x07", "\\u{1b}[2J\\u{7}"},
      {std::string_view("\0", 1), "\\u{0}"},
      {"\x7f", "\\u{7f}"},
      {"\xC2\x85x\xC2\x9F\xC2\xA0", "\\u{85}x\\u{9f}\xC2\xA0"},  // C1 escaped, NBSP kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace gridlark
