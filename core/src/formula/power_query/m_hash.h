// The byte feed of an M syntax tree into a streaming hasher. The digests
// reach the report output (query hashes, step signatures), so every byte is
// fixed: enumeration values, counts and four-byte characters little-endian
// (eight bytes, except characters), texts as UTF-8 followed by 0xFF, an
// optional text as an eight-byte 0 or 1 before it, a bool as one byte.
//
// Callers parse, canonicalise, then feed a fresh XXH64 hasher (seed 0):
//   Xxh64Hasher hasher;
//   hash_m_node(tree, hasher);
//   std::uint64_t digest = hasher.digest();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/src/formula/power_query/m_ast.h"

namespace gridlark {

// What the feed writes into; tests record the bytes instead.
class MHasher {
 public:
  virtual ~MHasher() = default;
  virtual void update(const void* data, std::size_t size) = 0;
};

// XXH64 with seed 0. The tree walks make one hasher per node and feed it a
// few bytes, so the bytes wait in the hasher and are hashed at once; only a
// feed longer than that starts a streaming state. Both give the same digest.
class Xxh64Hasher final : public MHasher {
 public:
  void update(const void* data, std::size_t size) override {
    if (!streaming_ && size <= sizeof pending_ - pending_size_) {
      std::memcpy(pending_ + pending_size_, data, size);
      pending_size_ += size;
      return;
    }
    if (!streaming_) {
      streaming_ = true;
      XXH64_reset(&state_, 0);
      XXH64_update(&state_, pending_, pending_size_);
    }
    XXH64_update(&state_, data, size);
  }
  std::uint64_t digest() const {
    return streaming_ ? XXH64_digest(&state_) : XXH64(pending_, pending_size_, 0);
  }

 private:
  unsigned char pending_[64];
  std::size_t pending_size_ = 0;
  bool streaming_ = false;
  XXH64_state_t state_;  // set once streaming
};

void hash_m_node(const MExpr& tree, MHasher& hasher);
void hash_m_literal(const MLiteral& literal, MHasher& hasher);
void hash_m_token(const MToken& token, MHasher& hasher);

// The digest of a canonical tree: hash_m_node into a fresh Xxh64Hasher.
std::uint64_t m_tree_digest(const MExpr& tree);

}  // namespace gridlark
