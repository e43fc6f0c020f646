#include "core/src/model/common/string_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

#include "core/src/model/common/check.h"
#include "core/src/model/common/fx_hash.h"

namespace gridlark {
namespace {

// Texts live in chunks that are never reallocated, so views stay valid while
// the pool grows. Texts longer than a chunk get a chunk of their own. Chunks
// double from the first size to the last: a pool of a few names stays
// small, and one of millions of shared strings takes blocks the allocator
// keeps for the next stage (see cli/src/allocation_hints.cpp). Nothing
// zeroes them: every byte handed out is written first.
constexpr std::size_t kFirstChunkBytes = 64 * 1024;
constexpr std::size_t kLastChunkBytes = 2 * 1024 * 1024;

// A run of this many texts or more is interned on the thread pool: below
// it, starting the tasks costs more than the index misses they share out.
constexpr std::size_t kParallelRun = 4096;
// Texts per task of a long run, and of a merge.
constexpr std::size_t kRunGrain = 2048;
// An index grows on the calling thread below this many slots, on the thread
// pool from it, in tasks of kSlotGrain slots.
constexpr std::size_t kParallelSlots = std::size_t{1} << 16;
constexpr std::size_t kSlotGrain = std::size_t{1} << 14;

enum class SlotState : std::uint8_t { NotCreated, Alive, Destroyed };

struct PoolSlot {
  SlotState state = SlotState::NotCreated;
  bool borrowed = false;
  std::unique_ptr<StringPool> pool;
  ~PoolSlot() {
    state = SlotState::Destroyed;
    pool.reset();
  }
};

thread_local PoolSlot t_slot;

}  // namespace

StringPool::StringPool(Use use) : chunk_bytes_(kFirstChunkBytes), use_(use) {
  slots_ = 1024;
  index_ = std::make_unique_for_overwrite<Slot[]>(slots_);
  std::fill_n(index_.get(), slots_, Slot{0, kNoId});
  segments_[0] = std::make_unique_for_overwrite<std::uint64_t[]>(kFirstSegment);
  intern("");
}

std::uint64_t& StringPool::entry(StringId id) {
  if (id < kFirstSegment) return segments_[0][id];
  // Segment s holds the ids of bit width s + 10.
  const int s = std::bit_width(id) - 10;
  return segments_[s][id - (kFirstSegment << (s - 1))];
}

std::string_view StringPool::decode(std::uint64_t entry) {
  const char* bytes = reinterpret_cast<const char*>(entry >> 16);
  std::size_t size = entry & kLongText;
  if (size == kLongText) std::memcpy(&size, bytes - sizeof(size), sizeof(size));
  return {bytes, size};
}

std::string_view StringPool::text_at(const void* pool, std::size_t id) {
  return decode(static_cast<const StringPool*>(pool)->entry(static_cast<StringId>(id)));
}

std::size_t StringPool::stored_bytes(std::size_t size) {
  GL_CHECK(size <= SIZE_MAX - sizeof(size), "text too long for the string pool");
  return size >= kLongText ? sizeof(size) + size : size;
}

std::string_view StringPool::put_text(char* at, std::string_view text) {
  if (text.size() >= kLongText) {
    const std::size_t size = text.size();
    std::memcpy(at, &size, sizeof(size));
    at += sizeof(size);
  }
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

char* StringPool::take_bytes(std::size_t bytes) {
  if (bytes > kLongText) {
    // A long text takes a chunk of its own; the current chunk stays in use.
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(bytes), bytes});
    return chunks_.back().bytes.get();
  }
  if (bytes > chunk_left_) {
    // Shorter than any chunk, so it fits a fresh one.
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(chunk_bytes_), chunk_bytes_});
    chunk_pos_ = chunks_.back().bytes.get();
    chunk_left_ = chunk_bytes_;
    chunk_bytes_ = std::min(2 * chunk_bytes_, kLastChunkBytes);
  }
  char* const at = chunk_pos_;
  chunk_pos_ += bytes;
  chunk_left_ -= bytes;
  return at;
}

std::string_view StringPool::store(std::string_view text) {
  if (text.empty()) return {};
  return put_text(take_bytes(stored_bytes(text.size())), text);
}

void StringPool::make_segments(std::size_t end) {
  for (std::size_t s = 1; s < kSegments; ++s) {
    const std::size_t begin = kFirstSegment << (s - 1);
    if (begin >= end) break;
    if (!segments_[s]) segments_[s] = std::make_unique_for_overwrite<std::uint64_t[]>(begin);
  }
}

