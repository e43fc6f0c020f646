/*
 * Runs a table of inputs through normalize_text_lexically and compares the exact bytes.
 */
#include "core/src/output/pbip_normalize/lexical_normalize.h"

#include <gtest/gtest.h>

namespace gridlark {
namespace {

TEST(LexicalNormalize, LineEndsAndTrailingBlanks) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  };
  // In cr_cr_lf the first CR stands alone and the second pairs with the LF: two breaks, so one
  // blank line.
  const Case cases[] = {
      {"crlf_and_trailing_tabs", "a\t\r\nb \t\r\n", "a\nb\n"},
      {"lone_cr_is_a_break", "a\rb", "a\nb\n"},
      {"cr_cr_lf", "a\r\r\nb\n", "a\n\nb\n"},
      {"empty_gets_one_lf", "", "\n"},
      {"blanks_only_become_one_lf", " \t", "\n"},
      {"one_final_lf_kept", "a\n", "a\n"},
      {"two_trailing_blank_lines_stay", "a\n\n\n", "a\n\n\n"},
      {"leading_whitespace_stays", "  a\n\tb", "  a\n\tb\n"},
      {"nbsp_stays", "a\xC2\xA0\n", "a\xC2\xA0\n"},
      {"bom_stays", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx\n"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_text_lexically(c.in), c.out);
  }
}

}  // namespace
}  // namespace gridlark
