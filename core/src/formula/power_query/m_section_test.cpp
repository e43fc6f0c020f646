/*
 * Checks how parse_section_members cuts a section document into its shared members, and which
 * error it gives when it cannot. The table tests run their SplitCase rows through expect_split,
 * which compares either the display text of the error or the names, expressions and order of the
 * members. A separate test looks at where the member texts are stored, and the last one at the
 * section name that members carry. The tests share no state, so rows can be added or moved freely.
 */
#include "core/src/formula/power_query/m_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridlark {
namespace {

struct Member {
  std::string name;
  std::string expression;
};

// A row expects a failure exactly when `error` is not empty, and its `members` are then not looked
// at. With both empty, as in "valid header, no members", the row expects a successful split into
// an empty list.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<Member> members;  // when it splits
  std::string error;            // the display text when it does not
};

// An ASSERT that fails returns from this function only, so the caller's loop still runs the rows
// after it.
void expect_split(const SplitCase& c) {
  SCOPED_TRACE(c.name);
  auto members = parse_section_members(c.text);
  if (!c.error.empty()) {
    ASSERT_FALSE(members) << "split into " << members->size() << " members";
    EXPECT_EQ(section_parse_error_display(members.error()), c.error);
    return;
  }
  ASSERT_TRUE(members) << section_parse_error_display(members.error());
  // The sizes have to agree before the loop indexes both lists, or it could read past the end of
  // the shorter one.
  ASSERT_EQ(members->size(), c.members.size());
  for (std::size_t idx = 0; idx < c.members.size(); ++idx) {
    EXPECT_EQ((*members)[idx].member_name, c.members[idx].name);
    EXPECT_EQ((*members)[idx].expression, c.members[idx].expression);
    EXPECT_TRUE((*members)[idx].is_shared);
  }
}

// Two errors are kept apart. "Section Section1;" is a missing header because the keyword is
// matched by case, while "sectionS;" starts with the keyword and so counts as a header that is
// invalid.
TEST(SectionParser, FindsTheHeader) {
  const std::string missing = "missing section header";
  const std::string invalid = "invalid section header";
  // A \x escape takes in every hex digit that follows it. "\xBFsection" and "\xA0S" work in one
  // literal only because "s" and "S" are no hex digits; a text going on with a letter from A to F
  // would have to be split into two literals.
  const SplitCase cases[] = {
      {"empty", "", {}, missing},
      {"only comments and blanks", "// a\n\n  /* b */\n", {}, missing},
      {"capital S is no header", "Section Section1;\nshared Q = 1;", {}, missing},
      {"byte order mark", "\xEF\xBB\xBFsection S;\nshared Q = 1;", {{"Q", "1"}}, ""},
      {"blanks around the name", "  section   Sec_1  ;  \nshared Q = 1;", {{"Q", "1"}}, ""},
      {"no semicolon", "section S\nshared Q = 1;", {}, invalid},
      {"empty name", "section ;", {}, invalid},
      {"two words", "section A B;", {}, invalid},
      {"dot in the name", "section A.B;", {}, invalid},
      {"comment after the semicolon", "section S; // c", {}, invalid},
      {"name right after the keyword", "sectionS;", {}, invalid},
      {"no-break space is white space", "section\xC2\xA0S;\nshared Q = 1;", {{"Q", "1"}}, ""},
      {"valid header, no members", "section S;\n", {}, ""},
  };
  for (const SplitCase& c : cases) expect_split(c);
}

// The splitter keeps both members of a repeated name; merging them is left to build_queries. After
// a member's semicolon the rest of that line is not searched, so "shared A = 1; shared B = 2;"
// gives A alone.
TEST(SectionParser, SplitsMembers) {
  const std::string invalid = "invalid member syntax";
  const SplitCase cases[] = {
      {"plain member", "section S;\nshared Q = 1;", {{"Q", "1"}}, ""},
      {"quoted name", "section S;\nshared #\"My \"\"Q\"\"\" = 1;", {{"My \"Q\"", "1"}}, ""},
      {"dot in a plain name", "section S;\nshared A.B = 1;", {}, invalid},
      {"no name", "section S;\nshared = 1;", {}, invalid},
      {"exactly shared", "section S;\nshared", {}, invalid},
      {"no equals sign", "section S;\nshared Q 1;", {}, invalid},
      {"unclosed quoted name", "section S;\nshared #\"Q = 1;", {}, invalid},
      {"semicolon never comes", "section S;\nshared Q = 1\n+ 2", {}, invalid},
      {"several lines", "section S;\nshared Q = let\n    a = 1\n  in\n    a;",
       {{"Q", "let\n    a = 1\n  in\n    a"}}, ""},
      {"CR LF lines", "section S;\r\nshared Q = let\r\n    a = 1\r\n  in\r\n    a;\r\n",
       {{"Q", "let\n    a = 1\n  in\n    a"}}, ""},
      {"two members on a line", "section S;\nshared A = 1; shared B = 2;", {{"A", "1"}}, ""},
      {"member without shared", "section S;\nB = 2;\nshared A = 1;", {{"A", "1"}}, ""},
      {"same name twice", "section S;\nshared A = 1;\nshared A = 2;", {{"A", "1"}, {"A", "2"}},
       ""},
      {"second header is ordinary", "section S;\nsection T;\nshared A = 1;", {{"A", "1"}}, ""},
      {"empty expression", "section S;\nshared A = ;", {{"A", ""}}, ""},
  };
  for (const SplitCase& c : cases) expect_split(c);
}

