/*
 * Checks decompress_vba_container against containers assembled by hand and against the output of
 * the fixture compressor. Small helpers build chunk headers around given token bytes, and a table
 * pairs each container with its expected output or its expected error kind. Separate tests pin the
 * offset an error reports and round-trip a text that spans several chunks.
 */
#include "core/src/readers/vba/decompress.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/src/testing/vba_project_fixture.h"

namespace gridlark {
namespace {

using Kind = VbaDecompressError::Kind;

std::string u16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A compressed chunk: its header (size, signature 0b011, compressed flag)
// and its token bytes.
std::string chunk(const std::string& tokens) {
  // The low 12 bits hold the whole chunk's size less 3, header included: three token bytes make a
  // chunk of 5 and the header 0xB002. `tokens` needs 1 to 4096 bytes, or the size does not fit its
  // field.
  return u16(static_cast<unsigned>(tokens.size() + 2 - 3) | 0xB000u) + tokens;
}

// The header is fixed at 0x3FFF (flag clear, signature 0b011, size 4098), whatever the length of
// `bytes`, so a shorter argument gives a truncated chunk.
std::string raw_chunk(const std::string& bytes) { return u16(0x3FFF) + bytes; }

// Each zero flag byte announces eight literals. It is built as a std::string because a literal
// starting with NUL would convert to an empty string.
const std::string kSixteen = std::string(1, '\0') + "abcdefgh" + std::string(1, '\0') + "ijklmnop";

struct Case {
  const char* name;
  std::string input;
  std::optional<std::string> output;  // none: fails with `error`
  Kind error = Kind::BadSignature;
  std::uint64_t max_output = 1 << 20;
};

TEST(VbaDecompress, TableOfContainers) {
  const std::string a4096(4096, 'a');
  // Flag bits are read from the lowest up, so 0x02 means one literal, then a copy token. Literals
  // such as "\x02" "a" are split because 'a' is a hex digit and would join the escape. With 4
  // offset bits, 0x0FFC is back 1, length 0xFFC + 3 = 4095.
  const Case cases[] = {
      {"empty container", "\x01", ""},
      {"literal-only chunk", "\x01" + chunk(std::string(1, '\0') + "abcdefgh" + std::string(1, '\0') + "ij"),
       "abcdefghij"},
      // "abc", then a token reaching back 3 for 9 bytes: the copy overlaps
      // the bytes it produces.
      {"overlapping copy", "\x01" + chunk("\x08" "abc" + u16(0x2006)), "abcabcabcabc"},
      // After 16 bytes the offset still has 4 bits: back 16, length 3.
      {"offset of 4 bits at 16 bytes", "\x01" + chunk(kSixteen + "\x01" + u16(0xF000)),
       "abcdefghijklmnopabc"},
      // After 17 bytes it has 5: 0x8000 is back 17, length 3.
      {"offset of 5 bits at 17 bytes", "\x01" + chunk(kSixteen + "\x02q" + u16(0x8000)),
       "abcdefghijklmnopqabc"},
      // 'a' then one token of 4095 fills the chunk; the next chunk starts
      // afresh and copies only within itself.
      {"copy tokens on both sides of the chunk boundary",
       "\x01" + chunk("\x02" "a" + u16(0x0FFC)) + chunk("\x02" "b" + u16(0x0000)), a4096 + "bbbb"},
      {"copy token reaching into the previous chunk",
       "\x01" + chunk("\x02" "a" + u16(0x0FFC)) + chunk(std::string(1, '\x01') + u16(0x0000)),
       std::nullopt, Kind::BadCopyToken},
      {"copy token past the chunk's 4096 bytes", "\x01" + chunk("\x02" "a" + u16(0x0FFD)),
       std::nullopt, Kind::ChunkOverflow},
      {"uncompressed chunk then a compressed one",
       "\x01" + raw_chunk(std::string(4095, 'r') + "s") + chunk(std::string(1, '\0') + "xyz"),
       std::string(4095, 'r') + "sxyz"},
      {"uncompressed chunk of another size", "\x01" + u16(0x3005) + "abcdef", std::nullopt,
       Kind::BadRawChunk},
      {"no signature byte", "", std::nullopt, Kind::BadSignature},
      {"bad signature byte", "\x02" + chunk(std::string(1, '\0') + "ab"), std::nullopt,
       Kind::BadSignature},
      {"bad chunk signature", "\x01" + u16(0xA003) + std::string(1, '\0') + "ab", std::nullopt,
       Kind::BadChunkSignature},
      {"chunk cut short", "\x01" + chunk(std::string(1, '\0') + "abcdefgh").substr(0, 6),
       std::nullopt, Kind::Truncated},
      {"half a chunk header", "\x01" + chunk(std::string(1, '\0') + "ab") + "\x05", std::nullopt,
       Kind::Truncated},
      {"copy token cut by the chunk's end", "\x01" + chunk("\x02" "a" "\x01"), std::nullopt,
       Kind::Truncated},
      {"uncompressed chunk cut short", "\x01" + raw_chunk(std::string(100, 'r')), std::nullopt,
       Kind::Truncated},
      {"output at the cap", "\x01" + chunk("\x02" "a" + u16(0x0FFC)), a4096, Kind::TooLarge, 4096},
      {"output over the cap", "\x01" + chunk("\x02" "a" + u16(0x0FFC)), std::nullopt,
       Kind::TooLarge, 4095},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = decompress_vba_container(c.input, c.max_output);
    // An expected output takes precedence: `error` is then ignored, as in the case at the cap.
    if (c.output) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(*out, *c.output);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().kind, c.error) << out.error().message();
    }
  }
}

TEST(VbaDecompress, ErrorsGiveTheirOffset) {
  // The signature byte and a first chunk of 5 bytes put the bad header at offset 6. Its signature
  // is tested before its size, which would also run past the end.
  const std::string input = "\x01" + chunk(std::string(1, '\0') + "ab") + u16(0xA003) + "xyz";
  auto out = decompress_vba_container(input, 1 << 20);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().offset, 6u);
  EXPECT_EQ(out.error().message(), "bad compressed chunk signature at offset 6");
}

// The test builder's compressor writes the fixtures of the project tests;
// its output must decompress to its input in every mode.
TEST(VbaDecompress, RoundTripsTheFixtureCompressor) {
  std::string text;
  for (int line = 0; line < 700; ++line) {
    // The factor shares no divisor with 1000, so the 700 numbers all differ while the text around
    // them repeats.
    text += "    Debug.Print \"line " + std::to_string(line * 7919 % 1000) + "\"\r\n";
  }
  // Makes the text cross several chunk boundaries.
  ASSERT_GT(text.size(), 3 * 4096u);
  for (const testing::VbaCompressOptions options :
       {testing::VbaCompressOptions{}, testing::VbaCompressOptions{.literals_only = true},
        testing::VbaCompressOptions{.raw_full_chunks = true}}) {
    SCOPED_TRACE(options.literals_only ? "literals" : options.raw_full_chunks ? "raw" : "tokens");
    const std::string compressed = testing::vba_compress(text, options);
    // Literals alone cost nine bytes for every eight, so halving the size proves that copy tokens
    // were written, which the round trip alone would not show.
    if (!options.literals_only && !options.raw_full_chunks) {
      EXPECT_LT(compressed.size(), text.size() / 2);
    }
    auto out = decompress_vba_container(compressed, 1 << 20);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, text);
  }
}

}  // namespace
}  // namespace gridlark