void StringPool::set_entry(StringId id, std::string_view stored) {
  const auto address = reinterpret_cast<std::uintptr_t>(stored.data());
  GL_CHECK(address >> 48 == 0, "text address past 48 bits");
  entry(id) = (std::uint64_t{address} << 16) | std::min<std::uint64_t>(stored.size(), kLongText);
}

StringId StringPool::append(std::string_view text) {
  GL_CHECK(size_ < 0xffffffffu, "string pool is full");
  const std::string_view stored = store(text);
  const auto id = static_cast<StringId>(size_);
  if (id >= kFirstSegment && std::has_single_bit(id)) make_segments(std::size_t{id} + 1);
  set_entry(id, stored);
  ++size_;
  return id;
}

namespace {

// A text's tag: the FxHash's low bits are weak, so they are spread by one
// more multiplication and the top 32 bits taken; its low bits are the slot
// a probe starts at.
std::uint32_t tag_of(std::string_view text) {
  return static_cast<std::uint32_t>((fx_hash_bytes(text) * 0x9e3779b97f4a7c15ULL) >> 32);
}

// How far ahead of the text being interned a run prefetches index slots:
// enough to cover a miss to memory, few enough that the slots stay cached.
constexpr std::size_t kPrefetchAhead = 8;

// The index grows past three quarters full: with the tag compared first,
// the longer probes cost less than the memory a sparser table would hold
// for every text.
bool index_too_full(std::size_t texts, std::size_t slots) { return 4 * texts > 3 * slots; }

// How far the texts held may lag what `expect` announced for the index to
// grow straight to it.
constexpr std::size_t kBelievedFactor = 4;

// The tasks of kRunGrain texts that [from, to) is cut into, and a run of
// body(task, begin, end) over them on the thread pool.
std::size_t grain_tasks(std::size_t from, std::size_t to) { return (to - from + kRunGrain - 1) / kRunGrain; }

template <class Body>
void each_grain(std::size_t from, std::size_t to, Body&& body) {
  tbb::parallel_for(std::size_t{0}, grain_tasks(from, to), [&](std::size_t task) {
    body(task, from + task * kRunGrain, std::min(to, from + (task + 1) * kRunGrain));
  });
}

}  // namespace

template <class TextAt, class Found>
void StringPool::look_up(std::size_t begin, std::size_t end, TextAt&& text_at, Found&& found) const {
  std::array<std::uint32_t, kRunGrain> tags;
  for (std::size_t k = begin; k < end; ++k) tags[k - begin] = tag_of(text_at(k));
  for (std::size_t k = begin; k < end; ++k) {
    if (k + kPrefetchAhead < end) prefetch_slot(tags[k + kPrefetchAhead - begin]);
    found(k, tags[k - begin], index_[probe(text_at(k), tags[k - begin])].id);
  }
}

std::size_t StringPool::probe(std::string_view text, std::uint32_t tag) const {
  const std::size_t mask = slots_ - 1;
  std::size_t i = tag & mask;
  while (index_[i].id != kNoId && !(index_[i].tag == tag && decode(entry(index_[i].id)) == text)) i = (i + 1) & mask;
  return i;
}

StringId StringPool::intern_tagged(std::string_view text, std::uint32_t tag) {
  const std::size_t i = probe(text, tag);
  if (index_[i].id != kNoId) return index_[i].id;
  const StringId id = append(text);
  index_[i] = Slot{tag, id};
  if (index_too_full(++indexed_, slots_)) size_index_for(indexed_);
  return id;
}

void StringPool::prefetch_slot(std::uint32_t tag) const { __builtin_prefetch(&index_[tag & (slots_ - 1)], 1); }

std::size_t StringPool::place_slot(Slot* slots, std::size_t mask, Slot slot) {
  for (std::size_t i = slot.tag & mask;; i = (i + 1) & mask) {
    std::atomic_ref<Slot> at(slots[i]);
    // A filled slot stays filled, so one lost race moves on.
    Slot seen = at.load(std::memory_order_relaxed);
    if (seen.id == kNoId && at.compare_exchange_strong(seen, slot, std::memory_order_relaxed)) return i;
  }
}

StringId StringPool::intern(std::string_view text) { return intern_tagged(text, tag_of(text)); }

