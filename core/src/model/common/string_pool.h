// The per-thread string pool. Every text read from an input is stored once and
// referred to by a dense 32-bit id in insertion order; id 0 is the empty text.
// Old and new inputs of a run share the thread's pool, so equal texts have
// equal ids on both sides and the engine compares ids, never bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/model/common/texts_view.h"

namespace gridlark {

using StringId = std::uint32_t;

// Texts in the compact form a reader collects them in: their bytes one after
// another, and where each ends.
struct TextRun {
  std::string bytes;
  std::vector<std::size_t> ends;
};

class StringPool {
 public:
  // Lookup: every text has one id. MergedLater: the pool of one input
  // opened beside another, whose texts only ever reach a report through
  // `merge` into the other's pool, which looks each up again. Its shared-
  // string table is deferred (see `defer`): the table's texts are kept as
  // they were read, unindexed, and interned into the other pool when they
  // join it, so that a table is never indexed twice. A text may then hold
  // two ids, which the merge maps to one.
  enum class Use { Lookup, MergedLater };

  // A new pool holds the empty text as id 0.
  explicit StringPool(Use use = Use::Lookup);
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Returns the id of `text`, adding a copy when it is new. Byte-exact: no
  // case folding, no normalisation.
  StringId intern(std::string_view text);

  // The text of `id`, valid for the life of this pool (texts never move).
  // An id the pool did not hand out is an internal error.
  std::string_view resolve(StringId id) const;

  // Every text in id order, valid until the pool changes; the views it
  // hands out stay valid for the life of the pool. A pool with deferred ids
  // has no such list: an internal error.
  TextsView texts() const;
  std::size_t size() const { return size_; }

  // Interns every text of `other` in its id order and returns, for each id
  // of `other`, the id of the same text here. Texts new here get ids in the
  // order `other` first saw them, so a pool that opened one input, merged
  // with the pool that opened a second input on its own, holds exactly the
  // ids that opening both one after the other into it would have given.
  // `other`'s deferred texts are interned first, in order, which is where
  // opening it here would have put them, since `other` deferred them first;
  // `deferred_ids`, when given, are their ids here instead (a table this
  // pool holds the same, read into it before), and their texts are not
  // looked at. The bytes of texts new here are taken over rather than
  // copied where most of a block of `other` is new here; `other` is spent
  // and may only be destroyed.
  // Example:
  //   std::vector<StringId> to = pool.merge(std::move(side));
  std::vector<StringId> merge(StringPool&& other, std::span<const StringId> deferred_ids = {});

  // Interns `texts` in order, writing each id to `ids` (of the same
  // length): exactly the ids that many calls of `intern` give, texts new to
  // the pool numbered in the order they first occur. A long run, as a
  // shared-string table is, is looked up, indexed and stored on the thread
  // pool; a short one waits on one index slot at a time instead of one
  // after another. The views need only last the call.
  void intern_each(std::span<const std::string_view> texts, std::span<StringId> ids);

  // Expects up to `more` texts beyond those held: when the index must grow
  // with a quarter of them in, it grows once to room for them all instead
  // of doubling, which saves the largest doublings of a shared-string table
  // whose count is known and the fresh pages each one touches. Texts that
  // turn out to be held (a table that repeats texts held) grow nothing,
  // and a count far past the texts grows nothing before them. `expect(0)`
  // drops the expectation, as the caller does when its texts are in.
  void expect(std::size_t more);

  // Grows the index now, if it must, to hold `more` texts beyond those
  // held (to what `expect` awaits, as interning them would grow it), and
  // touches the fresh pages their entries and, at the bytes a text has
  // taken so far, their bytes will take, so that a caller who knows about
  // how many texts come next pays for their room while it has nothing else
  // to do, rather than while it interns them. The ids of later texts are
  // the same; room for texts that never come is memory held, so `more` is
  // what the caller has seen come at about that rate, bounded by its bytes.
  // Example: `piece_pool.reserve(1500);`
  void reserve(std::size_t more);

  // A MergedLater pool that holds nothing but the empty text and deferred
  // ids hands out the next ids, one per text of `texts`, and returns the
  // first. Their texts are kept as they are, for `merge`, and may be
  // resolved by no one. Anything else is an internal error.
  StringId defer(TextRun texts);
  // The same for `count` texts that are not kept: `merge` must be given
  // their ids.
  StringId defer(std::size_t count);
  std::size_t deferred() const { return deferred_; }
  Use use() const { return use_; }

 private:
  // The index: open addressing with linear probing over a power-of-two
  // table, each slot 32 bits of a text's hash (its tag, which also gives the
  // slot a probe starts at) and its id (kNoId when empty), so that an unused
  // text costs little more than its bytes. A probe compares the tag first
  // and the text only when the tags are equal. A slot is one aligned word,
  // so that the threads of a long run claim slots by compare-and-swap.
  struct alignas(8) Slot {
    std::uint32_t tag;
    StringId id;
  };
  static constexpr StringId kNoId = 0xffffffffu;

