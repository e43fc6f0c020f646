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
// the pool grows. Texts longer than a chunk get a chunk of their own.
constexpr std::size_t kChunkBytes = 64 * 1024;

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

StringPool::StringPool() {
  index_.assign(1024, Slot{0, kNoId});
  views_.reserve(1024);
  intern("");
}

std::string_view StringPool::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > chunk_left_) {
    std::size_t bytes = std::max(kChunkBytes, text.size());
    chunks_.push_back(std::make_unique<char[]>(bytes));
    if (text.size() >= kChunkBytes) {
      // A large text takes its own chunk; the current chunk stays in use.
      std::memcpy(chunks_.back().get(), text.data(), text.size());
      return {chunks_.back().get(), text.size()};
    }
    chunk_pos_ = chunks_.back().get();
    chunk_left_ = bytes;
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

// The slot a hash starts probing at: the FxHash's low bits are weak, so
// they are spread by one more multiplication and the top bits taken.
std::size_t home_slot(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 0x9e3779b97f4a7c15ULL) >> 32) & mask;
}

}  // namespace

StringId StringPool::intern(std::string_view text) {
  const std::uint64_t hash = fx_hash_bytes(text);
  const std::size_t mask = index_.size() - 1;
  std::size_t i = home_slot(hash, mask);
  for (; index_[i].id != kNoId; i = (i + 1) & mask) {
    if (index_[i].hash == hash && views_[index_[i].id] == text) return index_[i].id;
  }
  const StringId id = append(text);
  index_[i] = Slot{hash, id};
  // At most half full, so probes stay short.
  if (2 * views_.size() > index_.size()) grow_index();
  return id;
}

void StringPool::grow_index() {
  std::vector<Slot> grown(2 * index_.size(), Slot{0, kNoId});
  const std::size_t mask = grown.size() - 1;
  for (const Slot& slot : index_) {
    if (slot.id == kNoId) continue;
    std::size_t i = home_slot(slot.hash, mask);
    while (grown[i].id != kNoId) i = (i + 1) & mask;
    grown[i] = slot;
  }
  index_ = std::move(grown);
}

std::vector<StringId> StringPool::merge(const StringPool& other) {
  // The texts of `other` are distinct, so those this pool lacks are new to
  // it one by one: looking each up needs only reads, which the thread pool
  // shares; only appending the lacking ones, in `other`'s order, is serial.
  const std::size_t n = other.views_.size();
  std::vector<StringId> to(n);
  std::vector<std::uint64_t> hashes(n);
  const std::size_t mask = index_.size() - 1;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kMergeGrain), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t k = range.begin(); k != range.end(); ++k) {
      const std::string_view text = other.views_[k];
      const std::uint64_t hash = fx_hash_bytes(text);
      hashes[k] = hash;
      StringId found = kNoId;
      for (std::size_t i = home_slot(hash, mask); index_[i].id != kNoId; i = (i + 1) & mask) {
        if (index_[i].hash == hash && views_[index_[i].id] == text) {
          found = index_[i].id;
          break;
        }
      }
      to[k] = found;
    }
  });
  for (std::size_t k = 0; k < n; ++k) {
    if (to[k] != kNoId) continue;
    const StringId id = append(other.views_[k]);
    std::size_t i = home_slot(hashes[k], index_.size() - 1);
    while (index_[i].id != kNoId) i = (i + 1) & (index_.size() - 1);
    index_[i] = Slot{hashes[k], id};
    if (2 * views_.size() > index_.size()) grow_index();
    to[k] = id;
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