void StringPool::intern_each(std::span<const std::string_view> texts, std::span<StringId> ids) {
  GL_CHECK(ids.size() == texts.size(), "one id per text");
  // A long run numbers its new texts from the pool's size by their places
  // in it, which must stay below kNoId.
  if (texts.size() >= kParallelRun && texts.size() < kNoId - size_) {
    // Its tasks only: a caller on the thread pool must not take up
    // unrelated work while it waits for them.
    tbb::this_task_arena::isolate([&] { intern_run(texts, ids); });
    return;
  }
  std::vector<std::uint32_t> tags(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) tags[k] = tag_of(texts[k]);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k + kPrefetchAhead < texts.size()) prefetch_slot(tags[k + kPrefetchAhead]);
    ids[k] = intern_tagged(texts[k], tags[k]);
  }
}

// The serial loop's ids in two passes over tasks of kRunGrain texts, and a
// third for repeats. Each text is looked up and, lacking, claims the empty
// slot its probe ends at with the id size_ + its place in the run; one that
// finds its text claimed by a later place takes the slot over, so that every
// slot ends with the first place of its text, the one place marked in
// `first`. The first places are then numbered in order, and each task
// stores its texts' bytes and entries and their ids in their slots; repeats
// read their ids from the slots last. Claiming needs room for every text of
// the run: when the index may not hold them all without growing, the texts
// are looked up first, by reads only, and the index grows for those lacking.
void StringPool::intern_run(std::span<const std::string_view> texts, std::span<StringId> ids) {
  const std::size_t n = texts.size();
  const std::size_t tasks = grain_tasks(0, n);
  auto each_task = [&](auto&& body) { each_grain(0, n, body); };
  const bool looked_up = index_too_full(indexed_ + n, slots_);
  if (looked_up) {
    std::vector<std::size_t> counts(tasks);
    each_task([&](std::size_t task, std::size_t begin, std::size_t end) {
      std::size_t lacking = 0;
      look_up(begin, end, [&](std::size_t k) { return texts[k]; }, [&](std::size_t k, std::uint32_t, StringId id) {
        ids[k] = id;
        lacking += id == kNoId;
      });
      counts[task] = lacking;
    });
    const std::size_t lacking = std::reduce(counts.begin(), counts.end());
    if (lacking == 0) return;
    size_index_for(indexed_ + lacking);
  }

  const auto base = static_cast<StringId>(size_);
  const std::size_t mask = slots_ - 1;
  Slot* const slots = index_.get();
  std::vector<std::uint32_t> slot_of(n);
  // Written only before a place is in a slot, or by the one thread that
  // saw it there and took the slot over: each write is ordered by the
  // slot's own release and acquire.
  std::vector<std::uint8_t> first(n);
  each_task([&](std::size_t, std::size_t begin, std::size_t end) {
    std::array<std::uint32_t, kRunGrain> tags;
    for (std::size_t k = begin; k < end; ++k) tags[k - begin] = tag_of(texts[k]);
    for (std::size_t k = begin; k < end; ++k) {
      if (k + kPrefetchAhead < end) prefetch_slot(tags[k + kPrefetchAhead - begin]);
      if (looked_up && ids[k] != kNoId) continue;
      const std::uint32_t tag = tags[k - begin];
      const auto place = static_cast<StringId>(base + k);
      ids[k] = kNoId;
      for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
        std::atomic_ref<Slot> at(slots[i]);
        Slot seen = at.load(std::memory_order_acquire);
        if (seen.id == kNoId) {
          first[k] = 1;
          if (at.compare_exchange_strong(seen, Slot{tag, place}, std::memory_order_release,
                                         std::memory_order_acquire)) {
            slot_of[k] = static_cast<std::uint32_t>(i);
            break;
          }
          first[k] = 0;
        }
        // A filled slot keeps its text. Ids below base are texts held
        // before the run; the others are places in it.
        if (seen.tag != tag) continue;
        if (seen.id < base) {
          if (decode(entry(seen.id)) != texts[k]) continue;
          ids[k] = seen.id;
          break;
        }
        if (texts[seen.id - base] != texts[k]) continue;
        slot_of[k] = static_cast<std::uint32_t>(i);
        first[k] = 1;
        bool took = false;
        while (place < seen.id && !took) {
          took = at.compare_exchange_weak(seen, Slot{tag, place}, std::memory_order_acq_rel,
                                          std::memory_order_acquire);
        }
        if (took) {
          first[seen.id - base] = 0;
        } else {
          first[k] = 0;
        }
        break;
      }
    }
  });

  // Numbered, and their places in the chunks taken as `store` takes them,
  // in order on this thread: a few steps a text, which lay the bytes out
  // as interning them one by one does.
  std::vector<char*> stored_at;
  bool repeated = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (ids[k] != kNoId) continue;
    if (first[k] == 0) {
      repeated = true;
      continue;
    }
    if (stored_at.empty()) stored_at.resize(n);
    stored_at[k] = take_bytes(stored_bytes(texts[k].size()));
    ids[k] = static_cast<StringId>(size_++);
  }
  if (size_ == base) return;
  make_segments(size_);
  each_task([&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      if (first[k] == 0) continue;
      set_entry(ids[k], put_text(stored_at[k], texts[k]));
      // The slot holds the text's place in the run, which is its id when
      // every text before it was new to the pool: then it is not fetched
      // again, a miss saved for every text of a run of new texts.
      if (ids[k] != base + k) slots[slot_of[k]].id = ids[k];
    }
  });
  if (repeated) {
    each_task([&](std::size_t, std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        if (ids[k] == kNoId) ids[k] = slots[slot_of[k]].id;
      }
    });
  }
  indexed_ += size_ - base;
}

