#include "core/src/model/common/string_pool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/src/model/common/fx_hash.h"

namespace gridlark {
namespace {

TEST(StringPool, FreshPoolHoldsOnlyTheEmptyText) {
  StringPool pool;
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.resolve(0), "");
  EXPECT_EQ(pool.intern(""), 0u);
  EXPECT_EQ(pool.size(), 1u);
}

TEST(StringPool, IdsAreDenseInInsertionOrderAndCaseSensitive) {
  StringPool pool;
  EXPECT_EQ(pool.intern("alpha"), 1u);
  EXPECT_EQ(pool.intern("beta"), 2u);
  EXPECT_EQ(pool.intern("alpha"), 1u);
  EXPECT_EQ(pool.intern("Alpha"), 3u);
  EXPECT_EQ(pool.size(), 4u);
  EXPECT_EQ(pool.texts()[2], "beta");
}

TEST(StringPool, EveryTailLengthRoundTrips) {
  StringPool pool;
  std::string text;
  for (int len = 1; len <= 17; ++len) {
    text.push_back(static_cast<char>('a' + len));
    const StringId id = pool.intern(text);
    EXPECT_EQ(id, static_cast<StringId>(len));
    EXPECT_EQ(pool.intern(text), id);
    // Its own prefix is a different text.
    EXPECT_NE(pool.intern(text.substr(0, len - 1)), id);
  }
}

// An 8-byte text w and a 16-byte text (w1, w2) share a key when
// w = rotl(w1 * K, 5) ^ w2: both reach the same state before the final step.
TEST(StringPool, CollidingKeysKeepBothTexts) {
  const std::uint64_t w1 = 0x0102030405060708ULL;
  const std::uint64_t w2 = 0x1112131415161718ULL;
  const std::uint64_t w = std::rotl(w1 * kFxSeed, 5) ^ w2;
  std::string longer(16, '\0'), shorter(8, '\0');
  std::memcpy(longer.data(), &w1, 8);
  std::memcpy(longer.data() + 8, &w2, 8);
  std::memcpy(shorter.data(), &w, 8);
  ASSERT_EQ(fx_hash_bytes(longer), fx_hash_bytes(shorter));

  StringPool pool;
  const StringId a = pool.intern(longer);
  const StringId b = pool.intern(shorter);
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.intern(longer), a);
  EXPECT_EQ(pool.intern(shorter), b);
  EXPECT_EQ(pool.resolve(a), longer);
  EXPECT_EQ(pool.resolve(b), shorter);
  // And after the index has grown many times over.
  for (int i = 0; i < 10000; ++i) pool.intern("text " + std::to_string(i));
  EXPECT_EQ(pool.intern(longer), a);
  EXPECT_EQ(pool.intern(shorter), b);
  EXPECT_EQ(pool.intern("text 1234"), b + 1 + 1234);
}

// Texts on both sides of the longest length an entry holds itself, among
// short ones: each keeps its bytes, and earlier views stay valid while the
// pool grows.
TEST(StringPool, ViewsStayValidWhileThePoolGrows) {
  StringPool pool;
  const std::string_view first = pool.resolve(pool.intern("first text"));
  std::vector<std::string> long_texts;
  for (const std::size_t size : {0xfffeu, 0xffffu, 0x10000u, 100000u}) {
    long_texts.push_back(std::string(size, static_cast<char>('a' + long_texts.size())));
    pool.intern(long_texts.back());
    pool.intern("after " + std::to_string(size));
  }
  for (int i = 0; i < 20000; ++i) pool.intern("t" + std::to_string(i));
  EXPECT_EQ(first, "first text");
  for (const std::string& text : long_texts) {
    const StringId id = pool.intern(text);
    EXPECT_EQ(pool.resolve(id), text);
    EXPECT_EQ(pool.intern("after " + std::to_string(text.size())), id + 1);
  }
}