  // A text is one 64-bit entry: the address of its bytes above a 16-bit
  // length. A text of 0xffff bytes or more has its length in the 8 bytes
  // before its own.
  static constexpr std::uint64_t kLongText = 0xffff;
  static std::string_view decode(std::uint64_t entry);
  // What a text takes in a block of stored texts, and its copy there: a
  // long text has its length before it.
  static std::size_t stored_bytes(std::size_t size);
  static std::string_view put_text(char* at, std::string_view text);
  static std::string_view text_at(const void* pool, std::size_t id);

  // Entries live in segments that double in size and never move: segment 0
  // holds ids below kFirstSegment, segment s > 0 those from
  // kFirstSegment << (s - 1) to twice that. Growing copies nothing, and the
  // pages of a segment are touched only as ids fill it.
  static constexpr std::size_t kFirstSegment = 1024;
  static constexpr std::size_t kSegments = 23;  // up to 2^32 ids
  std::uint64_t& entry(StringId id);
  std::uint64_t entry(StringId id) const { return const_cast<StringPool*>(this)->entry(id); }

  // The slot holding `text`, or the empty slot where it would go.
  std::size_t probe(std::string_view text, std::uint32_t tag) const;
  // Looks texts begin to end (at most a task's) up by reads only, their tags
  // taken first and their slots fetched ahead: found(k, tag, id), with kNoId
  // for a text the pool lacks.
  template <class TextAt, class Found>
  void look_up(std::size_t begin, std::size_t end, TextAt&& text_at, Found&& found) const;
  StringId intern_tagged(std::string_view text, std::uint32_t tag);
  void prefetch_slot(std::uint32_t tag) const;
  // Puts `slot`, of a text `slots` lacks, in the first empty slot of its
  // probe, safely beside other threads doing the same; returns where.
  static std::size_t place_slot(Slot* slots, std::size_t mask, Slot slot);
  void grow_index(std::size_t slots);
  // Grows the index, if it must to hold `texts`, to hold what `expect`
  // awaits too.
  void size_index_for(std::size_t texts);
  std::string_view store(std::string_view text);
  StringId append(std::string_view text);
  // Room that never moves for a text of `bytes` stored bytes, which the
  // caller fills: a long run takes each text's room in order, and its tasks
  // fill them on many threads.
  char* take_bytes(std::size_t bytes);
  // The segments for ids up to `end`, their pages untouched.
  void make_segments(std::size_t end);
  // Writes a byte of each page of [at, at + bytes), none of it handed out.
  static void touch_pages(char* at, std::size_t bytes);
  void set_entry(StringId id, std::string_view stored);
  // intern_each of a long run, on the thread pool.
  void intern_run(std::span<const std::string_view> texts, std::span<StringId> ids);

  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  char* chunk_pos_ = nullptr;
  std::size_t chunk_left_ = 0;
  std::size_t chunk_bytes_;  // the size of the next chunk
  std::array<std::unique_ptr<std::uint64_t[]>, kSegments> segments_;
  std::size_t size_ = 0;
  std::unique_ptr<Slot[]> index_;
  std::size_t slots_ = 0;    // the size of index_, a power of two
  std::size_t indexed_ = 0;  // the filled slots of index_
  std::size_t expected_ = 0;  // the filled slots `expect` awaits, or 0
  std::size_t deferred_ = 0;  // ids 1 to deferred_ hold no text
  std::vector<TextRun> deferred_texts_;  // theirs, in order
  Use use_;
};

// The exclusive borrow of the calling thread's pool, held for one whole open
// or diff call. The pool is created on the thread's first borrow and lives
// until the thread ends. A nested borrow on the same thread is an internal
// error.
//
// Example:
//   PoolBorrow borrow;
//   StringId id = borrow.pool().intern("Sheet1");
class PoolBorrow {
 public:
  PoolBorrow();
  ~PoolBorrow();
  PoolBorrow(const PoolBorrow&) = delete;
  PoolBorrow& operator=(const PoolBorrow&) = delete;

  StringPool& pool() { return *pool_; }

 private:
  StringPool* pool_;
};

// Runs `operation(pool)` with the calling thread's pool borrowed for the
// whole call, and returns its result; `operation` must not borrow it again
// (an open or diff call does, and a nested borrow aborts).
// Example:
//   std::string text = with_thread_string_pool(
//       [&](StringPool& pool) { return error.message(pool); });
template <class F>
decltype(auto) with_thread_string_pool(F&& operation) {
  PoolBorrow borrow;
  return std::forward<F>(operation)(borrow.pool());
}

}  // namespace gridlark
