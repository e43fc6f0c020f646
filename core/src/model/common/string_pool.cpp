#include "core/src/model/common/string_pool.h"

#include <algorithm>
#include <cstring>

#include "core/src/model/common/check.h"

namespace gridlark {
namespace {

// Texts live in chunks that are never reallocated, so views stay valid while
// the pool grows. Texts longer than a chunk get a chunk of their own.
constexpr std::size_t kChunkBytes = 64 * 1024;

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
  index_.reserve(1024);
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

StringId StringPool::intern(std::string_view text) {
  const std::uint64_t key = fx_hash_bytes(text);
  auto [it, inserted] = index_.try_emplace(key);
  Bucket& bucket = it->second;
  if (inserted) {
    bucket.single = append(text);
    return bucket.single;
  }
  if (bucket.multiple == kNoList) {
    if (views_[bucket.single] == text) return bucket.single;
    StringId id = append(text);
    bucket.multiple = static_cast<std::uint32_t>(multiple_.size());
    multiple_.push_back({bucket.single, id});
    return id;
  }
  auto& ids = multiple_[bucket.multiple];
  for (StringId id : ids) {
    if (views_[id] == text) return id;
  }
  StringId id = append(text);
  ids.push_back(id);
  return id;
}

std::vector<StringId> StringPool::merge(const StringPool& other) {
  std::vector<StringId> to;
  to.reserve(other.views_.size());
  for (const std::string_view text : other.views_) to.push_back(intern(text));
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