void StringPool::expect(std::size_t more) { expected_ = more == 0 ? 0 : indexed_ + more; }

void StringPool::reserve(std::size_t more) {
  // No more texts than a full index of 2^32 slots holds.
  constexpr std::size_t kMostTexts = std::size_t{3} << 30;
  more = std::min(more, kMostTexts);
  size_index_for(std::min(indexed_ + more, kMostTexts));
  // The pages their entries and (at the bytes a text has taken so far)
  // their bytes in the current chunk will take are written now: a fresh
  // page costs more to fault in than to fill, and nothing reads a byte
  // before it is handed out and written.
  const std::size_t end = std::min(size_ + more, std::size_t{kNoId});
  make_segments(end);
  for (std::size_t id = size_; id < end;) {
    // The ids from `id` to the end of its segment lie side by side.
    const std::size_t segment_end = id < kFirstSegment ? kFirstSegment : std::bit_floor(id) * 2;
    const std::size_t stop = std::min(end, segment_end);
    std::uint64_t* const first = &entry(static_cast<StringId>(id));
    touch_pages(reinterpret_cast<char*>(first), (stop - id) * sizeof(std::uint64_t));
    id = stop;
  }
  std::size_t held_bytes = 0;
  for (const Chunk& chunk : chunks_) held_bytes += chunk.size;
  held_bytes -= chunk_left_;
  const std::size_t texts = size_ - 1 - deferred_;
  if (texts != 0 && chunk_left_ != 0) {
    const double per_text = static_cast<double>(held_bytes) / static_cast<double>(texts);
    touch_pages(chunk_pos_, std::min(chunk_left_, static_cast<std::size_t>(per_text * static_cast<double>(more))));
  }
}

void StringPool::touch_pages(char* at, std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  if (bytes == 0) return;
  // Every page from the one holding `at` to the one holding its last byte,
  // written rather than read: a read maps the zero page, which the first
  // write then faults out again.
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  for (std::uintptr_t page = begin & ~std::uintptr_t{kPage - 1}; page < begin + bytes; page += kPage) {
    *reinterpret_cast<volatile char*>(std::max(page, begin)) = 0;
  }
}

void StringPool::size_index_for(std::size_t texts) {
  if (!index_too_full(texts, slots_)) return;
  // An expectation is believed once the texts come within a factor of it:
  // a count that claims far more than the texts grows the index no more
  // than doubling would, a few times over.
  if (expected_ != 0 && expected_ / kBelievedFactor <= texts) texts = std::max(texts, std::exchange(expected_, 0));
  std::size_t slots = slots_;
  while (index_too_full(texts, slots)) slots *= 2;
  grow_index(slots);
}

StringId StringPool::defer(TextRun texts) {
  const StringId first = defer(texts.ends.size());
  if (!texts.ends.empty()) deferred_texts_.push_back(std::move(texts));
  return first;
}