// Enough texts that the look-ups split across threads, in shapes that take
// over all, some or none of the second pool's blocks: the merged pool and
// the ids it gives are those of interning the first pool's texts, then the
// second's, into one, and its texts outlive the second pool.
TEST(StringPool, MergeGivesTheIdsOfOpeningOneAfterTheOther) {
  struct Case {
    const char* name;
    int second_from, second_step;  // the second pool's texts, counted down
    bool long_texts;               // a few texts past an entry's own length
  };
  const Case cases[] = {
      {"some shared, most new", 90000, 3, false},
      {"all new", 200000, 1, true},
      {"all shared", 59998, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool first;
    auto second = std::make_unique<StringPool>();
    StringPool serial;
    for (int k = 0; k < 60000; k += 2) first.intern("text " + std::to_string(k));
    for (int k = c.second_from; k >= 0 && (c.second_step != 1 || k >= 60000); k -= c.second_step) {
      second->intern("text " + std::to_string(k));
      if (c.long_texts && k % 20000 == 0) second->intern(std::string(70000 + k, 'L'));
    }
    for (const std::string_view text : first.texts()) serial.intern(text);
    std::vector<StringId> expected;
    for (const std::string_view text : second->texts()) expected.push_back(serial.intern(text));

    EXPECT_EQ(first.merge(std::move(*second)), expected);
    second.reset();
    ASSERT_EQ(first.size(), serial.size());
    for (StringId id = 0; id < serial.size(); ++id) ASSERT_EQ(first.resolve(id), serial.resolve(id));
    EXPECT_EQ(first.intern("text 89997"), serial.intern("text 89997"));
    EXPECT_EQ(first.intern("a text neither had"), serial.intern("a text neither had"));
  }
}

// A pool merged later takes a run without looking it up, repeats and texts
// it already holds included, and texts interned after the run that equal
// one of it: merged, each gets the one id interning them all in order gives.
TEST(StringPool, APoolMergedLaterMergesAsIfEachTextHadOneId) {
  StringPool first;
  StringPool serial;
  for (StringPool* pool : {&first, &serial}) pool->intern("kept");
  StringPool side(StringPool::Use::MergedLater);
  side.intern("before");
  const std::vector<std::string_view> run = {"a", "kept", "a", "before", "", "b"};
  std::vector<StringId> run_ids(run.size());
  side.intern_all(run, run_ids);
  side.intern("b");
  side.intern("c");
  std::vector<StringId> expected;
  for (const std::string_view text : side.texts()) expected.push_back(serial.intern(text));

  EXPECT_EQ(first.merge(std::move(side)), expected);
  ASSERT_EQ(first.size(), serial.size());
  for (StringId id = 0; id < serial.size(); ++id) ASSERT_EQ(first.resolve(id), serial.resolve(id));
  EXPECT_EQ(first.intern("a"), serial.intern("a"));
}

// A run of texts interned at once gets the ids interning them one by one
// would: texts already there, repeats inside the run, the empty text, and a
// run long enough that the index grows under it.
TEST(StringPool, InternAllGivesTheIdsOfInterningOneByOne) {
  std::vector<std::string> texts = {"", "kept", "new", "new", "", "kept"};
  for (int k = 0; k < 5000; ++k) texts.push_back("text " + std::to_string(k % 3000));
  StringPool at_once;
  StringPool one_by_one;
  for (StringPool* pool : {&at_once, &one_by_one}) pool->intern("kept");
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  std::vector<StringId> ids(views.size());
  at_once.intern_all(views, ids);
  for (std::size_t k = 0; k < views.size(); ++k) ASSERT_EQ(ids[k], one_by_one.intern(views[k])) << k;
  ASSERT_EQ(at_once.size(), one_by_one.size());
  for (StringId id = 0; id < at_once.size(); ++id) ASSERT_EQ(at_once.resolve(id), one_by_one.resolve(id));
}

TEST(PoolBorrow, SuccessiveBorrowsShareOnePool) {
  StringId id;
  {
    PoolBorrow borrow;
    id = borrow.pool().intern("shared across borrows");
  }
  PoolBorrow borrow;
  EXPECT_EQ(borrow.pool().intern("shared across borrows"), id);
}

TEST(PoolBorrow, EachThreadHasItsOwnPool) {
  std::size_t other_size = 0;
  std::thread([&] {
    PoolBorrow borrow;
    other_size = borrow.pool().size();
  }).join();
  EXPECT_EQ(other_size, 1u);
}

TEST(PoolBorrowDeathTest, NestedBorrowAborts) {
  EXPECT_DEATH(
      {
        PoolBorrow outer;
        PoolBorrow inner;
      },
      "nested borrow");
}

}  // namespace
}  // namespace gridlark
