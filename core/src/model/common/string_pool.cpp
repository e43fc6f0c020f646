#include "core/src/model/common/string_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <utility>

#include "core/src/model/common/check.h"
#include "core/src/model/common/fx_hash.h"

namespace gridlark {
namespace {

// Texts live in chunks that are never reallocated, so views stay valid while
// the pool grows. Texts longer than a chunk get a chunk of their own. Chunks
// double from the first size to the last: a pool of a few names stays
// small, and one of millions of shared strings fills huge pages (see
// cli/src/allocation_hints.cpp), whose first touch costs one fault where
// small pages cost five hundred. Nothing zeroes them: every byte handed out
// is written first.
constexpr std::size_t kFirstChunkBytes = 64 * 1024;
constexpr std::size_t kLastChunkBytes = 2 * 1024 * 1024;

// Texts looked up per task of a merge.
constexpr std::size_t kMergeGrain = 16384;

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
  index_.assign(1024, Slot{0, kNoId});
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

std::string_view StringPool::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() >= kLongText) {
    // A long text takes a chunk of its own, its length before it; the
    // current chunk stays in use.
    const std::size_t size = text.size();
    GL_CHECK(size <= SIZE_MAX - sizeof(size), "text too long for the string pool");
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(sizeof(size) + size), sizeof(size) + size});
    char* bytes = chunks_.back().bytes.get();
    std::memcpy(bytes, &size, sizeof(size));
    std::memcpy(bytes + sizeof(size), text.data(), size);
    return {bytes + sizeof(size), size};
  }
  if (text.size() > chunk_left_) {
    // Shorter than any chunk, so it fits a fresh one.
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(chunk_bytes_), chunk_bytes_});
    chunk_pos_ = chunks_.back().bytes.get();
    chunk_left_ = chunk_bytes_;
    chunk_bytes_ = std::min(2 * chunk_bytes_, kLastChunkBytes);
  }
  std::memcpy(chunk_pos_, text.data(), text.size());
  std::string_view out(chunk_pos_, text.size());
  chunk_pos_ += text.size();
  chunk_left_ -= text.size();
  return out;
}

StringId StringPool::append_stored(std::string_view stored) {
  GL_CHECK(size_ < 0xffffffffu, "string pool is full");
  const auto address = reinterpret_cast<std::uintptr_t>(stored.data());
  GL_CHECK(address >> 48 == 0, "text address past 48 bits");
  const auto id = static_cast<StringId>(size_);
  if (id >= kFirstSegment && std::has_single_bit(id)) {
    const int s = std::bit_width(id) - 10;
    segments_[s] = std::make_unique_for_overwrite<std::uint64_t[]>(kFirstSegment << (s - 1));
  }
  entry(id) = (std::uint64_t{address} << 16) | std::min<std::uint64_t>(stored.size(), kLongText);
  ++size_;
  return id;
}

StringId StringPool::append(std::string_view text) { return append_stored(store(text)); }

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

}  // namespace

std::size_t StringPool::probe(std::string_view text, std::uint32_t tag) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = tag & mask;
  while (index_[i].id != kNoId && !(index_[i].tag == tag && decode(entry(index_[i].id)) == text)) i = (i + 1) & mask;
  return i;
}

StringId StringPool::intern_tagged(std::string_view text, std::uint32_t tag, bool stored) {
  const std::size_t i = probe(text, tag);
  if (index_[i].id != kNoId) return index_[i].id;
  const StringId id = stored ? append_stored(text) : append(text);
  index_[i] = Slot{tag, id};
  if (index_too_full(++indexed_, index_.size())) grow_index(index_.size() * 2);
  return id;
}

void StringPool::prefetch_slot(std::uint32_t tag) const {
  __builtin_prefetch(&index_[tag & (index_.size() - 1)], 1);
}

StringId StringPool::intern(std::string_view text) { return intern_tagged(text, tag_of(text)); }

void StringPool::intern_each(std::span<const std::string_view> texts, std::span<StringId> ids) {
  GL_CHECK(ids.size() == texts.size(), "one id per text");
  std::vector<std::uint32_t> tags(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) tags[k] = tag_of(texts[k]);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k + kPrefetchAhead < texts.size()) prefetch_slot(tags[k + kPrefetchAhead]);
    ids[k] = intern_tagged(texts[k], tags[k]);
  }
}