StringId StringPool::defer(std::size_t count) {
  GL_CHECK(use_ == Use::MergedLater && size_ == 1 + deferred_, "ids deferred past the start of a pool merged later");
  GL_CHECK(count <= 0xffffffffu - size_, "string pool is full");
  const auto first = static_cast<StringId>(size_);
  // Their entries are never written, so their pages are never touched; only
  // the segments that hold them are made.
  make_segments(size_ + count);
  size_ += count;
  deferred_ += count;
  return first;
}

TextsView StringPool::texts() const {
  GL_CHECK(deferred_ == 0, "the texts of a pool with deferred ids");
  return TextsView(this, size_, &text_at);
}

void StringPool::grow_index(std::size_t slots) {
  // Tags hold 32 bits of slot number.
  GL_CHECK(slots <= (std::size_t{1} << 32), "string pool index is full");
  auto grown = std::make_unique_for_overwrite<Slot[]>(slots);
  const std::size_t mask = slots - 1;
  const Slot* const old = index_.get();
  if (slots < kParallelSlots) {
    std::fill_n(grown.get(), slots, Slot{0, kNoId});
    for (std::size_t i = 0; i < slots_; ++i) {
      if (old[i].id == kNoId) continue;
      std::size_t at = old[i].tag & mask;
      while (grown[at].id != kNoId) at = (at + 1) & mask;
      grown[at] = old[i];
    }
  } else {
    // The fresh pages are first touched on many threads, not one.
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slots, kSlotGrain),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          std::fill(grown.get() + range.begin(), grown.get() + range.end(), Slot{0, kNoId});
                        });
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, slots_, kSlotGrain),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                            if (old[i].id != kNoId) place_slot(grown.get(), mask, old[i]);
                          }
                        });
    });
  }
  index_ = std::move(grown);
  slots_ = slots;
}

