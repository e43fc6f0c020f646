#include "core/src/formula/power_query/m_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridlark {
namespace {

// Each token as kind:text:symbol (the symbol in hex), and the partner of
// each bracket as @index.
std::string described(const MTokenList& list) {
  std::string out;
  for (const MLexedToken& token : list.tokens) {
    out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(token.kind())) + ":" +
           std::string(token.text(list.texts())) + ":" + std::to_string(token.symbol());
    if (token.partner() != MLexedToken::kNoPartner) out += "@" + std::to_string(token.partner());
  }
  return out;
}

TEST(MLexer, TokensKeepTheirKindTextCharacterAndPartner) {
  struct Case {
    std::string text;
    std::string tokens;
  };
  const Case cases[] = {
      // A symbol's text is empty and its character decoded, however long
      // its UTF-8 form; a byte that starts no character is U+FFFD alone.
      {"+ \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "9::43 9::233 9::8364 9::128512"},
      {"\xFF" "a", "9::65533 6:a:0"},
      {"\xE2\x82" "b", "9::65533 9::65533 6:b:0"},
      // Keywords keep no text; literals and quoted names keep their content.
      {"let x = \"a\"\"b\" in #\"q r\"", "0::0 6:x:0 9::61 7:a\"b:0 1::0 6:q r:0"},
      // Several resolved texts, among plain ones, each keep their own.
      {"\"x\"\"y\" & \"p\" & #\"m\"\"n\" & \"\"\"\"", "7:x\"y:0 9::38 7:p:0 9::38 6:m\"n:0 9::38 7:\":0"},
      {"f(a[1], {2})", "6:f:0 9::40@10 6:a:0 9::91@5 8:1:0 9::93@3 9::44 9::123@9 8:2:0 9::125@7 9::41@1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto lexed = lex_m(c.text);
    ASSERT_TRUE(lexed);
    EXPECT_EQ(described(*lexed), c.tokens);
  }
}

}  // namespace
}  // namespace gridlark
