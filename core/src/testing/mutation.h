// Test-only seeded damage of input bytes, for the hostile-input tests: the
// kinds of damage real broken and malicious files carry (flipped bytes, a
// cut-off end, a chunk repeated or lost, numbers made huge or negative,
// nesting thousands of elements deep, stray markup and bad references).
//
// The generator is our own (splitmix64), so a seed gives the same mutant on
// every platform and library: a fault is reproduced from its seed alone.
//
// Example:
//   Mutator mutator(seed);
//   std::string damaged = mutator.mutate(xml);  // kind picked by the seed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gridlark::testing {

enum class Mutation {
  FlipBytes,       // a few bytes set to random or markup-significant values
  Truncate,        // the input cut at a random length (empty included)
  DuplicateChunk,  // a random chunk copied to a random place
  DeleteChunk,     // a random chunk removed
  HugeNumber,      // a decimal number replaced by a huge, negative or odd one
  BinaryNumber,    // a 16- or 32-bit little-endian field overwritten (ZIP, framing)
  DeepNesting,     // an element opened thousands of times at one place
  InsertToken,     // stray markup, a bad reference or a broken UTF-8 sequence
};

constexpr Mutation kAllMutations[] = {
    Mutation::FlipBytes,  Mutation::Truncate,     Mutation::DuplicateChunk,
    Mutation::DeleteChunk, Mutation::HugeNumber,  Mutation::BinaryNumber,
    Mutation::DeepNesting, Mutation::InsertToken,
};

std::string_view mutation_name(Mutation kind);

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : state_(seed) {}

  // One mutation of a kind drawn from the seed. A kind that finds nothing to
  // act on (no number in the input, say) falls back to flipping bytes, so
  // the result differs from a non-empty input almost always.
  std::string mutate(std::string_view input);
  std::string mutate(std::string_view input, Mutation kind);
  // The kind the last call applied (after any fallback).
  Mutation last_kind() const { return last_; }

  // The next raw value, and one uniform in [0, bound) (0 when bound is 0).
  std::uint64_t next();
  std::size_t below(std::size_t bound);

 private:
  std::uint64_t state_;
  Mutation last_ = Mutation::FlipBytes;
};

}  // namespace gridlark::testing
