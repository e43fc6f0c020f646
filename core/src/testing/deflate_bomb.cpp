#include "core/src/testing/deflate_bomb.h"

#include <libdeflate.h>

#include <stdexcept>
#include <vector>

namespace gridlark::testing {
namespace {

// Matches of the longest length per segment: 4064 x 258 bytes, about 1 MiB.
constexpr std::uint32_t kMatchesPerSegment = 4064;
constexpr std::uint32_t kMaxMatch = 258;

// DEFLATE packs fields from the least significant bit; Huffman codes go
// most significant bit first.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int k = 0; k < count; ++k) put((value >> k) & 1u);
  }
  void code(std::uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) put((code >> k) & 1u);
  }
  void align() {
    while (used_ != 0) put(0);
  }
  void bytes(std::string_view b) {
    align();
    out_ += b;
  }
  std::string take() {
    align();
    return std::move(out_);
  }

 private:
  void put(std::uint32_t bit) {
    if (used_ == 0) out_.push_back('\0');
    out_.back() = static_cast<char>(static_cast<unsigned char>(out_.back()) | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string out_;
  int used_ = 0;
};

void stored_block(BitWriter& w, std::string_view data, bool final) {
  w.bits(final ? 1 : 0, 1);
  w.bits(0, 2);
  w.align();
  const auto len = static_cast<std::uint16_t>(data.size());
  std::string header;
  header.push_back(static_cast<char>(len & 0xff));
  header.push_back(static_cast<char>(len >> 8));
  header.push_back(static_cast<char>(~len & 0xff));
  header.push_back(static_cast<char>((~len >> 8) & 0xff));
  w.bytes(header);
  w.bytes(data);
}

// A segment of whitespace `c`: one literal, then the longest matches at
// distance 1. Literal/length code lengths: 285 -> 1, c -> 2, 256 -> 2;
// one distance code (distance 1) of length 1. The code-length code gives
// lengths 0, 1, 2 and the zero run 18 two bits each.
void whitespace_segment(BitWriter& w, unsigned char c) {
  w.bits(0, 1);      // not final
  w.bits(2, 2);      // dynamic Huffman
  w.bits(286 - 257, 5);
  w.bits(1 - 1, 5);
  w.bits(18 - 4, 4);
  // Code-length code lengths in their transmission order
  // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
  const int order_lengths[18] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (const int len : order_lengths) w.bits(static_cast<std::uint32_t>(len), 3);
  // Canonical codes of the code-length alphabet: 0 -> 00, 1 -> 01, 2 -> 10, 18 -> 11.
  auto length_code = [&](int symbol) {
    const std::uint32_t code = symbol == 18 ? 3u : static_cast<std::uint32_t>(symbol);
    w.code(code, 2);
  };
  auto zeros = [&](std::uint32_t n) {
    while (n > 0) {
      if (n < 11) {
        for (; n > 0; --n) length_code(0);
        return;
      }
      const std::uint32_t run = n > 138 ? 138 : n;
      length_code(18);
      w.bits(run - 11, 7);
      n -= run;
    }
  };
  zeros(c);
  length_code(2);             // the literal
  zeros(256 - c - 1);
  length_code(2);             // end of block
  zeros(285 - 257);
  length_code(1);             // length 258
  length_code(1);             // distance 1
  // Canonical literal/length codes: 285 -> 0, c -> 10, 256 -> 11.
  w.code(2, 2);
  for (std::uint32_t k = 0; k < kMatchesPerSegment; ++k) {
    w.code(0, 1);
    w.code(0, 1);
  }
  w.code(3, 2);
}

// A segment of a four-byte pattern with the fixed codes: its literals, then
// the longest matches at distance 4 (an even number of them, so the segment
// ends on a whole pattern).
void pattern_segment(BitWriter& w, std::string_view pattern) {
  w.bits(0, 1);
  w.bits(1, 2);  // fixed Huffman
  for (const char c : pattern) w.code(0x30u + static_cast<unsigned char>(c), 8);
  for (std::uint32_t k = 0; k < kMatchesPerSegment; ++k) {
    w.code(0xc0u + (285 - 280), 8);  // length 258
    w.code(3, 5);                    // distance 4
  }
  w.code(0, 7);  // end of block
}

}  // namespace

DeflateBomb deflate_bomb(std::string_view prefix, std::string_view pattern,
                         std::uint64_t segments, std::string_view suffix) {
  const bool whitespace = pattern.size() == 1;
  if (!whitespace && (pattern.size() != 4 || kMatchesPerSegment % 2 != 0)) {
    throw std::invalid_argument("a bomb pattern is one byte or four");
  }
  BitWriter head;
  stored_block(head, prefix, false);
  BitWriter segment;
  if (whitespace) {
    whitespace_segment(segment, static_cast<unsigned char>(pattern[0]));
  } else {
    pattern_segment(segment, pattern);
  }
  stored_block(segment, {}, false);
  BitWriter tail;
  stored_block(tail, suffix, true);

  const std::string repeated = segment.take();
  DeflateBomb bomb;
  bomb.deflated = head.take();
  bomb.deflated.reserve(bomb.deflated.size() + repeated.size() * segments + suffix.size() + 8);
  for (std::uint64_t k = 0; k < segments; ++k) bomb.deflated += repeated;
  bomb.deflated += tail.take();

  // What one segment inflates to, for the size and the checksum.
  std::string inflated(pattern);
  while (inflated.size() < pattern.size() + std::size_t{kMatchesPerSegment} * kMaxMatch) {
    inflated += inflated.substr(0, std::min(inflated.size(),
                                            pattern.size() + std::size_t{kMatchesPerSegment} * kMaxMatch -
                                                inflated.size()));
  }
  std::uint32_t crc = libdeflate_crc32(0, prefix.data(), prefix.size());
  for (std::uint64_t k = 0; k < segments; ++k) crc = libdeflate_crc32(crc, inflated.data(), inflated.size());
  bomb.crc = libdeflate_crc32(crc, suffix.data(), suffix.size());
  bomb.size = prefix.size() + inflated.size() * segments + suffix.size();
  return bomb;
}

}  // namespace gridlark::testing
