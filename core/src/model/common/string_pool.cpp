#include "core/src/model/common/string_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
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

StringPool::StringPool() : chunk_bytes_(kFirstChunkBytes) {
  index_.assign(1024, Slot{0, kNoId});
  views_.reserve(1024);
  intern("");
}

std::string_view StringPool::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > chunk_left_) {
    std::size_t bytes = std::max(chunk_bytes_, text.size());
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    if (text.size() >= chunk_bytes_) {
      // A large text takes its own chunk; the current chunk stays in use.
      std::memcpy(chunks_.back().get(), text.data(), text.size());
      return {chunks_.back().get(), text.size()};
    }
    chunk_pos_ = chunks_.back().get();
    chunk_left_ = bytes;
    chunk_bytes_ = std::min(2 * chunk_bytes_, kLastChunkBytes);
  }
  std::memcpy(chunk_pos_, text.data(), text.size());
  std::string_view out(chunk_pos_, text.size());
  chunk_pos_ += text.size();
  chunk_left_ -= text.size();
  return out;
}

StringId StringPool::append(std::string_view text) {
  GL_CHECK(views_.size() < 0xffffffffu, "string pool is full");
  auto id = static_cast<StringId>(views_.size());
  views_.push_back(store(text));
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

}  // namespace

std::size_t StringPool::probe(std::string_view text, std::uint32_t tag) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t i = tag & mask;
  while (index_[i].id != kNoId && !(index_[i].tag == tag && views_[index_[i].id] == text)) i = (i + 1) & mask;
  return i;
}

StringId StringPool::intern_tagged(std::string_view text, std::uint32_t tag) {
  const std::size_t i = probe(text, tag);
  if (index_[i].id != kNoId) return index_[i].id;
  const StringId id = append(text);
  index_[i] = Slot{tag, id};
  // At most half full, so probes stay short.
  if (2 * views_.size() > index_.size()) grow_index(index_.size() * 2);
  return id;
}

void StringPool::prefetch_slot(std::uint32_t tag) const {
  __builtin_prefetch(&index_[tag & (index_.size() - 1)], 1);
}

StringId StringPool::intern(std::string_view text) { return intern_tagged(text, tag_of(text)); }

void StringPool::intern_all(std::span<const std::string_view> texts, std::span<StringId> ids) {
  GL_CHECK(ids.size() == texts.size(), "one id per text");
  std::vector<std::uint32_t> tags(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) tags[k] = tag_of(texts[k]);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k + kPrefetchAhead < texts.size()) prefetch_slot(tags[k + kPrefetchAhead]);
    ids[k] = intern_tagged(texts[k], tags[k]);
  }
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

std::vector<StringId> StringPool::merge(const StringPool& other) {
  // The texts of `other` are distinct, so those this pool lacks are new to
  // it one by one: hashing and looking each up needs only reads, which the
  // thread pool shares; only appending the lacking ones, in `other`'s order,
  // is serial.
  const std::size_t n = other.views_.size();
  std::vector<StringId> to(n);
  std::vector<std::uint32_t> tags(n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kMergeGrain), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t k = range.begin(); k != range.end(); ++k) tags[k] = tag_of(other.views_[k]);
    for (std::size_t k = range.begin(); k != range.end(); ++k) {
      if (k + kPrefetchAhead < range.end()) prefetch_slot(tags[k + kPrefetchAhead]);
      to[k] = index_[probe(other.views_[k], tags[k])].id;
    }
  });
  std::vector<StringId> lacking;
  for (std::size_t k = 0; k < n; ++k) {
    if (to[k] == kNoId) lacking.push_back(static_cast<StringId>(k));
  }
  // The index grows once, to its final size, before the lacking texts go in.
  std::size_t slots = index_.size();
  while (slots < 2 * (views_.size() + lacking.size())) slots *= 2;
  if (slots != index_.size()) grow_index(slots);
  views_.reserve(views_.size() + lacking.size());
  for (std::size_t j = 0; j < lacking.size(); ++j) {
    if (j + kPrefetchAhead < lacking.size()) prefetch_slot(tags[lacking[j + kPrefetchAhead]]);
    const StringId k = lacking[j];
    to[k] = intern_tagged(other.views_[k], tags[k]);
  }
  return to;
}

std::string_view StringPool::resolve(StringId id) const {
  GL_CHECK(id < views_.size(), "string id out of range");
  return views_[id];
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