// A member's text is a view into the document where the document holds it
// as it is (a long query would else be held twice), and a copy with its line
// ends made "\n" where they were "\r\n" or ended in white space.
TEST(SectionParser, MemberTextsViewTheDocumentWhereItHoldsThemAsTheyAre) {
  struct Case {
    const char* name;
    std::string text;
    const char* expression;
    // True when the text must lie inside `text` itself, false when it must be a rewritten copy.
    bool viewed;
  };
  const Case cases[] = {
      {"one line", "section S;\nshared Q = 1 + 2 ;\n", "1 + 2", true},
      {"lines", "section S;\nshared Q = let\n    a = 1\n  in\n    a;", "let\n    a = 1\n  in\n    a", true},
      {"CR LF lines", "section S;\r\nshared Q = let\r\n  a = 1 in a;", "let\n  a = 1 in a", false},
      {"first line ends in spaces", "section S;\nshared Q = let  \n  a = 1 in a;", "let\n  a = 1 in a", false},
      {"CR LF after the member", "section S;\r\nshared Q = 1;\r\nshared R = 2;\r\n", "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto members = parse_section_members(c.text);
    ASSERT_TRUE(members);
    ASSERT_FALSE(members->empty());
    const std::string_view got = members->front().expression.view();
    EXPECT_EQ(got, c.expression);
    // A copy has a buffer of its own, so its start lies outside the half-open range of the
    // document's bytes.
    const bool viewed = got.data() >= c.text.data() && got.data() < c.text.data() + c.text.size();
    EXPECT_EQ(viewed, c.viewed);
  }
}

// A ";" inside a literal, a quoted identifier or a comment does not end the
// member: the query editor writes [Delimiter=";"] for semicolon-separated
// files, and cutting there lost the rest of the query.
TEST(SectionParser, SemicolonInsideLiteralsAndCommentsDoesNotCut) {
  const std::string invalid = "invalid member syntax";
  // In "a"";""b" each doubled quote stays inside the literal, so the ";" between them does not
  // count and the cut comes after `c`. A line break does not close a literal either: the unclosed
  // "a; swallows the line of R, and the whole document fails instead of giving R alone.
  const SplitCase cases[] = {
      {"text literal", "section S;\nshared Q = Csv.Document(x, [Delimiter=\";\"]);",
       {{"Q", "Csv.Document(x, [Delimiter=\";\"])"}}, ""},
      {"doubled quotes", "section S;\nshared Q = \"a\"\";\"\"b\" & c;",
       {{"Q", "\"a\"\";\"\"b\" & c"}}, ""},
      {"quoted identifier", "section S;\nshared Q = f(#\"a;b\");", {{"Q", "f(#\"a;b\")"}}, ""},
      {"line comment", "section S;\nshared Q = x // a;b\n;", {{"Q", "x // a;b"}}, ""},
      {"block comment", "section S;\nshared Q = x /* a;b */;", {{"Q", "x /* a;b */"}}, ""},
      {"literal across lines", "section S;\nshared Q = \"a\n;b\";\nshared R = 2;",
       {{"Q", "\"a\n;b\""}, {"R", "2"}}, ""},
      {"unclosed literal", "section S;\nshared Q = \"a;\nshared R = 2;", {}, invalid},
      {"unclosed block comment", "section S;\nshared Q = 1 /* ;", {}, invalid},
  };
  for (const SplitCase& c : cases) expect_split(c);
}

// The name is written once in the header, yet every member has to carry it, since build_queries
// makes names and lookup keys from single members.
TEST(SectionParser, MembersCarryTheSectionName) {
  auto members = parse_section_members("section Sec;\nshared A = 1;\nshared B = 2;");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].section_name, "Sec");
  EXPECT_EQ((*members)[1].section_name, "Sec");
}

}  // namespace
}  // namespace gridlark