StringId StringPool::defer(std::size_t count) {
  GL_CHECK(use_ == Use::MergedLater && size_ == 1 + deferred_, "ids deferred past the start of a pool merged later");
  GL_CHECK(count <= 0xffffffffu - size_, "string pool is full");
  const auto first = static_cast<StringId>(size_);
  // Their entries are never written, so their pages are never touched; only
  // the segments that hold them are made.
  for (std::size_t s = 1; s < kSegments; ++s) {
    const std::size_t begin = kFirstSegment << (s - 1);
    if (begin >= size_ && begin < size_ + count) {
      segments_[s] = std::make_unique_for_overwrite<std::uint64_t[]>(begin);
    }
  }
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
  std::vector<Slot> grown(slots, Slot{0, kNoId});
  const std::size_t mask = grown.size() - 1;
  for (const Slot& slot : index_) {
    if (slot.id == kNoId) continue;
    std::size_t i = slot.tag & mask;
    while (grown[i].id != kNoId) i = (i + 1) & mask;
    grown[i] = slot;
  }
  index_ = std::move(grown);
}

std::vector<StringId> StringPool::merge(StringPool&& other, std::span<const StringId> deferred_ids) {
  GL_CHECK(deferred_ids.size() == other.deferred_, "one id per deferred text");
  // Hashing and looking up each text of `other` needs only reads, which the
  // thread pool shares; only appending the lacking ones, in `other`'s order,
  // is serial, and looks each up again: a text `other` holds twice is
  // lacking twice and appended once.
  const std::size_t n = other.size_;
  // Only `other`'s texts are read from here on: its index goes first, so
  // that what the merge builds takes its place.
  std::vector<Slot>().swap(other.index_);
  // The empty text is id 0 in both pools, and the deferred texts come with
  // their ids. Of the rest, a text found here gets its id; one lacking keeps
  // its tag in its place, marked in `lacking_at`, so that it is hashed once
  // and a side that repeats this one's texts adds nothing per text to the
  // peak beside the ids it maps to.
  std::vector<StringId> to(n);
  std::ranges::copy(deferred_ids, to.begin() + 1);
  std::vector<std::uint8_t> lacking_at(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(1 + deferred_ids.size(), n, kMergeGrain),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::vector<std::uint32_t> range_tags(range.size());
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        range_tags[k - range.begin()] = tag_of(decode(other.entry(static_cast<StringId>(k))));
                      }
                      for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        const std::uint32_t tag = range_tags[k - range.begin()];
                        if (k + kPrefetchAhead < range.end()) {
                          prefetch_slot(range_tags[k + kPrefetchAhead - range.begin()]);
                        }
                        const StringId id = index_[probe(decode(other.entry(static_cast<StringId>(k))), tag)].id;
                        lacking_at[k] = id == kNoId;
                        to[k] = id == kNoId ? tag : id;
                      }
                    });
  std::vector<StringId> lacking;
  for (std::size_t k = 0; k < n; ++k) {
    if (lacking_at[k] != 0) lacking.push_back(static_cast<StringId>(k));
  }
  std::vector<std::uint8_t>().swap(lacking_at);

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
  constexpr std::uint32_t kNoSpan = 0xffffffffu;
  std::vector<std::uint32_t> span_of(lacking.size(), kNoSpan);
  for (std::size_t j = 0; j < lacking.size(); ++j) {
    const std::string_view text = decode(other.entry(lacking[j]));
    if (text.empty()) continue;
    auto after = std::ranges::upper_bound(spans, text.data(), {}, &Span::begin);
    GL_CHECK(after != spans.begin(), "text outside its pool's chunks");
    Span& span = *std::prev(after);
    span.lacking_bytes += text.size();
    span_of[j] = static_cast<std::uint32_t>(std::prev(after) - spans.begin());
  }
  std::vector<bool> taken(spans.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    taken[k] = 2 * spans[k].lacking_bytes >= other.chunks_[spans[k].chunk].size;
  }

  // The index grows once, to its final size, before the lacking texts go in.
  std::size_t slots = index_.size();
  while (index_too_full(indexed_ + lacking.size(), slots)) slots *= 2;
  if (slots != index_.size()) grow_index(slots);
  for (std::size_t j = 0; j < lacking.size(); ++j) {
    if (j + kPrefetchAhead < lacking.size()) prefetch_slot(to[lacking[j + kPrefetchAhead]]);
    const StringId k = lacking[j];
    const bool stored = span_of[j] != kNoSpan && taken[span_of[j]];
    to[k] = intern_tagged(decode(other.entry(k)), to[k], stored);
  }
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (taken[k]) chunks_.push_back(std::move(other.chunks_[spans[k].chunk]));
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
