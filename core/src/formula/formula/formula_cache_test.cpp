/*
 * Checks the cache through pointer identity, the parse count and tree comparison. Repeated
 * requests must return the same entry, failures must be remembered and counted, and building a
 * canonical tree must leave the parse as it was. The last test holds two pointers while thousands
 * of entries are added.
 */
#include "core/src/formula/formula/formula_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/formula/formula/formula_canonical.h"
#include "core/src/formula/formula/formula_parser.h"

namespace gridlark {
namespace {

TEST(FormulaCache, ParsesEachTextOnce) {
  StringPool pool;
  const StringId sum = pool.intern("SUM(A1:A3)");
  // The cache looks up by id, not by text, so the pointer check below relies on the pool giving
  // equal texts one id.
  const StringId same = pool.intern("SUM(A1:A3)");
  ASSERT_EQ(sum, same);
  FormulaCache cache;
  const Expr* first = cache.get_or_parse(pool, sum);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.get_or_parse(pool, same), first);
  EXPECT_EQ(cache.parse_count(), 1u);
  EXPECT_TRUE(expr_eq(*first, *parse_formula_text("SUM(A1:A3)")));
}

TEST(FormulaCache, RemembersTextsThatDoNotParse) {
  StringPool pool;
  const StringId bad = pool.intern("SUM(1 2)");
  FormulaCache cache;
  for (int request = 0; request < 3; ++request) EXPECT_EQ(cache.get_or_parse(pool, bad), nullptr);
  // The canonical request finds the stored failure through get_or_parse, so the count stays at 1.
  EXPECT_EQ(cache.get_or_canonicalize(pool, bad), nullptr);
  EXPECT_EQ(cache.parse_count(), 1u);
  // The empty text (id 0) does not parse either.
  EXPECT_EQ(cache.get_or_parse(pool, 0), nullptr);
  EXPECT_EQ(cache.parse_count(), 2u);
}

TEST(FormulaCache, KeepsTheCanonicalFormBesideTheParse) {
  StringPool pool;
  const StringId id = pool.intern("sum(b1,A1)");
  FormulaCache cache;
  const Expr* canonical = cache.get_or_canonicalize(pool, id);
  ASSERT_NE(canonical, nullptr);
  EXPECT_EQ(cache.get_or_canonicalize(pool, id), canonical);
  // The canonical request made the parse on its way, and its repeat added none.
  EXPECT_EQ(cache.parse_count(), 1u);
  Expr expected = *parse_formula_text("SUM(A1,B1)");
  canonicalize_formula(expected);
  EXPECT_TRUE(expr_eq(*canonical, expected));
  // The parse itself keeps the spelling.
  EXPECT_EQ(std::get<Expr::FunctionCall>(cache.get_or_parse(pool, id)->node).name, "sum");
}

// The engine holds the old formula's tree while it asks for the new one, so
// entries must not move when the cache grows.
TEST(FormulaCache, EntriesStayPutWhileTheCacheGrows) {
  StringPool pool;
  FormulaCache cache;
  const Expr* kept = cache.get_or_parse(pool, pool.intern("A1+1"));
  const Expr* kept_canonical = cache.get_or_canonicalize(pool, pool.intern("B1+A1"));
  for (int row = 1; row <= 5000; ++row) {
    // Each row gives a new text, so both maps gain 5000 entries while the two kept pointers are
    // outstanding.
    const StringId id = pool.intern("A" + std::to_string(row) + "*2");
    ASSERT_NE(cache.get_or_parse(pool, id), nullptr);
    ASSERT_NE(cache.get_or_canonicalize(pool, id), nullptr);
  }
  EXPECT_EQ(expr_debug_text(*kept), expr_debug_text(*parse_formula_text("A1+1")));
  // B1+A1 was reordered when cached; A1+B1 is already in canonical order, so its plain parse
  // serves as the expected tree.
  EXPECT_EQ(expr_debug_text(*kept_canonical), expr_debug_text(*parse_formula_text("A1+B1")));
}

}  // namespace
}  // namespace gridlark
