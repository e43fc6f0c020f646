// An open-addressing hash map from 128-bit signatures to 32-bit values, for
// the per-row counting and look-ups of alignment: one flat array instead of a
// node per entry, which on million-row sheets is several times faster than
// std::unordered_map. Iteration follows the slots, so callers must not let a
// result depend on it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/src/model/common/large_array.h"
#include "core/src/model/common/u128.h"

namespace gridlark {

class SignatureMap {
 public:
  // Room for `expected` entries without growing.
  explicit SignatureMap(std::size_t expected = 0) { rehash(capacity_for(expected)); }

  std::size_t size() const { return size_; }

  // The value of `key`, or null.
  const std::uint32_t* find(u128 key) const {
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      const Slot& s = slots_[slot];
      if (!s.used) return nullptr;
      if (s.holds(key)) return &s.value;
    }
  }

  std::uint32_t* find(u128 key) {
    return const_cast<std::uint32_t*>(static_cast<const SignatureMap*>(this)->find(key));
  }

  // Inserts (key, value) unless the key is present; returns the stored value
  // and whether it was inserted.
  std::pair<std::uint32_t*, bool> try_emplace(u128 key, std::uint32_t value) {
    if (2 * (size_ + 1) > slots_.size()) rehash(2 * slots_.size());
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      Slot& s = slots_[slot];
      if (!s.used) {
        s = Slot{high64(key), low64(key), value, 1};
        ++size_;
        return {&s.value, true};
      }
      if (s.holds(key)) return {&s.value, false};
    }
  }

  // The value of `key`, inserted as 0 when absent.
  std::uint32_t& operator[](u128 key) { return *try_emplace(key, 0).first; }

  // Calls f(key, value) for every entry, in slot order.
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_.span()) {
      if (s.used) f(make_u128(s.high, s.low), s.value);
    }
  }

 private:
  // Two 64-bit halves rather than one u128 keep a slot at 24 bytes.
  struct Slot {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t value = 0;
    std::uint32_t used = 0;
    bool holds(u128 key) const { return low == low64(key) && high == high64(key); }
  };

  // At most half full once `expected` entries are in, as try_emplace keeps
  // it: a sheet of 2^20 rows takes 2^21 slots, not 2^22.
  static std::size_t capacity_for(std::size_t expected) {
    return std::bit_ceil(std::max<std::size_t>(16, 2 * expected));
  }
  std::size_t home(u128 key) const { return U128Hash{}(key) * 0x9e3779b97f4a7c15ULL >> shift_ & mask_; }

  void rehash(std::size_t capacity) {
    LargeArray<Slot> old = std::move(slots_);
    slots_ = LargeArray<Slot>::zeroed(capacity);  // an all-zero slot is unused
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
    for (const Slot& s : old.span()) {
      if (s.used) try_emplace(make_u128(s.high, s.low), s.value);
    }
  }

  LargeArray<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::size_t size_ = 0;
};

}  // namespace gridlark
