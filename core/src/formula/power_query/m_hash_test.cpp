/*
 * Pins the exact bytes fed for a tree, and which texts share a digest once canonicalised. The
 * helpers parse a text, canonicalise its tree, then record the feed or digest it. A change that
 * breaks the byte test also changes the digests of existing queries.
 */
#include "core/src/formula/power_query/m_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "core/src/formula/power_query/m_canonical.h"
#include "core/src/formula/power_query/m_parser.h"

namespace gridlark {
namespace {

class RecordingHasher final : public MHasher {
 public:
  void update(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

// Views `text`.
MTree canonical(std::string_view text) {
  auto tree = parse_m_expression(text);
  EXPECT_TRUE(tree) << text;
  // EXPECT_TRUE does not stop the test, so a text that fails to parse yields an identifier with an
  // empty name.
  if (!tree) return MTree{MExpr{MExpr::Identifier{}}, {}};
  canonicalize_m_ast(tree->root);
  return std::move(*tree);
}

std::uint64_t digest_of(std::string_view text) { return m_tree_digest(canonical(text).root); }

std::string feed_of(std::string_view text) {
  RecordingHasher recorder;
  hash_m_node(canonical(text).root, recorder);
  return recorder.bytes;
}

TEST(MHash, FeedIsFixedByteForByte) {
  // The length is given because a plain C string would end at the first zero: 8 bytes of kind, a
  // letter and 0xFF make 10.
  const std::string x("\x09\0\0\0\0\0\0\0\x78\xFF", 10);
  const std::string truth("\x0D\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\x01", 17);
  EXPECT_EQ(feed_of("x"), x);
  EXPECT_EQ(feed_of("true"), truth);
  // Hashing the expected bytes directly checks Xxh64Hasher as well as the feed.
  EXPECT_EQ(digest_of("x"), XXH64(x.data(), x.size(), 0));
  EXPECT_EQ(digest_of("true"), XXH64(truth.data(), truth.size(), 0));

  // A let without bindings: its tag, a zero count, then the body.
  MExpr empty_let{MExpr::Let{{}, std::make_unique<MExpr>(MExpr{MExpr::Identifier{"x"}})}};
  RecordingHasher recorder;
  hash_m_node(empty_let, recorder);
  // Let has kind 0, so its tag and the count make 16 zero bytes.
  EXPECT_EQ(recorder.bytes, std::string(16, '\0') + x);

  // Opaque tokens: the count, then kind and a four-byte character per symbol.
  const std::string opaque("\x0E\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0"
                           "\x06\0\0\0\0\0\0\0a\xFF"
                           "\x09\0\0\0\0\0\0\0?\0\0\0",
                           38);
  // Tag and count take 16 bytes, the identifier 10, and the symbol 12 as no 0xFF follows it: 38.
  EXPECT_EQ(feed_of("a ?"), opaque);
}

TEST(MHash, EqualAfterCanonicalForm) {
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  };
  // The unequal pairs differ in something the canonical form keeps, such as operand order, the
  // case of names or a number's spelling. Fields with the same name also keep their written order.
  const Pair pairs[] = {
      {"let a = 1 in a", "LET a = 1 IN (a) /*c*/", true},
      {"let a = 1, b = 2 in b", "let\n  a = 1,\n  b = 2,\nin b // end", true},
      {"if a then b else c", "IF a THEN (b) ELSE c", true},
      {"[b = 1, a = 2]", "[a = 2, b = 1]", true},
      {"x AS NUMBER", "x as number", true},
      {"(x as Number) as Text => x", "(x as number) as text => x", true},
      {"{TRUE, Null}", "{true, null}", true},
      {"a ?? TRUE", "a ?? true", true},
      {"#\"Source\"", "Source", true},
      {"{1, 2}", "{2, 1}", false},
      {"a + b", "b + a", false},
      {"Source", "source", false},
      {"1", "1.0", false},
      {"[a = 1, a = 2]", "[a = 2, a = 1]", false},
      {"f(a, b)", "F(a, b)", false},
      {"let a = 1, b = 2 in a", "let b = 2, a = 1 in a", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
    EXPECT_EQ(digest_of(p.a) == digest_of(p.b), p.equal);
  }
}

TEST(MHash, CanonicalFormSortsFieldsByBytesAndIsIdempotent) {
  MTree parsed = canonical("[b = 1, ab = 2, a = 3, Z = 4, a = 5]");
  MExpr& tree = parsed.root;
  std::string names;
  for (const MNamedExpr& field : std::get<MExpr::Record>(tree.node).fields)
    names += std::string(field.name) + " ";
  // Z is 0x5A and a is 0x61, so the capital sorts first.
  EXPECT_EQ(names, "Z a a ab b ");
  // Of the two fields named a, the one written first, with value 3, must stay first.
  EXPECT_EQ(std::get<MExpr::Literal>(std::get<MExpr::Record>(tree.node).fields[1].value.node)
                .literal.text,
            "3");

  const std::uint64_t once = m_tree_digest(tree);
  canonicalize_m_ast(tree);
  EXPECT_EQ(m_tree_digest(tree), once);
}

}  // namespace
}  // namespace gridlark
