/*
 * Checks escape_control_characters on plain, C0, DEL and C1 input through a table of cases.
 */
#include "cli/src/commands/pbip/terminal_text.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(TerminalText, ControlCharactersBecomeEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The NUL case gives its length, as a string_view built from "\0" alone would be empty.
  const Case cases[] = {
      {"plain/é ü`'", "plain/é ü`'"},
      {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
      {"\x1b[2J\x07", "\\u{1b}[2J\\u{7}"},
      {std::string_view("\0", 1), "\\u{0}"},
      {"\x7f", "\\u{7f}"},
      {"\xC2\x85x\xC2\x9F\xC2\xA0", "\\u{85}x\\u{9f}\xC2\xA0"},  // C1 escaped, NBSP kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_control_characters(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace gridlark
