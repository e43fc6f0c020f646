// Test-only DEFLATE streams that inflate a short pattern repeated to
// gigabytes, written by hand so that a bomb of several GiB costs a few MB
// and no compression time. Whitespace uses one dynamic Huffman block per
// segment with one-bit codes for the longest match and its distance, which
// is DEFLATE's best ratio (about 1030:1); other patterns use the fixed codes
// (about 160:1). Each segment ends byte-aligned with an empty stored block,
// so the same bytes repeat.
//
// Example:
//   DeflateBomb bomb = deflate_bomb("<worksheet><sheetData>", ' ', 4096,
//                                   "</sheetData></worksheet>");
//   ZipEntry entry{.name = "xl/worksheets/sheet1.xml", .deflated_data = bomb.deflated,
//                  .recorded_size = bomb.size, .recorded_crc = bomb.crc};
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridlark::testing {

struct DeflateBomb {
  std::string deflated;    // raw DEFLATE data
  std::uint64_t size = 0;  // inflated size
  std::uint32_t crc = 0;   // CRC-32 of the inflated bytes
};

// `prefix`, then `segments` segments of about 1 MiB each holding `pattern`
// repeated (a pattern of one byte, or of four ASCII bytes below 144), then
// `suffix`.
DeflateBomb deflate_bomb(std::string_view prefix, std::string_view pattern,
                         std::uint64_t segments, std::string_view suffix);

}  // namespace gridlark::testing
