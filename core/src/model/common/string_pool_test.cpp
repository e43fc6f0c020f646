#include "core/src/model/common/string_pool.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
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
    bool in_runs;                  // the second pool's texts interned as long runs
  };
  const Case cases[] = {
      {"some shared, most new", 90000, 3, false, false},
      {"all new", 200000, 1, true, false},
      {"all new, interned in runs", 200000, 1, true, true},
      {"all shared", 59998, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool first;
    auto second = std::make_unique<StringPool>();
    StringPool serial;
    for (int k = 0; k < 60000; k += 2) first.intern("text " + std::to_string(k));
    std::vector<std::string> second_texts;
    for (int k = c.second_from; k >= 0 && (c.second_step != 1 || k >= 60000); k -= c.second_step) {
      second_texts.push_back("text " + std::to_string(k));
      if (c.long_texts && k % 20000 == 0) second_texts.push_back(std::string(70000 + k, 'L'));
    }
    if (c.in_runs) {
      const std::vector<std::string_view> views(second_texts.begin(), second_texts.end());
      std::vector<StringId> ids(views.size());
      for (std::size_t begin = 0; begin < views.size(); begin += 50000) {
        const std::size_t size = std::min<std::size_t>(50000, views.size() - begin);
        second->intern_each(std::span(views).subspan(begin, size), std::span(ids).subspan(begin, size));
      }
    } else {
      for (const std::string& text : second_texts) second->intern(text);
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

// Runs long enough to be interned on the thread pool, in every shape of
// held, new and repeated texts: the ids, the pool's texts and the ids of
// texts interned after the run are those of one `intern` call a text, and
// the views of texts held before stay valid.
TEST(StringPool, LongRunsGiveTheIdsOfInterningEachInTurn) {
  // Text k of a family; every `repeat`-th one is the one before it.
  auto text = [](const char* family, int k) { return fmt::format("{} {}", family, k); };
  struct Case {
    const char* name;
    int held;      // texts interned one at a time first: "t 0" to "t held-1"
    int from, to;  // the run: "t from" to "t to-1"
    int repeat;    // every repeat-th text of the run repeats an earlier one (0: none)
    enum { Unsized, Expected, Reserved } sized;  // how the pool was told of the run
  };
  const Case cases[] = {
      {"all new, past several segments", 0, 0, 70000, 0, Case::Unsized},
      {"all new, the index sized ahead", 0, 0, 70000, 0, Case::Expected},
      {"all new, the index grown ahead", 0, 0, 70000, 0, Case::Reserved},
      {"all held", 20000, 0, 20000, 0, Case::Unsized},
      {"repeats inside the run", 0, 0, 30000, 3, Case::Unsized},
      {"held, new and repeated, from a segment's middle", 1500, 1000, 40000, 7, Case::Unsized},
      {"held, new and repeated, room made ahead for more than come", 1500, 1000, 40000, 7, Case::Reserved},
      {"a run the index holds without growing", 50000, 49000, 54000, 2, Case::Unsized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringPool pool;
    StringPool serial;
    for (int k = 0; k < c.held; ++k) {
      pool.intern(text("t", k));
      serial.intern(text("t", k));
    }
    const std::string_view held_view = pool.resolve(std::min<StringId>(1, static_cast<StringId>(pool.size() - 1)));
    const std::string held_copy(held_view);
    std::vector<std::string> run;
    for (int k = c.from; k < c.to; ++k) {
      const bool repeats = c.repeat != 0 && k % c.repeat == 0 && k > c.from;
      // A repeat of a text a few places back, or far back every so often.
      run.push_back(text("t", repeats ? (k % 1000 == 0 ? c.from : k - 1 - k % 5) : k));
    }
    if (c.sized == Case::Expected) pool.expect(run.size());
    if (c.sized == Case::Reserved) pool.reserve(c.held == 0 ? run.size() : 3 * run.size());
    const std::vector<std::string_view> views(run.begin(), run.end());
    std::vector<StringId> ids(views.size());
    pool.intern_each(views, ids);
    std::vector<StringId> expected;
    for (const std::string_view view : views) expected.push_back(serial.intern(view));
    EXPECT_EQ(ids, expected);
    ASSERT_EQ(pool.size(), serial.size());
    for (StringId id = 0; id < serial.size(); ++id) ASSERT_EQ(pool.resolve(id), serial.resolve(id));
    // The index finds every text of the run again under its id.
    for (std::size_t k = 0; k < views.size(); ++k) ASSERT_EQ(pool.intern(views[k]), ids[k]) << k;
    EXPECT_EQ(held_view, held_copy);
    EXPECT_EQ(pool.intern(text("after", 1)), serial.intern(text("after", 1)));
    EXPECT_EQ(pool.intern(text("t", c.to - 1)), serial.intern(text("t", c.to - 1)));
  }
}

// Texts of every length an entry tells apart, empty ones, long ones (their
// length kept before their bytes) and their repeats, in one long run.
TEST(StringPool, LongRunsKeepEveryTextWhole) {
  std::vector<std::string> run;
  for (int k = 0; k < 9000; ++k) {
    switch (k % 900) {
      case 0: run.emplace_back(); break;
      case 1: run.emplace_back(0xfffe, static_cast<char>('a' + k / 900)); break;
      case 2: run.emplace_back(0xffff, static_cast<char>('a' + k / 900)); break;
      case 3: run.emplace_back(0x10000 + k, static_cast<char>('a' + k / 900)); break;
      case 4: run.emplace_back(0xffff, 'a'); break;  // a repeat of the first long one
      default: run.push_back(std::string(static_cast<std::size_t>(k % 40), 'x') + std::to_string(k)); break;
    }
  }
  StringPool pool;
  StringPool serial;
  const std::vector<std::string_view> views(run.begin(), run.end());
  std::vector<StringId> ids(views.size());
  pool.intern_each(views, ids);
  for (std::size_t k = 0; k < views.size(); ++k) {
    ASSERT_EQ(ids[k], serial.intern(views[k])) << k;
    ASSERT_EQ(pool.resolve(ids[k]), views[k]) << k;
  }
  EXPECT_EQ(pool.size(), serial.size());
}

// A pool merged later defers its first texts (a shared-string table) and
// may hold a text twice: merged, each text gets the one id interning them
// all in order gives, the deferred ones included, repeats and texts the
// other pool held too; whether the merge interns the deferred texts it kept
// or is handed the ids a table read into it before gave them. Runs long
// enough to be interned on the thread pool keep their order.
TEST(StringPool, APoolMergedLaterMergesAsIfEachTextHadOneId) {
  std::vector<std::string> long_run;
  for (int k = 0; k < 9000; ++k) long_run.push_back(fmt::format("t{}", k % 7000));
  auto run_of = [](const std::vector<std::string>& texts) {
    TextRun run;
    for (const std::string& text : texts) {
      run.bytes += text;
      run.ends.push_back(run.bytes.size());
    }
    return run;
  };
  const std::vector<std::vector<std::string>> runs = {{"a", "kept"}, {"a", "", "b"}, long_run};
  for (const bool ids_given : {false, true}) {
    SCOPED_TRACE(ids_given);
    StringPool first;
    StringPool serial;
    for (StringPool* pool : {&first, &serial}) pool->intern("kept");
    StringPool side(StringPool::Use::MergedLater);
    std::vector<std::string_view> table;
    for (const auto& run : runs) {
      EXPECT_EQ(side.defer(run_of(run)), table.size() + 1);
      table.insert(table.end(), run.begin(), run.end());
    }
    for (const std::string_view text : {"b", "c", "kept", "t6999", "t7000"}) side.intern(text);
    std::vector<StringId> expected = {0};
    for (const std::string_view text : table) expected.push_back(serial.intern(text));
    for (const std::string_view text : {"b", "c", "kept", "t6999", "t7000"}) expected.push_back(serial.intern(text));

    std::vector<StringId> table_ids;
    if (ids_given) {
      table_ids.resize(table.size());
      first.intern_each(table, table_ids);
    }
    EXPECT_EQ(first.merge(std::move(side), table_ids), expected);
    ASSERT_EQ(first.size(), serial.size());
    for (StringId id = 0; id < serial.size(); ++id) ASSERT_EQ(first.resolve(id), serial.resolve(id));
    EXPECT_EQ(first.intern("c"), serial.intern("c"));
  }
}

TEST(StringPoolDeathTest, DeferredIdsHoldNoText) {
  StringPool side(StringPool::Use::MergedLater);
  side.defer(TextRun{"abc", {1, 2, 3}});
  EXPECT_DEATH(side.resolve(2), "deferred id");
  EXPECT_DEATH(side.texts(), "deferred ids");
  side.intern("after");
  EXPECT_DEATH(side.defer(TextRun{"d", {1}}), "ids deferred past the start");
  StringPool lookup;
  EXPECT_DEATH(lookup.defer(TextRun{"d", {1}}), "ids deferred past the start");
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