std::vector<StringId> StringPool::merge(StringPool&& other, std::span<const StringId> deferred_ids) {
  GL_CHECK(deferred_ids.empty() || deferred_ids.size() == other.deferred_, "one id per deferred text");
  // Two passes on the thread pool, over tasks of kRunGrain of `other`'s
  // ids: look each text up, by reads only, and append the lacking ones,
  // each task numbering its own from a prefix sum over the tasks' counts.
  // `other`'s texts past its deferred ones are distinct, as any pool's,
  // and those of its deferred ones it holds are found here: they are
  // interned here first (or were, when their ids are given).
  const std::size_t n = other.size_;
  // Only `other`'s texts are read from here on: its index goes first, so
  // that what the merge builds takes its place.
  other.index_.reset();
  other.slots_ = 0;
  // The empty text is id 0 in both pools, and the deferred texts take the
  // ids interning them here gives. Of the rest, a text found here gets its
  // id; one lacking keeps its tag in its place, so that it is hashed once,
  // and its span (below) in `span_at`, so that a side that repeats this
  // one's texts adds little per text to the peak beside the ids it maps to.
  std::vector<StringId> to(n);
  if (!deferred_ids.empty()) {
    std::ranges::copy(deferred_ids, to.begin() + 1);
  } else {
    std::vector<std::string_view> views;
    std::size_t at = 1;
    for (const TextRun& run : other.deferred_texts_) {
      views.resize(run.ends.size());
      std::size_t start = 0;
      for (std::size_t k = 0; k < views.size(); ++k) {
        views[k] = std::string_view(run.bytes).substr(start, run.ends[k] - start);
        start = run.ends[k];
      }
      intern_each(views, std::span(to).subspan(at, views.size()));
      at += views.size();
    }
    GL_CHECK(at == 1 + other.deferred_, "deferred texts neither kept nor given ids");
  }
  other.deferred_texts_.clear();
  const std::size_t from = 1 + other.deferred_;
  const std::size_t tasks = grain_tasks(from, n);
  auto each_task = [&](auto&& body) { each_grain(from, n, body); };
  auto text_of = [&](std::size_t k) { return decode(other.entry(static_cast<StringId>(k))); };

  // A chunk of `other` mostly of lacking texts is taken over whole, and its
  // texts referred to where they lie: a new side whose texts are all new
  // then costs no copy, and one that repeats this side's texts leaves no
  // block held for a few of them.
  struct Span {
    const char* begin;
    std::size_t chunk;  // in other.chunks_
    std::size_t lacking_bytes = 0;
  };
  std::vector<Span> spans;
  spans.reserve(other.chunks_.size());
  for (std::size_t c = 0; c < other.chunks_.size(); ++c) spans.push_back(Span{other.chunks_[c].bytes.get(), c});
  std::ranges::sort(spans, {}, &Span::begin);
  constexpr std::uint32_t kHeld = 0xffffffffu;
  std::vector<std::uint32_t> span_at(n - from);
  std::vector<std::size_t> counts(tasks);
  each_task([&](std::size_t task, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> span_bytes(spans.size());
    std::size_t lacking = 0;
    look_up(begin, end, text_of, [&](std::size_t k, std::uint32_t tag, StringId id) {
      if (id != kNoId) {
        to[k] = id;
        span_at[k - from] = kHeld;
        return;
      }
      to[k] = tag;
      ++lacking;
      // Only the empty text, id 0, has no bytes.
      const std::string_view text = text_of(k);
      const auto after = std::ranges::upper_bound(spans, text.data(), {}, &Span::begin);
      GL_CHECK(after != spans.begin(), "text outside its pool's chunks");
      const auto span = static_cast<std::uint32_t>(after - spans.begin() - 1);
      span_at[k - from] = span;
      span_bytes[span] += text.size();
    });
    counts[task] = lacking;
    for (std::size_t span = 0; span < spans.size(); ++span) {
      if (span_bytes[span] != 0) {
        std::atomic_ref(spans[span].lacking_bytes).fetch_add(span_bytes[span], std::memory_order_relaxed);
      }
    }
  });
  std::vector<std::uint8_t> taken(spans.size());
  for (std::size_t span = 0; span < spans.size(); ++span) {
    taken[span] = 2 * spans[span].lacking_bytes >= other.chunks_[spans[span].chunk].size;
  }

  // The lacking texts are numbered per task by a prefix sum; those copied
  // take their places in the chunks in order on this thread, as `store`
  // takes them, a few steps a text.
  std::size_t lacking = 0;
  for (std::size_t task = 0; task < tasks; ++task) counts[task] = std::exchange(lacking, lacking + counts[task]);
  GL_CHECK(lacking < 0xffffffffu - size_, "string pool is full");
  std::vector<char*> copy_at;
  std::vector<std::size_t> copies_before(tasks);
  for (std::size_t k = from; k < n; ++k) {
    if ((k - from) % kRunGrain == 0) copies_before[(k - from) / kRunGrain] = copy_at.size();
    const std::uint32_t span = span_at[k - from];
    if (span != kHeld && taken[span] == 0) copy_at.push_back(take_bytes(stored_bytes(text_of(k).size())));
  }
  // The index grows once, to its final size, before the lacking texts go in.
  size_index_for(indexed_ + lacking);
  make_segments(size_ + lacking);
  const std::size_t mask = slots_ - 1;
  Slot* const slots = index_.get();
  const auto base = static_cast<StringId>(size_);
  each_task([&](std::size_t task, std::size_t begin, std::size_t end) {
    auto id = static_cast<StringId>(base + counts[task]);
    std::size_t copy = copies_before[task];
    for (std::size_t k = begin; k != end; ++k) {
      const std::uint32_t span = span_at[k - from];
      if (span == kHeld) continue;
      std::string_view text = text_of(k);
      if (taken[span] == 0) text = put_text(copy_at[copy++], text);
      set_entry(id, text);
      place_slot(slots, mask, Slot{to[k], id});
      to[k] = id++;
    }
  });
  size_ += lacking;
  indexed_ += lacking;
  for (std::size_t span = 0; span < spans.size(); ++span) {
    if (taken[span] != 0) chunks_.push_back(std::move(other.chunks_[spans[span].chunk]));
  }
  other.chunks_.clear();
  return to;
}

std::string_view StringPool::resolve(StringId id) const {
  GL_CHECK(id < size_, "string id out of range");
  GL_CHECK(id == 0 || id > deferred_, "the text of a deferred id");
  return decode(entry(id));
}

PoolBorrow::PoolBorrow() {
  GL_CHECK(t_slot.state != SlotState::Destroyed, "string pool used while its thread ends");
  if (t_slot.state == SlotState::NotCreated) {
    t_slot.pool = std::make_unique<StringPool>();
    t_slot.state = SlotState::Alive;
  }
  GL_CHECK(!t_slot.borrowed, "nested borrow of the thread's string pool");
  t_slot.borrowed = true;
  pool_ = t_slot.pool.get();
}

PoolBorrow::~PoolBorrow() { t_slot.borrowed = false; }

}  // namespace gridlark
